// start_host and a host's stop on the Linux build, with real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "os.h"
#include "support_posix.h"

namespace {

using namespace testing_support;

pid_t pid_in(const fs::path& file) {
  return eventually([&] { return fs::exists(file) && !read_file(file).empty(); }) ? std::stoi(read_file(file))
                                                                                  : -1;
}

// An interpreter that records its arguments, working directory and open descriptors, then waits.
const char kRecordingInterpreter[] = R"sh(#!/bin/sh
echo $$ > "$(dirname "$0")/../../host.pid"
{
  for argument in "$0" "$@"; do printf 'arg=%s\n' "$argument"; done
  printf 'cwd=%s\n' "$(pwd -P)"
  for fd in /proc/$$/fd/*; do printf 'fd=%s>%s\n' "${fd##*/}" "$(readlink "$fd")"; done
} > "$(dirname "$0")/../../record.tmp"
mv "$(dirname "$0")/../../record.tmp" "$(dirname "$0")/../../record.txt"
exec sleep 60
)sh";

TEST(StartHost, RunsTheInterpreterOnTheScriptWithNothingInherited) {
  const TempDir temp("lumenfold host dir with spaces");
  const fs::path dir = temp.path();
  write_script(dir / "python/bin/python3", kRecordingInterpreter);
  write_file(dir / "scripts/launcher_host.py", "");
  // A descriptor the launcher holds without close-on-exec must still not reach the host.
  const int stray = open("/dev/zero", O_RDONLY);
  ASSERT_GE(stray, 3);

  const lumenfold::HostStart start = lumenfold::start_host(dir.native());
  close(stray);
  ASSERT_TRUE(start.host);
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "record.txt"); }));
  const pid_t host = pid_in(dir / "host.pid");
  const std::string record = read_file(dir / "record.txt");
  const std::string expected = "arg=" + (dir / "python/bin/python3").string() + "\n" +
                               "arg=" + (dir / "scripts/launcher_host.py").string() + "\n" +
                               "arg=--no-browser\n" + "cwd=" + fs::canonical(dir).string() + "\n";
  EXPECT_EQ(record.substr(0, expected.size()), expected);
  // The shell opens the record file itself as descriptor 1 and may keep a script descriptor of its own; what
  // the launcher passed is standard input, output and error on /dev/null, and nothing else.
  EXPECT_NE(record.find("fd=0>/dev/null\n"), std::string::npos) << record;
  EXPECT_NE(record.find("fd=2>/dev/null\n"), std::string::npos) << record;
  EXPECT_EQ(record.find("/dev/zero"), std::string::npos) << record;

  EXPECT_TRUE(running(host));
  // The leader of a group of its own, which its workers join.
  EXPECT_EQ(getpgid(host), host);
  EXPECT_EQ(start.host->exit_code(), lumenfold::kHostRunning);
  start.host->stop(0);
  // Reaped by the stop: nothing of it is left, and its guard is gone too.
  EXPECT_FALSE(running(host));
  EXPECT_TRUE(child_processes().empty());
}

TEST(StartHost, NoInterpreterGivesNoProcessAtOnce) {
  const TempDir temp;
  write_file(temp.path() / "scripts/launcher_host.py", "");
  lumenfold::HostStart start = lumenfold::start_host(temp.path().native());
  EXPECT_FALSE(start.host);
  EXPECT_EQ(start.failure, lumenfold::HostStart::kNoInterpreter);
  // A directory where the interpreter should be counts as present, and cannot be run.
  fs::create_directories(temp.path() / "python/bin/python3");
  write_script(temp.path() / "python/bin/python", "#!/bin/sh\nexit 0\n");
  start = lumenfold::start_host(temp.path().native());
  EXPECT_FALSE(start.host);
  EXPECT_EQ(start.failure, lumenfold::HostStart::kNoInterpreter);
  EXPECT_TRUE(child_processes().empty());
}

// A host whose guard could not be made would outlive a launcher that is killed: the start fails instead, and
// nothing of it is left running. The guard's fork is refused by a limit on processes for a user id that the
// test takes for itself: the launcher and its host fit under it, the guard does not.
TEST(StartHost, FailsAndLeavesNothingRunningWhenTheGuardCannotBeMade) {
  if (geteuid() != 0)
    GTEST_SKIP()
        << "needs root, to run the launcher as a user of its own with a process limit; run the tests "
           "as root to include it (CI does)";
  const TempDir temp;
  write_script(temp.path() / "python/bin/python3",
               "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/../../host.pid\"\nexec sleep 60\n");
  // The user of its own runs the interpreter and writes beside it.
  fs::permissions(temp.path(), fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
    fs::permissions(entry.path(), fs::perms::all);
  const uid_t lone_user = 3900000 + static_cast<uid_t>(getpid() % 1000);
  const ReportingChild launcher = fork_reporting_child([&](const Report& report) {
    const rlimit two{2, 2};
    if (setrlimit(RLIMIT_NPROC, &two) != 0 || setgid(lone_user) != 0 || setuid(lone_user) != 0) report(-1);
    const lumenfold::HostStart start = lumenfold::start_host(temp.path().native());
    // What the start made, and whether any process of it is left.
    report((start.host ? 100 : 10 * start.failure) + (child_processes().empty() ? 0 : 1));
  });
  ASSERT_TRUE(launcher.reported);
  const long long outcome = launcher.number;
  end_child(launcher);
  ASSERT_NE(outcome, -1) << "could not become a user of its own";
  EXPECT_EQ(outcome, 10 * lumenfold::HostStart::kNoGuarantee)
      << "100: a host was made without its guard; the last digit 1: a process was left running";
}

TEST(StartHost, TheFallbackInterpreterRunsTheFallbackScript) {
  const TempDir temp;
  write_script(temp.path() / "python/bin/python",
               "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$(dirname \"$0\")/../../script.txt\"\n");
  const lumenfold::HostStart start = lumenfold::start_host(temp.path().native());
  ASSERT_TRUE(start.host);
  EXPECT_TRUE(eventually([&] { return start.host->exit_code() == 0; }));
  EXPECT_EQ(read_file(temp.path() / "script.txt"),
            (temp.path() / "launcher/launcher_host.py").string() + "\n");
  start.host->stop(0);
}

// How a host ended, told without reaping it: the handle keeps naming it until the stop.
TEST(HostExitCode, TellsAnExitCodeOrASignalAndKeepsTheProcessUntilTheStop) {
  const struct {
    const char* script;
    long long code;
  } cases[] = {{"exit 0", 0},
               {"exit 3", 3},
               // An exit with 137 is no signal: only the signal's own end is told as one.
               {"exit 137", 137},
               {"kill -9 $$", lumenfold::kEndedBySignal + 9},
               {"kill -SEGV $$", lumenfold::kEndedBySignal + 11}};
  for (const auto& ending : cases) {
    const TempDir temp;
    write_script(
        temp.path() / "python/bin/python3",
        std::string("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/../../host.pid\"\n") + ending.script + "\n");
    const lumenfold::HostStart start = lumenfold::start_host(temp.path().native());
    ASSERT_TRUE(start.host);
    const pid_t host = pid_in(temp.path() / "host.pid");
    EXPECT_TRUE(eventually([&] { return start.host->exit_code() != lumenfold::kHostRunning; }));
    EXPECT_EQ(start.host->exit_code(), ending.code) << ending.script;
    EXPECT_EQ(start.host->exit_code(), ending.code) << ending.script;
    // Still a zombie of ours: its id, which names its group, is not free for another process.
    EXPECT_TRUE(std::find(child_processes().begin(), child_processes().end(), host) !=
                child_processes().end());
    start.host->stop(0);
    EXPECT_TRUE(child_processes().empty()) << ending.script;
  }
}

// A host that saves its work when asked to stop, with two workers: one that stops with it, and one that
// ignores SIGTERM. The host gets its request and time to answer it; the stubborn worker is killed once the
// grace is over; a daemon that left the group on purpose is its own.
const char kHostWithWorkers[] = R"sh(#!/bin/sh
dir=$(dirname "$0")/../..
echo $$ > "$dir/host.pid"
sleep 60 & echo $! > "$dir/worker.pid"
sh -c 'trap "" TERM; echo $$ > "$1/stubborn.pid"; while :; do sleep 1; done' stubborn "$dir" &
setsid sleep 60 & echo $! > "$dir/daemon.pid"
trap 'echo saved > "$dir/saved.txt"; exit 0' TERM
while :; do sleep 1; done
)sh";

TEST(StopHost, AsksTheGroupFirstThenEndsWhateverIsLeftAfterTheGrace) {
  const TempDir temp;
  write_script(temp.path() / "python/bin/python3", kHostWithWorkers);
  const lumenfold::HostStart start = lumenfold::start_host(temp.path().native());
  ASSERT_TRUE(start.host);
  const pid_t host = pid_in(temp.path() / "host.pid");
  const pid_t worker = pid_in(temp.path() / "worker.pid");
  const pid_t stubborn = pid_in(temp.path() / "stubborn.pid");
  const pid_t daemon = pid_in(temp.path() / "daemon.pid");
  ASSERT_GT(worker, 0);
  ASSERT_GT(stubborn, 0);
  ASSERT_GT(daemon, 0);
  ASSERT_TRUE(eventually([&] { return getpgid(daemon) == daemon; }));
  start.host->stop(0);
  EXPECT_EQ(read_file(temp.path() / "saved.txt"), "saved\n");
  EXPECT_FALSE(running(host));
  EXPECT_TRUE(eventually([&] { return !running(worker) && !running(stubborn); }, 2000));
  EXPECT_TRUE(running(daemon));
  kill(daemon, SIGKILL);
}

// Whatever ends the launcher, its host and the host's workers end with it: here the launcher is a child of
// the test that starts the host and is then killed with SIGKILL, which no handler can see.
TEST(StartHost, TheHostAndItsWorkersDieWithTheLauncher) {
  const TempDir temp;
  write_script(temp.path() / "python/bin/python3", kHostWithWorkers);
  const ReportingChild launcher = fork_reporting_child([&](const Report& report) {
    // Held until the child is killed: a host object that goes stops its host.
    static lumenfold::HostStart start = lumenfold::start_host(temp.path().native());
    report(start.host ? 1 : 0);
  });
  ASSERT_TRUE(launcher.reported);
  ASSERT_EQ(launcher.number, 1);
  const pid_t host = pid_in(temp.path() / "host.pid");
  ASSERT_GT(host, 0);
  const pid_t worker = pid_in(temp.path() / "worker.pid");
  const pid_t stubborn = pid_in(temp.path() / "stubborn.pid");
  ASSERT_GT(worker, 0);
  ASSERT_GT(stubborn, 0);
  EXPECT_TRUE(running(host));
  end_child(launcher);
  EXPECT_TRUE(eventually([&] { return !running(host); }, 2000)) << "the host outlived its launcher";
  EXPECT_TRUE(eventually([&] { return !running(worker); }, 2000)) << "a worker outlived the launcher";
  EXPECT_TRUE(eventually([&] { return !running(stubborn); }, 6000)) << "a worker outlived the launcher";
  // Whatever the launcher left behind goes with the test, as the daemon does.
  for (const pid_t left : {host, worker, stubborn})
    if (running(left)) kill(left, SIGKILL);
  kill(pid_in(temp.path() / "daemon.pid"), SIGKILL);
}

}  // namespace
