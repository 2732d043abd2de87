// The launch sequence against recording stand-ins for the system and the desktop: every step in order, the
// pauses counted, not slept.
#include "launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "discovery.h"
#include "launch_fixture.h"

namespace {

using namespace launch_fixture;
using lumenfold::kHostNoticeTexts;
using lumenfold::kMessages;

Story window_story(int port) {
  return {"window", "title Lumenfold", "size 1280x800", "navigate " + lumenfold::page_url(port),
          "run",    "window destroyed"};
}

// The window's story while it is open, up to its loop.
Story opened(int port) {
  return {"window", "title Lumenfold", "size 1280x800", "navigate " + lumenfold::page_url(port), "run"};
}

// The user closed the window of a run that started host: the start lock is taken before the window goes, and
// the host is stopped under it.
Story closed_and_stopped(int host) {
  return {"lock", "window destroyed", "stop host " + std::to_string(host) + " with 0 under the lock",
          "unlock"};
}

template <typename... More>
Story concat(Story first, More... more) {
  (first.insert(first.end(), more.begin(), more.end()), ...);
  return first;
}

std::string message(const char* text) {
  return std::string("message ") + text;
}

// A host that writes its port and listens after the given number of pauses of the wait.
void host_ready_after(FakeSystem& system, int pauses, int port) {
  auto ready = [&system, port] {
    system.port_file = port;
    system.answering.insert(port);
  };
  if (pauses == 0) {
    system.on_start = [ready](int) { ready(); };
    return;
  }
  system.on_pause = [ready, pauses](int pause) {
    if (pause == pauses) ready();
  };
}

TEST_F(LaunchTest, AServiceAlreadyServingIsShownAndNeverStopped) {
  system.port_file = 8080;
  system.answering = {8080};
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(story, concat(Story{"lock", "unlock"}, window_story(8080)));
  EXPECT_FALSE(system.lock_held);
  EXPECT_FALSE(system.instance_held);
}

TEST_F(LaunchTest, StartsTheHostShowsItsPageAndStopsItAfterTheWindowUnderTheLock) {
  // A stale port from an earlier run: nothing answers there any more.
  system.port_file = 8080;
  host_ready_after(system, 3, 8081);
  EXPECT_EQ(launch(), 0);
  // The desktop gets its engine going once the host is started, before the wait; the lock is let go once the
  // wait is over, and taken again while the host is stopped, so that a new launch never finds it stopping.
  EXPECT_EQ(story,
            concat(Story{"lock", "start host 1", "prepare", "unlock"}, opened(8081), closed_and_stopped(1)));
  EXPECT_EQ(system.pauses, 3);
  EXPECT_EQ(system.reads, 1 + 4);
  // The pauses may end as soon as the host writes its port.
  EXPECT_EQ(system.paused_for_port_file, lumenfold::port_file_of(LUMENFOLD_PATH("/opt/app")));
}

// A launch just after the run's end starts a run of its own and waits on the start lock until this run's host
// is gone: the instance is let go as soon as the lock is taken, before the window and the host go, so that
// the new launch neither hands over to a run that is ending nor shows a host about to be stopped.
TEST_F(LaunchTest, TheInstanceIsLetGoUnderTheLockBeforeTheHostIsStopped) {
  const struct {
    const char* name;
    bool host_answers;
    Story expected_before;
    std::string next;
  } cases[] = {
      {"the user closed the window", true,
       concat(Story{"lock", "start host 1", "prepare", "unlock"}, opened(8081), Story{"lock"}),
       "window destroyed"},
      {"the host never got ready", false,
       Story{"lock", "start host 1", "prepare", "starting", "unlock", message(kMessages.host_not_started),
             "lock"},
       "stop host 1 with 1 under the lock"},
  };
  for (const auto& c : cases) {
    Story told;
    FakeSystem fake_system{told};
    RecordingDesktop fake_desktop{told};
    if (c.host_answers) host_ready_after(fake_system, 0, 8081);
    lumenfold::launch(LUMENFOLD_PATH("/opt/app"), fake_desktop, fake_system);
    ASSERT_GE(fake_system.instance_released_after, 0) << c.name;
    const auto released = told.begin() + fake_system.instance_released_after;
    EXPECT_EQ(Story(told.begin(), released), c.expected_before) << c.name;
    ASSERT_NE(released, told.end()) << c.name;
    EXPECT_EQ(*released, c.next) << c.name;
  }
}

// A start that makes no host is told by its cause: a missing interpreter by name, a host that could not be
// given its group, job or guard as the launcher's own failure to start the app.
TEST_F(LaunchTest, AHostThatCouldNotBeStartedEndsWithItsMessageAndNothingStarted) {
  const struct {
    lumenfold::HostStart::Failure failure;
    const char* text;
  } cases[] = {{lumenfold::HostStart::kNoInterpreter, kMessages.interpreter_missing},
               {lumenfold::HostStart::kNoGuarantee, kMessages.host_not_started}};
  for (const auto& c : cases) {
    Story told;
    FakeSystem fake_system{told};
    RecordingDesktop fake_desktop{told};
    fake_system.start_failure = c.failure;
    EXPECT_EQ(lumenfold::launch(LUMENFOLD_PATH("/opt/app"), fake_desktop, fake_system), 1);
    EXPECT_EQ(told, (Story{"lock", "unlock", message(c.text)}));
  }
}

// A host that fails at start is not waited for; one that ends with 0 may have handed over to a server of its
// own that is still starting, and is waited for as a slow host is, in sight.
struct HostEndCase {
  const char* name;
  long long exit_code;
  int expected_pauses;
  bool starting_window;
};
void PrintTo(const HostEndCase& value, std::ostream* out) {
  *out << value.name;
}
class HostEndTest : public LaunchTest, public ::testing::WithParamInterface<HostEndCase> {};

TEST_P(HostEndTest, AHostThatEndsDuringTheWait) {
  system.on_pause = [this](int pause) {
    if (pause == 2) system.exit_codes[1] = GetParam().exit_code;
  };
  EXPECT_EQ(launch(), 1);
  EXPECT_EQ(system.pauses, GetParam().expected_pauses);
  Story expected{"lock",
                 "start host 1",
                 "prepare",
                 "unlock",
                 message(kMessages.host_not_started),
                 "lock",
                 "stop host 1 with 1 under the lock",
                 "unlock"};
  if (GetParam().starting_window) expected.insert(expected.begin() + 3, "starting");
  EXPECT_EQ(story, expected);
}

// A host that fails as it starts: the desktop learns of it while it prepares the window, and goes no further.
TEST_F(LaunchTest, APreparationLearnsThatTheHostHasFailed) {
  system.on_start = [this](int host) { system.exit_codes[host] = 1; };
  EXPECT_EQ(launch(), 1);
  EXPECT_EQ(story, (Story{"lock", "start host 1", "prepare: the host has failed", "unlock",
                          message(kMessages.host_not_started), "lock", "stop host 1 with 1 under the lock",
                          "unlock"}));
  EXPECT_EQ(system.pauses, 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, HostEndTest,
                         ::testing::Values(HostEndCase{"Failed", 1, 2, false},
                                           HostEndCase{"Crashed", lumenfold::kEndedBySignal + 11, 2, false},
                                           HostEndCase{"WindowsCrash", 0xC0000005LL, 2, false},
                                           HostEndCase{"HandedOverWithZero", 0, lumenfold::kSlowStartAttempts,
                                                       true}),
                         [](const ::testing::TestParamInfo<HostEndCase>& info) { return info.param.name; });

TEST_F(LaunchTest, AHostThatEndsWithZeroAndLeavesAServerIsShown) {
  system.on_pause = [this](int pause) {
    if (pause == 1) system.exit_codes[1] = 0;
    if (pause == 4) {
      system.port_file = 9000;
      system.answering = {9000};
    }
  };
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(system.pauses, 4);
  EXPECT_EQ(story,
            concat(Story{"lock", "start host 1", "prepare", "unlock"}, opened(9000), closed_and_stopped(1)));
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
  if (GetParam().host_started) {
    host_ready_after(system, 0, 8081);
  } else {
    system.port_file = 8081;
    system.answering = {8081};
  }
  desktop.failure = GetParam().failure;
  EXPECT_EQ(launch(), 1);

  const Story before =
      GetParam().host_started ? Story{"lock", "start host 1", "prepare", "unlock"} : Story{"lock", "unlock"};
  Story expected = concat(
      before, GetParam().failure == WindowFailure::kConstruction ? Story{"window"} : window_story(8081));
  expected.push_back(message(kMessages.browser_missing));
  // The host served the window: it ends with 0.
  if (GetParam().host_started)
    expected = concat(expected, Story{"lock", "stop host 1 with 0 under the lock", "unlock"});
  EXPECT_EQ(story, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WindowFailureTest,
    ::testing::Values(WindowFailureCase{"ConstructionWithStartedHost", WindowFailure::kConstruction, true},
                      WindowFailureCase{"RunWithStartedHost", WindowFailure::kRun, true},
                      WindowFailureCase{"ConstructionWithServingService", WindowFailure::kConstruction,
                                        false}),
    [](const ::testing::TestParamInfo<WindowFailureCase>& info) { return info.param.name; });

TEST_F(LaunchTest, ClosingWhileTheHostStartsShowsNothingAndStopsIt) {
  system.close_at_pause = 3;
  EXPECT_EQ(launch(), 1);
  // The wait ended in the pause that saw the close request; no message, no window.
  EXPECT_EQ(system.pauses, 3);
  EXPECT_EQ(story, (Story{"lock", "start host 1", "prepare", "unlock", "lock",
                          "stop host 1 with 1 under the lock", "unlock"}));
}

TEST_F(LaunchTest, ClosingBeforeTheWindowOpensShowsNone) {
  system.port_file = 8080;
  system.answering = {8080};
  desktop.close();
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(story, (Story{"lock", "unlock"}));
}

// Another launch in the same directory holds the start lock while it starts its host.
TEST_F(LaunchTest, ASecondLaunchWaitsForTheFirstThenReadsThePortFile) {
  system.lock_held_elsewhere = true;
  system.on_pause = [&](int pause) {
    // The first launch's host writes its port, then its wait ends.
    if (pause == 2) {
      system.port_file = 8080;
      system.answering = {8080};
    }
    if (pause == 3) system.lock_held_elsewhere = false;
  };
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(system.pauses, 3);
  // It attached to that host: no host of its own, no message.
  EXPECT_EQ(story, concat(Story{"lock", "unlock"}, window_story(8080)));
}

TEST_F(LaunchTest, ALockThatIsNeverReleasedDelaysTheLaunchByTheWaitOnly) {
  system.port_file = 8080;
  system.answering = {8080};
  system.lock_held_elsewhere = true;
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(system.pauses, lumenfold::kWaitAttempts);
  EXPECT_EQ(story, window_story(8080));
}

TEST_F(LaunchTest, ClosingWhileWaitingForTheLockStartsNothing) {
  system.lock_held_elsewhere = true;
  system.close_at_pause = 2;
  EXPECT_EQ(launch(), 1);
  EXPECT_EQ(system.pauses, 2);
  EXPECT_TRUE(story.empty());
  EXPECT_EQ(system.hosts_started, 0);
}

TEST_F(LaunchTest, ALaunchWhileAnotherRunsHandsOverAndDoesNothingElse) {
  system.another_launcher_runs = true;
  system.port_file = 8080;
  system.answering = {8080};
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(story, Story{"hand over"});
  EXPECT_EQ(system.reads, 0);
}

// With the token that the desktop gave the launch that asked, where it gave one: without it a Wayland
// compositor leaves the window where it is.
TEST_F(LaunchTest, AnotherLaunchAskingForTheWindowBringsItToTheFront) {
  for (const std::string token : {"", "wayland-token-1f3e"}) {
    SCOPED_TRACE(token);
    story.clear();
    system.show_token = token;
    system.port_file = 8080;
    system.answering = {8080};
    desktop.script = [&](FakeWindow&, const std::function<void()>& tick) {
      tick();
      system.show_requests = 1;
      tick();
      tick();
    };
    EXPECT_EQ(launch(), 0);
    Story expected = concat(Story{"lock", "unlock"}, window_story(8080));
    // Once, for the one request.
    expected.insert(expected.end() - 1, token.empty() ? "present" : "present with " + token);
    EXPECT_EQ(story, expected);
  }
}

std::string stopped(long long code) {
  char text[128];
  std::snprintf(text, sizeof text, kHostNoticeTexts.stopped, code);
  return std::string("notice ") + text;
}

std::string notice(const char* text) {
  return std::string("notice ") + text;
}

// The window's story up to its run, with the host started by the launcher.
Story started_window_story(int port) {
  return concat(Story{"lock", "start host 1", "prepare", "unlock"}, opened(port));
}

TEST_F(LaunchTest, AHostThatEndsWhileTheWindowIsOpenIsToldOnceAndTheRunEndsWithOne) {
  host_ready_after(system, 0, 8081);
  desktop.script = [&](FakeWindow&, const std::function<void()>& tick) {
    tick();
    system.exit_codes[1] = 3;
    tick();
    tick();
  };
  EXPECT_EQ(launch(), 1);
  Story expected =
      concat(Story{"lock", "start host 1", "prepare", "unlock"}, opened(8081), closed_and_stopped(1));
  expected.insert(expected.begin() + 9, stopped(3));
  EXPECT_EQ(story, expected);
}

TEST_F(LaunchTest, RestartStartsTheHostAgainWaitsForItAndShowsItsPage) {
  host_ready_after(system, 0, 8081);
  desktop.script = [&](FakeWindow& window, const std::function<void()>& tick) {
    system.exit_codes[1] = 3;
    tick();
    // The new host comes up on another port after two pauses.
    system.answering.clear();
    system.on_start = nullptr;
    const int pauses = system.pauses;
    system.on_pause = [&, pauses](int pause) {
      if (pause == pauses + 2) {
        system.port_file = 8082;
        system.answering = {8082};
      }
    };
    window.notice_action();
    tick();
  };
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(story, concat(
                       Story{
                           "lock",
                           "start host 1",
                           "prepare",
                           "unlock",
                           "window",
                           "title Lumenfold",
                           "size 1280x800",
                           "navigate " + lumenfold::page_url(8081),
                           "run",
                           stopped(3),
                           "stop host 1 with 1",
                           "start host 2",
                           "navigate " + lumenfold::page_url(8082),
                       },
                       closed_and_stopped(2)));
}

TEST_F(LaunchTest, ARestartThatFailsSaysSoAndOffersAnother) {
  host_ready_after(system, 0, 8081);
  desktop.script = [&](FakeWindow& window, const std::function<void()>& tick) {
    system.exit_codes[1] = 1;
    tick();
    system.answering.clear();
    system.on_start = [&](int host) { system.exit_codes[host] = 2; };
    window.notice_action();
    tick();
  };
  EXPECT_EQ(launch(), 1);
  EXPECT_EQ(story, concat(Story{"lock", "start host 1", "prepare", "unlock", "window", "title Lumenfold",
                                "size 1280x800", "navigate " + lumenfold::page_url(8081), "run", stopped(1),
                                "stop host 1 with 1", "start host 2",
                                std::string("notice ") + kHostNoticeTexts.not_started},
                          closed_and_stopped(2)));
}

// A host that is slow to start, alive all the while: after the usual attempts the starting window stands in
// for the page, and the wait goes on while the host runs, up to about a minute.
TEST_F(LaunchTest, ASlowHostThatStaysAliveGetsTheStartingWindowAndThenItsPage) {
  // 14 s: a notebook server's first start of the day.
  host_ready_after(system, 140, 8081);
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(system.pauses, 140);
  EXPECT_EQ(story, concat(Story{"lock", "start host 1", "prepare", "starting", "unlock"}, opened(8081),
                          closed_and_stopped(1)));
}

TEST_F(LaunchTest, AHostThatStaysAliveAndNeverListensIsToldAtTheBound) {
  EXPECT_EQ(launch(), 1);
  EXPECT_EQ(system.pauses, lumenfold::kSlowStartAttempts);
  EXPECT_EQ(system.reads, 1 + lumenfold::kSlowStartAttempts);
  EXPECT_EQ(story, (Story{"lock", "start host 1", "prepare", "starting", "unlock",
                          message(kMessages.host_not_started), "lock", "stop host 1 with 1 under the lock",
                          "unlock"}));
}

// The starting window is the app's window to the user: closing it is the user's end of the run, which is
// no failure and says nothing.
// Another launch that asks for the window as the user closes it brings no starting window back. The host is
// still stopped under the start lock, waited for as always though every pause of the run now ends at once:
// a new launch must not find the host answering just before it is stopped.
TEST_F(LaunchTest, ClosingTheStartingWindowCancelsTheStart) {
  system.on_pause = [this](int pause) {
    if (pause != 120) return;
    desktop.cancel_start();
    system.show_requests = 1;
    system.lock_busy_takes = 2;
  };
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(system.pauses, 120);
  EXPECT_EQ(system.lock_busy_takes, 0);
  EXPECT_EQ(story, (Story{"lock", "start host 1", "prepare", "starting", "unlock", "lock",
                          "stop host 1 with 1 under the lock", "unlock"}));
  EXPECT_FALSE(system.instance_held);
}

// A second launch before any window is there: it is not lost, nor its activation token. The starting window
// comes to the front while it is up, and the page's window when it shows.
TEST_F(LaunchTest, AShowRequestBeforeTheWindowExistsBringsItToTheFrontWhenItShows) {
  system.show_token = "launcher-2_TIME4242";
  for (const int asked_at : {5, 100}) {
    SCOPED_TRACE(asked_at);
    story.clear();
    system.hosts_started = 0;
    system.pauses = 0;
    system.on_pause = [&, asked_at](int pause) {
      if (pause == asked_at) system.show_requests = 1;
      if (pause == 110) {
        system.port_file = 8081;
        system.answering = {8081};
      }
    };
    EXPECT_EQ(launch(), 0);
    Story expected = {"lock", "start host 1", "prepare", "starting"};
    if (asked_at > lumenfold::kWaitAttempts) expected.push_back("starting with launcher-2_TIME4242");
    expected = concat(expected, Story{"unlock"}, opened(8081), closed_and_stopped(1));
    // Once the page's window is sized and navigated, before its loop runs.
    expected.insert(std::find(expected.begin(), expected.end(), "run"), "present with launcher-2_TIME4242");
    EXPECT_EQ(story, expected);
    system.answering.clear();
    system.port_file = 0;
  }
}

// A host that hands over to a server of its own and ends with 0 is not dead while its port answers: no
// notice, and the run ends with 0; the server, in the host's group, is stopped at the end. When the server
// stops answering, the window says so.
TEST_F(LaunchTest, AHostThatHandsOverIsWatchedByWhatItServes) {
  for (const bool server_stops : {false, true}) {
    SCOPED_TRACE(server_stops ? "the server stops" : "the server serves");
    story.clear();
    system.hosts_started = 0;
    system.port_file = 0;
    system.answering.clear();
    host_ready_after(system, 0, 8081);
    desktop.script = [&](FakeWindow&, const std::function<void()>& tick) {
      tick();
      system.exit_codes[1] = 0;
      for (int i = 0; i < 10; ++i) tick();
      if (!server_stops) return;
      system.answering.clear();
      for (int i = 0; i < 10; ++i) tick();
    };
    EXPECT_EQ(launch(), server_stops ? 1 : 0);
    Story expected = concat(started_window_story(8081), closed_and_stopped(1));
    if (server_stops) expected.insert(expected.begin() + 9, notice(kHostNoticeTexts.stopped_answering));
    EXPECT_EQ(story, expected);
  }
}

// Restart after a notice never stops a server that answers on the app's port: the page is shown again.
TEST_F(LaunchTest, RestartNeverStopsAServerThatStillAnswers) {
  host_ready_after(system, 0, 8081);
  desktop.script = [&](FakeWindow& window, const std::function<void()>& tick) {
    // The host crashed while a worker of its kept serving; the port stopped answering for a moment.
    system.answering.clear();
    system.exit_codes[1] = 1;
    tick();
    system.answering = {8081};
    window.notice_action();
    for (int i = 0; i < 10; ++i) tick();
  };
  EXPECT_EQ(launch(), 0);
  EXPECT_EQ(story, concat(started_window_story(8081),
                          Story{stopped(1), "navigate " + lumenfold::page_url(8081)}, closed_and_stopped(1)));
  EXPECT_EQ(system.hosts_started, 1);
}

// The user closes the window while a restarted host is being waited for: the wait ends at the next pause, so
// that the run lets go of the app at once.
TEST_F(LaunchTest, ClosingTheWindowDuringARestartEndsTheWaitAtOnce) {
  host_ready_after(system, 0, 8081);
  int pauses_before = 0;
  desktop.script = [&](FakeWindow& window, const std::function<void()>& tick) {
    system.exit_codes[1] = 1;
    tick();
    system.answering.clear();
    system.on_start = nullptr;
    pauses_before = system.pauses;
    system.on_pause = [&](int pause) {
      if (pause == pauses_before + 3) window.is_closed = true;
    };
    window.notice_action();
    // A launch that asks for the window now is not answered: it starts a run of its own.
    system.show_requests = 1;
    tick();
  };
  EXPECT_EQ(launch(), 1);
  EXPECT_EQ(system.pauses, pauses_before + 3);
  EXPECT_EQ(system.show_requests, 1);
  EXPECT_FALSE(system.instance_held);
  EXPECT_EQ(story, concat(started_window_story(8081), Story{stopped(1), "stop host 1 with 1", "start host 2"},
                          closed_and_stopped(2)));
}

// How the window tells of a host that ended by itself: an exit code as it is, a signal by its number.
TEST_F(LaunchTest, AHostEndedByASignalIsToldAsSuch) {
  const struct {
    long long code;
    const char* text;
  } cases[] = {{3, "The app stopped (exit code 3)."},
               {137, "The app stopped (exit code 137)."},
               {lumenfold::kEndedBySignal + 9, "The app was ended by signal 9."},
               {0xC0000005LL, "The app stopped (exit code 3221225477)."}};
  for (const auto& ending : cases) {
    story.clear();
    system.hosts_started = 0;
    host_ready_after(system, 0, 8081);
    desktop.script = [&](FakeWindow&, const std::function<void()>& tick) {
      system.answering.clear();
      system.exit_codes[1] = ending.code;
      tick();
    };
    EXPECT_EQ(launch(), 1);
    EXPECT_EQ(story.at(9), notice(ending.text)) << ending.code;
  }
}

}  // namespace
