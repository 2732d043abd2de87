// The launch sequence with a recording stand-in for the dialog and window; the host processes, sockets and
// port files are real.
#include "launch.h"

#include <gtest/gtest.h>

#include "discovery.h"
#include "os.h"
#include "launch_fixture.h"

namespace {

using namespace launch_fixture;
using lumenfold::kMessages;

std::vector<std::string> window_events(int port) {
  return {"window", "title Lumenfold", "size 1280x800", "navigate " + lumenfold::page_url(port),
          "run",    "window destroyed"};
}

template <typename... More>
std::vector<std::string> concat(std::vector<std::string> first, More... more) {
  (first.insert(first.end(), more.begin(), more.end()), ...);
  return first;
}

TEST_F(LaunchTest, AServiceAlreadyServingIsShownAndNeverStopped) {
  Listener service;
  write_file(dir / "launcher.port", std::to_string(service.port()) + "\n");
  RecordingDesktop desktop(run);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 0);
  EXPECT_EQ(run.events, window_events(service.port()));
  EXPECT_TRUE(started_hosts().empty());
}

TEST_F(LaunchTest, StartsTheHostShowsItsPageAndStopsItAfterTheWindow) {
  install_demo(dir);
  // A stale port from an earlier run: nothing listens there any more.
  write_file(dir / "launcher.port", std::to_string(closed_port()));
  RecordingDesktop desktop(run);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 0);
  const int port = lumenfold::read_port(dir.native());
  // The desktop gets its engine going once the host is started, before the wait.
  EXPECT_EQ(run.events, concat(std::vector<std::string>{"prepare"}, window_events(port)));
  const Hosts hosts = started_hosts();
  EXPECT_EQ(hosts.size(), 1u);
  // The host still ran when the window was gone, and was stopped after it.
  EXPECT_EQ(run.hosts_running_when_window_destroyed, hosts);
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
  EXPECT_EQ(run.events, concat(std::vector<std::string>{"prepare"}, window_events(port)));
  EXPECT_EQ(run.hosts_running_when_window_destroyed, started_hosts());
  expect_hosts_killed(started_hosts());
}

TEST_F(LaunchTest, NoInterpreterEndsWithItsMessageAndNothingStarted) {
  write_file(dir / "scripts/launcher_host.py", "");
  RecordingDesktop desktop(run);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 1);
  EXPECT_EQ(run.events, std::vector<std::string>{std::string("message ") + kMessages.interpreter_missing});
  EXPECT_TRUE(started_hosts().empty());
}

TEST_F(LaunchTest, AHostThatNeverGetsReadyIsStoppedOnlyAfterTheMessage) {
  write_script(dir / "python/bin/python3", "#!/bin/sh\nexec sleep 60\n");
  RecordingDesktop desktop(run);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 1);
  EXPECT_EQ(run.events,
            (std::vector<std::string>{"prepare", std::string("message ") + kMessages.host_not_started}));
  // Every failed attempt paused through the desktop.
  EXPECT_EQ(desktop.pauses, lumenfold::kWaitAttempts);
  const Hosts hosts = started_hosts();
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
  EXPECT_EQ(run.events, expected);

  const Hosts hosts = started_hosts();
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

TEST_F(LaunchTest, ClosingWhileTheHostStartsShowsNothingAndStopsIt) {
  write_script(dir / "python/bin/python3", "#!/bin/sh\nexec sleep 60\n");
  RecordingDesktop desktop(run);
  desktop.close_at_pause = 3;
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 1);
  // The wait ended in the pause that saw the close request; no message, no window.
  EXPECT_EQ(desktop.pauses, 3);
  EXPECT_EQ(run.events, std::vector<std::string>{"prepare"});
  const Hosts hosts = started_hosts();
  ASSERT_EQ(hosts.size(), 1u);
  expect_hosts_killed(hosts);
}

TEST_F(LaunchTest, ClosingBeforeTheWindowOpensShowsNone) {
  Listener service;
  write_file(dir / "launcher.port", std::to_string(service.port()));
  RecordingDesktop desktop(run);
  desktop.close();
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 0);
  EXPECT_TRUE(run.events.empty());
  EXPECT_TRUE(started_hosts().empty());
}

// Another launch in the same directory holds the start lock while it starts its host.
TEST_F(LaunchTest, ASecondLaunchWaitsForTheFirstThenReadsThePortFile) {
  Listener service;
  lumenfold::StartLock first(dir.native());
  ASSERT_TRUE(first.take());
  RecordingDesktop desktop(run);
  desktop.on_pause = [&](int pause) {
    // The first launch's host writes its port, then its wait ends.
    if (pause == 2) write_file(dir / "launcher.port", std::to_string(service.port()));
    if (pause == 3) first.release();
  };
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 0);
  EXPECT_EQ(desktop.pauses, 3);
  // It attached to that host: no host of its own, no message.
  EXPECT_EQ(run.events, window_events(service.port()));
  EXPECT_TRUE(started_hosts().empty());
}

TEST_F(LaunchTest, ALockThatIsNeverReleasedDelaysTheLaunchByTheWaitOnly) {
  Listener service;
  write_file(dir / "launcher.port", std::to_string(service.port()));
  lumenfold::StartLock first(dir.native());
  ASSERT_TRUE(first.take());
  RecordingDesktop desktop(run);
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 0);
  EXPECT_EQ(desktop.pauses, lumenfold::kWaitAttempts);
  EXPECT_EQ(run.events, window_events(service.port()));
}

TEST_F(LaunchTest, ClosingWhileWaitingForTheLockStartsNothing) {
  install_demo(dir);
  lumenfold::StartLock first(dir.native());
  ASSERT_TRUE(first.take());
  RecordingDesktop desktop(run);
  desktop.close_at_pause = 2;
  EXPECT_EQ(lumenfold::launch(dir.native(), desktop), 1);
  EXPECT_EQ(desktop.pauses, 2);
  EXPECT_TRUE(run.events.empty());
  EXPECT_TRUE(started_hosts().empty());
}

TEST(PageUrl, NamesTheLoopbackAddressAndRoot) {
  EXPECT_EQ(lumenfold::page_url(1), "http://127.0.0.1:1/");
  EXPECT_EQ(lumenfold::page_url(65535), "http://127.0.0.1:65535/");
}

}  // namespace
