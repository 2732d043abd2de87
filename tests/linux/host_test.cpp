// start_host and stop_host of the Linux build, with real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  lumenfold::stop_host(host, 0);
  const int status = reap(host);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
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
  EXPECT_EQ(WEXITSTATUS(reap(host)), 0);
  EXPECT_EQ(read_file(temp.path() / "script.txt"),
            (temp.path() / "launcher/launcher_host.py").string() + "\n");
}

// Whatever ends the launcher, the kernel ends its host with it: here the launcher is a child of the test that
// starts the host and is then killed with SIGKILL, which no handler can see.
TEST(StartHost, TheHostDiesWithTheLauncher) {
  const TempDir temp;
  write_script(temp.path() / "python/bin/python3", "#!/bin/sh\nexec sleep 60\n");
  const ReportingChild launcher = fork_reporting_child(
      [&](const Report& report) { report(lumenfold::start_host(temp.path().native())); });
  ASSERT_TRUE(launcher.reported);
  const auto host = static_cast<pid_t>(launcher.number);
  ASSERT_GT(host, 0);
  EXPECT_TRUE(running(host));
  end_child(launcher);
  EXPECT_TRUE(eventually([&] { return !running(host); }, 2000)) << "the host outlived its launcher";
}

}  // namespace
