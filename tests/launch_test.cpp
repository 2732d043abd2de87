// The launch sequence with a recording stand-in for the dialog and window; the host processes, sockets and
// port files are real.
#include "launch.h"
#include "discovery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <stdexcept>

#include "support_posix.h"

namespace {

using namespace testing_support;
using lumenfold::kMessages;

enum class WindowFailure { kNone, kConstruction, kRun };

struct RunRecord {
  std::vector<std::string> events;
  std::vector<pid_t> hosts_running_at_message;
};

class FakeWindow : public lumenfold::Window {
 public:
  FakeWindow(RunRecord& run, WindowFailure failure) : run_(run), failure_(failure) {}
  ~FakeWindow() override { run_.events.push_back("window destroyed"); }
  void set_title(const std::string& title) override { run_.events.push_back("title " + title); }
  void set_size(int width, int height) override {
    run_.events.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
  }
  void navigate(const std::string& url) override { run_.events.push_back("navigate " + url); }
  void run() override {
    run_.events.push_back("run");
    if (failure_ == WindowFailure::kRun) throw std::runtime_error("browser process crashed");
  }

 private:
  RunRecord& run_;
  WindowFailure failure_;
};

class RecordingDesktop : public lumenfold::Desktop {
 public:
  RecordingDesktop(RunRecord& run, WindowFailure failure = WindowFailure::kNone)
      : run_(run), failure_(failure) {}
  void show_error(const char* text) override {
    run_.events.push_back(std::string("message ") + text);
    for (pid_t child : child_processes())
      if (running(child)) run_.hosts_running_at_message.push_back(child);
  }
  std::unique_ptr<lumenfold::Window> open_window() override {
    run_.events.push_back("window");
    if (failure_ == WindowFailure::kConstruction) throw std::runtime_error("no browser engine");
    return std::make_unique<FakeWindow>(run_, failure_);
  }
  void prepare_window() override { run_.events.push_back("prepare"); }
  void pause_between_attempts() override {
    ++pauses;
    lumenfold::Desktop::pause_between_attempts();
  }
  int pauses = 0;
  void stop_host(lumenfold::HostHandle host, int exit_code) override {
    run_.events.push_back("stop " + std::to_string(exit_code));
    lumenfold::Desktop::stop_host(host, exit_code);
  }

 private:
  RunRecord& run_;
  WindowFailure failure_;
};

std::vector<std::string> window_events(int port) {
  return {"window", "title Lumenfold", "size 1280x800", "navigate " + lumenfold::page_url(port),
          "run",    "window destroyed"};
}

template <typename... More>
std::vector<std::string> concat(std::vector<std::string> first, More... more) {
  (first.insert(first.end(), more.begin(), more.end()), ...);
  return first;
}

// Every host this test started must have been killed, and is reaped here.
void expect_hosts_killed(const std::vector<pid_t>& hosts) {
  for (pid_t host : hosts) {
    const int status = reap(host);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "host " << host << " status " << status;
  }
}

class LaunchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t child : child_processes()) {
      kill(child, SIGKILL);
      reap(child);
    }
  }
  TempDir temp{"lumenfold install"};
  const fs::path dir = temp.path();
  RunRecord run;
};

TEST_F(LaunchTest, AServiceAlreadyServingIsShownAndNeverStopped) {
  Listener service;
  write_file(dir / "launcher.port", std::to_string(service.port()) + "\n");
  RecordingDesktop desktop(run);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 0);
  EXPECT_EQ(run.events, window_events(service.port()));
  EXPECT_TRUE(child_processes().empty());
}

TEST_F(LaunchTest, StartsTheHostShowsItsPageAndStopsItAfterTheWindow) {
  install_demo(dir);
  // A stale port from an earlier run: nothing listens there any more.
  write_file(dir / "launcher.port", std::to_string(closed_port()));
  RecordingDesktop desktop(run);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 0);
  const int port = lumenfold::read_port(dir.native());
  // The desktop gets its engine going once the host is started, before the wait.
  EXPECT_EQ(run.events, concat(std::vector<std::string>{"prepare"}, window_events(port),
                               std::vector<std::string>{"stop 0"}));
  const std::vector<pid_t> hosts = child_processes();
  EXPECT_EQ(hosts.size(), 1u);
  expect_hosts_killed(hosts);
}

TEST_F(LaunchTest, APortAboveTheTcpRangeIsNotAttachedTo) {
  Listener squatter;
  install_demo(dir);
  write_file(dir / "launcher.port", std::to_string(squatter.port() + 65536));
  RecordingDesktop desktop(run);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 0);
  const int port = lumenfold::read_port(dir.native());
  EXPECT_NE(port, squatter.port());
  EXPECT_EQ(run.events, concat(std::vector<std::string>{"prepare"}, window_events(port),
                               std::vector<std::string>{"stop 0"}));
  expect_hosts_killed(child_processes());
}

TEST_F(LaunchTest, NoInterpreterEndsWithItsMessageAndNothingStarted) {
  write_file(dir / "scripts/launcher_host.py", "");
  RecordingDesktop desktop(run);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 1);
  EXPECT_EQ(run.events, std::vector<std::string>{std::string("message ") + kMessages.interpreter_missing});
  EXPECT_TRUE(child_processes().empty());
}

TEST_F(LaunchTest, AHostThatNeverGetsReadyIsStoppedOnlyAfterTheMessage) {
  write_script(dir / "python/bin/python3", "#!/bin/sh\nexec sleep 60\n");
  RecordingDesktop desktop(run);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 1);
  EXPECT_EQ(run.events, (std::vector<std::string>{
                            "prepare", std::string("message ") + kMessages.host_not_started, "stop 1"}));
  // Every failed attempt paused through the desktop.
  EXPECT_EQ(desktop.pauses, lumenfold::kWaitAttempts);
  const std::vector<pid_t> hosts = child_processes();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(run.hosts_running_at_message, hosts);
  expect_hosts_killed(hosts);
}

struct WindowFailureCase {
  const char* name;
  WindowFailure failure;
  bool host_started;
};
void PrintTo(const WindowFailureCase& value, std::ostream* out) {
  *out << value.name;
}

class WindowFailureTest : public LaunchTest, public ::testing::WithParamInterface<WindowFailureCase> {};

TEST_P(WindowFailureTest, TheBrowserMessageComesAfterTheWindowIsGoneAndBeforeTheHostStops) {
  Listener service;
  if (GetParam().host_started)
    install_demo(dir);
  else
    write_file(dir / "launcher.port", std::to_string(service.port()));
  RecordingDesktop desktop(run, GetParam().failure);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 1);

  const int port = lumenfold::read_port(dir.native());
  std::vector<std::string> expected = window_events(port);
  if (GetParam().failure == WindowFailure::kConstruction) expected = {"window"};
  if (GetParam().host_started) expected.insert(expected.begin(), "prepare");
  expected.push_back(std::string("message ") + kMessages.browser_missing);
  if (GetParam().host_started) expected.push_back("stop 0");
  EXPECT_EQ(run.events, expected);

  const std::vector<pid_t> hosts = child_processes();
  EXPECT_EQ(hosts.size(), GetParam().host_started ? 1u : 0u);
  EXPECT_EQ(run.hosts_running_at_message, hosts);
  expect_hosts_killed(hosts);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WindowFailureTest,
    ::testing::Values(WindowFailureCase{"ConstructionWithStartedHost", WindowFailure::kConstruction, true},
                      WindowFailureCase{"RunWithStartedHost", WindowFailure::kRun, true},
                      WindowFailureCase{"ConstructionWithServingService", WindowFailure::kConstruction,
                                        false}),
    [](const ::testing::TestParamInfo<WindowFailureCase>& info) { return info.param.name; });

TEST(PageUrl, NamesTheLoopbackAddressAndRoot) {
  EXPECT_EQ(lumenfold::page_url(1), "http://127.0.0.1:1/");
  EXPECT_EQ(lumenfold::page_url(65535), "http://127.0.0.1:65535/");
}

}  // namespace
