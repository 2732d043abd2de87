// Linux only: starting the host with fork and exec, tied to the launcher's life, and stopping it with
// SIGKILL.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../host.h"
#include "../os.h"

extern char** environ;

namespace lumenfold {

namespace {

// The signals the launcher turns into close requests; a child must not run the launcher's handlers.
constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The new process, between fork and exec: only calls that are safe there. Reports errno on report (closed on
// exec) when something fails.
[[noreturn]] void become_host(const PathString& dir, char* const argv[], pid_t launcher, int report,
                              const sigset_t& launcher_mask) {
  for (int signal_number : kHandledSignals) ::signal(signal_number, SIG_DFL);
  sigprocmask(SIG_SETMASK, &launcher_mask, nullptr);
  // The kernel kills the host when the thread that forked it ends, whatever ends it: this is the launcher's
  // main thread, which lives as long as the launcher. If the launcher is already gone, so is the host.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) _exit(127);
  // The report pipe goes to descriptor 3; standard input, output and error to /dev/null; nothing else stays.
  if (report != 3) {
    if (dup3(report, 3, O_CLOEXEC) < 0) _exit(127);
    report = 3;
  }
  const int in = open("/dev/null", O_RDONLY);
  const int out = open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
  }
  closefrom(4);
  if (chdir(dir.c_str()) == 0) execve(argv[0], argv, environ);
  const int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

HostHandle start_host(const PathString& dir) {
  const HostCommand command = host_command(dir);
  std::string flag = "--no-browser";
  PathString python = command.python;
  PathString script = command.script;
  char* argv[] = {python.data(), script.data(), flag.data(), nullptr};

  // The child tells a failed start through this pipe; a successful exec closes it with nothing written.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 0;
  sigset_t all, launcher_mask;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &launcher_mask);
  const pid_t launcher = getpid();
  const pid_t pid = fork();
  if (pid == 0) become_host(dir, argv, launcher, report[1], launcher_mask);
  sigprocmask(SIG_SETMASK, &launcher_mask, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return 0;
  }
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == 0) return pid;
  // A missing interpreter is known at once; the child that could not become the host is reaped here.
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

// The host is never reaped before the launcher exits, so its pid cannot be given to another process
// meanwhile.
void stop_host(HostHandle host, int /*exit_code*/) {
  kill(host, SIGKILL);
}

}  // namespace lumenfold
