// Linux only: the host as the leader of a process group of its own, started with fork and exec; a guard
// process that ends the group when the launcher ends without stopping it; and the stop, SIGTERM to the
// group, then SIGKILL.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../host.h"
#include "../os.h"
#include "close_requests.h"

extern char** environ;

namespace lumenfold {

namespace {

// The environment the user started the launcher with, copied before the launcher sets anything of its own in
// it for its window (the session bus, Mesa's cache, the engine's renderer): each host gets this one, a host
// started again as much as the first.
const std::vector<std::string> kUsersEnvironment = [] {
  std::vector<std::string> copy;
  for (char** each = environ; each && *each; ++each) copy.emplace_back(*each);
  return copy;
}();

// What the launcher tells a guard when it has stopped the group itself: the guard then just ends.
constexpr char kStopped = 's';

// A host's guard: its pid and the launcher's end of the pipe it waits on.
struct Guard {
  pid_t pid;
  int pipe;
};

// Moves fd to descriptor 3 and closes every other descriptor from 3 on. Safe after fork.
bool keep_only_as_3(int fd) {
  if (fd != 3 && dup3(fd, 3, O_CLOEXEC) < 0) return false;
  closefrom(4);
  return true;
}

// The new process, between fork and exec: only calls that are safe there. Reports errno on report (closed on
// exec) when something fails.
[[noreturn]] void become_host(const PathString& dir, char* const argv[], char* const envp[], pid_t launcher,
                              int report, const sigset_t& launcher_mask) {
  for (int signal_number : kTerminationSignals) ::signal(signal_number, SIG_DFL);
  sigprocmask(SIG_SETMASK, &launcher_mask, nullptr);
  // A group of its own, which the host's workers join: the launcher stops them all together.
  setpgid(0, 0);
  // The kernel kills the host when the thread that forked it ends, whatever ends it; the guard takes care of
  // the rest of the group. If the launcher is already gone, so is the host.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) _exit(127);
  // The report pipe goes to descriptor 3; standard input, output and error to /dev/null; nothing else stays.
  if (!keep_only_as_3(report)) _exit(127);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
    const int error = errno;
    (void)!write(3, &error, sizeof error);
    _exit(127);
  }
  if (in > 2) close(in);
  if (out > 2) close(out);
  if (chdir(dir.c_str()) == 0) execve(argv[0], argv, envp);
  const int error = errno;
  (void)!write(3, &error, sizeof error);
  _exit(127);
}

// The one stop of a group: SIGTERM to it, then SIGKILL to whatever is left once has_live_members says it has
// ended or kStopGraceMilliseconds have passed. Only calls that are safe after fork, but for what
// has_live_members does.
void terminate_then_kill(pid_t group, bool (*has_live_members)(pid_t group)) {
  kill(-group, SIGTERM);
  for (int waited = 0; waited < kStopGraceMilliseconds && has_live_members(group); waited += 20)
    pause_milliseconds(20);  // nanosleep only
  kill(-group, SIGKILL);
}

// Whether anything of the group is left, as the guard can ask it after fork: the launcher is gone, so the
// host's end was reaped by whoever adopted it, and no zombie of it answers for the group.
bool group_answers_signals(pid_t group) {
  return kill(-group, 0) == 0;
}

// The guard: waits until the launcher's end of the pipe closes. When that happens without the launcher
// saying that it stopped the group itself, the launcher ended some other way (SIGKILL, a crash): the guard
// stops the group as the launcher would have. Ignores the signals that end the launcher, so that a Ctrl+C in
// a terminal cannot take it first.
[[noreturn]] void become_guard(pid_t group, int pipe_end, const sigset_t& launcher_mask) {
  for (int signal_number : kTerminationSignals) ::signal(signal_number, SIG_IGN);
  sigprocmask(SIG_SETMASK, &launcher_mask, nullptr);
  if (!keep_only_as_3(pipe_end)) _exit(1);
  // Nothing of the launcher's output stays open in the guard: whoever reads it sees its end with the
  // launcher.
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    if (null > 3) close(null);
  }
  char said = 0;
  ssize_t got;
  while ((got = read(3, &said, 1)) < 0 && errno == EINTR) {
  }
  if (got == 1 && said == kStopped) _exit(0);
  terminate_then_kill(group, group_answers_signals);
  _exit(0);
}

// Starts the guard of group; returns the launcher's end of its pipe, or -1.
Guard start_guard(pid_t group, const sigset_t& launcher_mask) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {-1, -1};
  const pid_t pid = fork();
  if (pid == 0) become_guard(group, ends[0], launcher_mask);
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    return {-1, -1};
  }
  return {pid, ends[1]};
}

// True while a process other than a zombie is in the group: read from each process's stat line, whose fields
// after the command's closing parenthesis are the state, the parent and the group.
bool group_has_live_members(pid_t group) {
  DIR* proc = opendir("/proc");
  if (!proc) return kill(-group, 0) == 0;
  bool live = false;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) continue;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const char* after = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    int parent = 0, member_of = 0;
    if (after && std::sscanf(after + 1, " %c %d %d", &state, &parent, &member_of) == 3 &&
        member_of == group && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  closedir(proc);
  return live;
}

void reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Tells the guard that there is nothing left for it to do, and reaps it.
void dismiss(const Guard& guard) {
  (void)!write(guard.pipe, &kStopped, 1);
  close(guard.pipe);
  reap(guard.pid);
}

// Ends the group that leader leads, as the launcher does it. The leader stays a zombie until it is reaped
// here, which keeps the group's id from being given to another process meanwhile, and which is why the
// group's members are counted from /proc rather than by a signal that the zombie would answer.
void end_group(pid_t leader) {
  terminate_then_kill(leader, group_has_live_members);
  reap(leader);
}

class ProcessGroupHost : public Host {
 public:
  ProcessGroupHost(pid_t pid, Guard guard) : pid_(pid), guard_(guard) {}
  ~ProcessGroupHost() override { stop(1); }
  ProcessGroupHost(const ProcessGroupHost&) = delete;
  ProcessGroupHost& operator=(const ProcessGroupHost&) = delete;

  // Looked at without reaping: the host stays a zombie until it is stopped, so its pid, which is also its
  // group's id, cannot be given to another process meanwhile.
  long long exit_code() override {
    if (stopped_) return kHostRunning;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
      return kHostRunning;
    return info.si_code == CLD_EXITED ? info.si_status : kEndedBySignal + info.si_status;
  }

  void stop(int /*exit_code*/) override {
    if (std::exchange(stopped_, true)) return;
    end_group(pid_);
    dismiss(guard_);
  }

 private:
  pid_t pid_;
  Guard guard_;
  bool stopped_ = false;
};

}  // namespace

HostStart start_host(const PathString& dir) {
  const HostCommand command = host_command(dir);
  std::string flag = "--no-browser";
  PathString python = command.python;
  PathString script = command.script;
  char* argv[] = {python.data(), script.data(), flag.data(), nullptr};
  std::vector<std::string> variables = kUsersEnvironment;
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);

  // The child tells a failed start through this pipe; a successful exec closes it with nothing written.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {nullptr, HostStart::kNoGuarantee};
  sigset_t all, launcher_mask;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &launcher_mask);
  const pid_t launcher = getpid();
  const pid_t pid = fork();
  if (pid == 0) become_host(dir, argv, environment.data(), launcher, report[1], launcher_mask);
  // Both sides set the group, so that it exists before either goes on.
  if (pid > 0) setpgid(pid, pid);
  const Guard guard = pid > 0 ? start_guard(pid, launcher_mask) : Guard{-1, -1};
  sigprocmask(SIG_SETMASK, &launcher_mask, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return {nullptr, HostStart::kNoGuarantee};
  }
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == 0 && guard.pid > 0) return {std::make_unique<ProcessGroupHost>(pid, guard), HostStart::kNone};
  if (got == 0) {
    // A host with no guard would outlive a launcher that is killed: it is ended before it has done anything.
    end_group(pid);
    return {nullptr, HostStart::kNoGuarantee};
  }
  // A missing interpreter is known at once; the child that could not become the host is reaped here, and
  // its guard told that there is nothing to stop.
  reap(pid);
  if (guard.pid > 0) dismiss(guard);
  return {nullptr, HostStart::kNoInterpreter};
}

}  // namespace lumenfold
