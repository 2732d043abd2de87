// The real Linux launcher ended by signals and started twice at once: the host it started never outlives it,
// and one install directory gets one host.
#include <signal.h>
#include <sys/wait.h>

#include <cstring>

#include "linux_fixture.h"

namespace {

using namespace e2e;

using LinuxSignals = LinuxLauncher;

enum class Moment { kWaitingForTheHost, kMessageUp, kWindowOpen };

struct SignalCase {
  const char* name;
  int signal_number;
  Moment moment;
};
void PrintTo(const SignalCase& value, std::ostream* out) {
  *out << value.name;
}

class LinuxSignalsTermination : public LinuxLauncher, public ::testing::WithParamInterface<SignalCase> {};

// Whenever it comes, the signal closes what is on screen, the host is stopped, and the launcher ends the way
// the signal asks: killed by it, as with no handler at all.
TEST_P(LinuxSignalsTermination, CloseTheRunStopTheHostAndEndAsTheSignalAsks) {
  const Moment moment = GetParam().moment;
  if (moment == Moment::kWindowOpen)
    install_demo(dir_);
  else
    write_script(dir_ / "python/bin/python3", "#!/bin/sh\nexec sleep 600\n");
  const Started run = launch();
  std::vector<pid_t> hosts;
  const char* host_command = moment == Moment::kWindowOpen ? "launcher_host.py" : "sleep";
  ASSERT_TRUE(eventually([&] { return (hosts = children_running(run.pid, host_command)).size() == 1; }));
  WindowInfo on_screen;
  if (moment == Moment::kWaitingForTheHost) {
    // Well into the wait: after its first attempt the launcher starts the engine, hidden, while the host
    // gets ready.
    EXPECT_TRUE(eventually([&] { return !children_running(run.pid, "WebKitWebProcess").empty(); }, 20000))
        << read_text(run.output);
    EXPECT_TRUE(x11_.windows_titled(lumenfold::kProductName).empty());
  } else {
    on_screen = x11_.wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(on_screen.id, 0u) << read_text(run.output);
  }
  kill(run.pid, GetParam().signal_number);
  const int status = wait_status(run.pid, 15000);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal_number)
      << "status " << status << ": " << read_text(run.output);
  if (on_screen.id) {
    EXPECT_TRUE(x11_.wait_until_gone(on_screen.id, 2000));
  }
  EXPECT_TRUE(x11_.windows_titled(lumenfold::kProductName).empty()) << "a message or window came after it";
  EXPECT_TRUE(ended(hosts[0]));
}

std::vector<SignalCase> signal_cases() {
  const std::pair<const char*, int> signals[] = {
      {"Term", SIGTERM}, {"Int", SIGINT}, {"Hup", SIGHUP}, {"Quit", SIGQUIT}};
  const std::pair<const char*, Moment> moments[] = {{"WhileWaitingForTheHost", Moment::kWaitingForTheHost},
                                                    {"WithTheMessageUp", Moment::kMessageUp},
                                                    {"WithTheWindowOpen", Moment::kWindowOpen}};
  static std::vector<std::string> names;
  std::vector<SignalCase> cases;
  names.reserve(12);
  for (const auto& [signal_name, number] : signals)
    for (const auto& [moment_name, moment] : moments) {
      names.push_back(std::string(signal_name) + moment_name);
      cases.push_back({names.back().c_str(), number, moment});
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, LinuxSignalsTermination, ::testing::ValuesIn(signal_cases()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

TEST_F(LinuxSignals, ASecondSignalDuringTheShutdownChangesNothing) {
  const OpenRun open = open_demo();
  ASSERT_GT(open.host, 0);
  kill(open.run.pid, SIGTERM);
  // The others come once the shutdown has begun (its window is gone). Sent together, they could all be
  // pending at once, and then the kernel hands them out lowest number first, to any of the launcher's
  // threads: no process can tell which was sent first.
  EXPECT_TRUE(x11_.wait_until_gone(open.window.id, 10000));
  kill(open.run.pid, SIGINT);
  kill(open.run.pid, SIGHUP);
  const int status = wait_status(open.run.pid, 15000);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_TRUE(ended(open.host));
}

// Ends no handler can see: the kernel ends the host with the launcher.
struct UnseenEnd {
  const char* name;
  int signal_number;
};

TEST_F(LinuxSignals, AKilledOrCrashedLauncherTakesItsHostWithIt) {
  for (const UnseenEnd end : {UnseenEnd{"SIGKILL", SIGKILL}, UnseenEnd{"a crash (SIGSEGV)", SIGSEGV}}) {
    SCOPED_TRACE(end.name);
    const OpenRun open = open_demo();
    ASSERT_GT(open.host, 0);
    kill(open.run.pid, end.signal_number);
    const int status = wait_status(open.run.pid, 15000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == end.signal_number) << "status " << status;
    EXPECT_TRUE(eventually([&] { return !running(open.host); }, 1000)) << "the host outlived its launcher";
    EXPECT_TRUE(killed(reap(open.host)));
    x11_.wait_until_gone(open.window.id, 5000);
  }
}

}  // namespace
