// start_host and stop_host of the Linux build, with real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "os.h"
#include "support_posix.h"

namespace {

using namespace testing_support;

// An interpreter that records its arguments, working directory and open descriptors, then waits.
const char kRecordingInterpreter[] = R"sh(#!/bin/sh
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

  const pid_t host = lumenfold::start_host(dir.native());
  close(stray);
  ASSERT_GT(host, 0);
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "record.txt"); }));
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
  EXPECT_EQ(lumenfold::host_exit_code(host), lumenfold::kHostRunning);
  lumenfold::stop_host(host, 0);
  // Reaped by the stop: nothing of it is left, and its guard is gone too.
  EXPECT_FALSE(running(host));
  EXPECT_TRUE(child_processes().empty());
}

TEST(StartHost, NoInterpreterGivesNoProcessAtOnce) {
  const TempDir temp;
  write_file(temp.path() / "scripts/launcher_host.py", "");
  EXPECT_EQ(lumenfold::start_host(temp.path().native()), 0);
  // A directory where the interpreter should be counts as present, and cannot be run.
  fs::create_directories(temp.path() / "python/bin/python3");
  write_script(temp.path() / "python/bin/python", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(lumenfold::start_host(temp.path().native()), 0);
  EXPECT_TRUE(child_processes().empty());
}

TEST(StartHost, TheFallbackInterpreterRunsTheFallbackScript) {
  const TempDir temp;
  write_script(temp.path() / "python/bin/python",
               "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$(dirname \"$0\")/../../script.txt\"\n");
  const pid_t host = lumenfold::start_host(temp.path().native());
  ASSERT_GT(host, 0);
  EXPECT_TRUE(eventually([&] { return lumenfold::host_exit_code(host) == 0; }));
  EXPECT_EQ(read_file(temp.path() / "script.txt"),
            (temp.path() / "launcher/launcher_host.py").string() + "\n");
  lumenfold::stop_host(host, 0);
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
    write_script(temp.path() / "python/bin/python3", std::string("#!/bin/sh\n") + ending.script + "\n");
    const pid_t host = lumenfold::start_host(temp.path().native());
    ASSERT_GT(host, 0);
    EXPECT_TRUE(eventually([&] { return lumenfold::host_exit_code(host) != lumenfold::kHostRunning; }));
    EXPECT_EQ(lumenfold::host_exit_code(host), ending.code) << ending.script;
    EXPECT_EQ(lumenfold::host_exit_code(host), ending.code) << ending.script;
    // Still a zombie of ours: its id, which names its group, is not free for another process.
    EXPECT_TRUE(std::find(child_processes().begin(), child_processes().end(), host) !=
                child_processes().end());
    lumenfold::stop_host(host, 0);
    EXPECT_TRUE(child_processes().empty()) << ending.script;
  }
}

// A host that saves its work when asked to stop, with two workers: one that stops with it, and one that
// ignores SIGTERM. The host gets its request and time to answer it; the stubborn worker is killed once the
// grace is over; a daemon that left the group on purpose is its own.
const char kHostWithWorkers[] = R"sh(#!/bin/sh
dir=$(dirname "$0")/../..
sleep 60 & echo $! > "$dir/worker.pid"
sh -c 'trap "" TERM; echo $$ > "$1/stubborn.pid"; while :; do sleep 1; done' stubborn "$dir" &
setsid sleep 60 & echo $! > "$dir/daemon.pid"
trap 'echo saved > "$dir/saved.txt"; exit 0' TERM
while :; do sleep 1; done
)sh";

pid_t pid_in(const fs::path& file) {
  return eventually([&] { return fs::exists(file) && !read_file(file).empty(); }) ? std::stoi(read_file(file))
                                                                                  : -1;
}

TEST(StopHost, AsksTheGroupFirstThenEndsWhateverIsLeftAfterTheGrace) {
  const TempDir temp;
  write_script(temp.path() / "python/bin/python3", kHostWithWorkers);
  const pid_t host = lumenfold::start_host(temp.path().native());
  ASSERT_GT(host, 0);
  const pid_t worker = pid_in(temp.path() / "worker.pid");
  const pid_t stubborn = pid_in(temp.path() / "stubborn.pid");
  const pid_t daemon = pid_in(temp.path() / "daemon.pid");
  ASSERT_GT(worker, 0);
  ASSERT_GT(stubborn, 0);
  ASSERT_GT(daemon, 0);
  ASSERT_TRUE(eventually([&] { return getpgid(daemon) == daemon; }));
  lumenfold::stop_host(host, 0);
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
  const ReportingChild launcher = fork_reporting_child(
      [&](const Report& report) { report(lumenfold::start_host(temp.path().native())); });
  ASSERT_TRUE(launcher.reported);
  const auto host = static_cast<pid_t>(launcher.number);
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
  kill(pid_in(temp.path() / "daemon.pid"), SIGKILL);
}

}  // namespace
