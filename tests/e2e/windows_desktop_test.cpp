// What a real Windows desktop asks of Lumenfold.exe's window, shown with the stand-in runtime under Wine: the
// page gets the keyboard focus, the browser hears of moves, a DPI change keeps the window's size in
// device-independent pixels, a minimised window's browser is hidden, the browser closes before its window and
// its process ends before the launcher's, a crashed page is loaded again once, a crashed browser comes back
// once, and no question is asked inside a runtime handler.
#include <algorithm>
#include <sstream>

#include "launch.h"
#include "windows_fixture.h"

namespace {

using namespace e2e;
using lumenfold::kWindowsMessages;

using WindowsDesktop = WindowsLauncher;

TEST_F(WindowsDesktop, KeysGoToThePageOnTheFirstShowAndAfterEveryReturn) {
  const Started run = launch_with_runtime();
  const std::string focus = "move focus 1 reason 0";
  EXPECT_TRUE(eventually([&] { return count(focus) >= 1; }));
  const size_t before = count(focus);
  EXPECT_EQ(lines_of(wintool({"away-and-back"}).output), std::vector<std::string>{"away 1 back 1"});
  EXPECT_TRUE(eventually([&] { return count(focus) > before; })) << "no focus move after coming back";
  close_and_expect_exit(run, 0);
}

TEST_F(WindowsDesktop, TheBrowserHearsOfMovesAndFollowsADpiChange) {
  const Started run = launch_with_runtime();
  ASSERT_EQ(wintool({"move", "40", "30"}).code, 0);
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "position changed 1 to 40 30"); }));

  // The runtime's window moved to a monitor of 120 DPI: Windows suggests a frame for 1600 x 1000 pixels
  // there. The runtime notes the command before it sends the message, so the frame is waited for.
  runtime_command("dpi-changed 120 60 50 1676 1089");
  std::map<std::string, std::string> facts;
  EXPECT_TRUE(eventually([&] { return (facts = window_facts())["frame"] == "60 50 1676 1089"; }))
      << facts["frame"];
  EXPECT_TRUE(eventually([&] {
    return last_starting("bounds ") == "bounds 0 0 " + window_facts()["client"];
  })) << last_starting("bounds ");
  close_and_expect_exit(run, 0);
}

TEST_F(WindowsDesktop, AMinimisedWindowHidesItsBrowserUntilRestored) {
  const Started run = launch_with_runtime();
  const size_t bounds_before = runtime_log(dir_).size();
  ASSERT_EQ(wintool({"minimize"}).code, 0);
  EXPECT_TRUE(eventually([&] { return last_starting("visible ") == "visible 0"; }));
  // No 0 x 0 rectangle reaches the browser while the window is minimised.
  const std::vector<std::string> log = runtime_log(dir_);
  for (size_t i = bounds_before; i < log.size(); ++i)
    EXPECT_EQ(log[i].rfind("bounds ", 0), std::string::npos) << log[i];
  ASSERT_EQ(wintool({"restore"}).code, 0);
  EXPECT_TRUE(eventually([&] { return last_starting("visible ") == "visible 1"; }));
  EXPECT_TRUE(eventually([&] { return last_starting("bounds ") == "bounds 0 0 1280 800"; }));
  close_and_expect_exit(run, 0);
}

TEST_F(WindowsDesktop, TheBrowserClosesBeforeItsWindow) {
  const Started run = launch_with_runtime();
  close_and_expect_exit(run, 0);
  const std::vector<std::string> log = runtime_log(dir_);
  EXPECT_TRUE(has_line(log, "close 1"));
  EXPECT_TRUE(has_line(log, "browser window 1 destroyed after close"));
  EXPECT_FALSE(has_line(log, "browser window 1 destroyed before close"));
  // The focus that left the closing browser was not handed back to it.
  EXPECT_EQ(count_lines_starting(log, "move focus 1 inside close"), 0u);
  EXPECT_EQ(host_exit_code(host_exit_), "0");
}

// The browser process ends a while after its last browser closed, and only then gives the profile folder
// back. The launcher waits for that before its process ends, so a restart right after a close finds the
// folder free.
TEST_F(WindowsDesktop, ARestartRightAfterACloseFindsTheProfileFree) {
  const Started first = launch_with_runtime();
  close_and_expect_exit(first, 0);
  EXPECT_TRUE(has_line(runtime_log(dir_), "browser process exited"))
      << "the launcher ended before its browser";
  EXPECT_EQ(host_exit_code(host_exit_), "0");
  const size_t before = runtime_log(dir_).size();
  const Started second = launch();
  expect_full_size_window();
  // The second run started a host of its own, on a port of its own.
  const auto second_run_lines = [&] {
    const std::vector<std::string> log = runtime_log(dir_);
    return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
  };
  EXPECT_TRUE(eventually([&] { return count_lines_starting(second_run_lines(), "navigate http://") == 1; }));
  const std::vector<std::string> second_run = second_run_lines();
  EXPECT_EQ(count_lines_starting(second_run, "folder held by a browser process still ending"), 0u);
  EXPECT_TRUE(has_line(second_run, "attempt 1 succeeds"));
  close_and_expect_exit(second, 0);
}

TEST_F(WindowsDesktop, ACrashedPageIsLoadedAgainOncePerLoad) {
  const Started run = launch_with_runtime();
  runtime_command("process-failed 1");
  EXPECT_TRUE(eventually([&] { return count("reload 1") == 1; }));
  // The page's renderer dies again on the reloaded page: the runtime's error page stays.
  runtime_command("process-failed 1");
  runtime_turn();
  EXPECT_EQ(count("reload 1"), 1u);
  // Another page is another load.
  const std::string next = navigated_.substr(std::string("navigate ").size()) + "next";
  runtime_command("navigate-by-user " + next);
  EXPECT_TRUE(eventually([&] { return navigation_outcome(next) == "goes on"; }));
  runtime_command("process-failed 1");
  EXPECT_TRUE(eventually([&] { return count("reload 1") == 2; }));
  close_and_expect_exit(run, 0);
  EXPECT_EQ(host_exit_code(host_exit_), "0");
}

// A video the page puts in full screen fills the monitor, frameless, as in a browser; it comes back to the
// window as it was when the video leaves full screen, maximised or not. A browser that comes back after a
// crash has nothing in full screen.
class WindowsDesktopFullScreen : public WindowsDesktop, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowsDesktopFullScreen, AVideoFillsTheMonitorAndComesBack) {
  const bool maximized = GetParam();
  const Started run = launch_with_runtime();
  ASSERT_EQ(wintool({"move", "40", "30"}).code, 0);
  std::map<std::string, std::string> windowed;
  ASSERT_TRUE(eventually([&] { return (windowed = window_facts())["frame"].rfind("40 30 ", 0) == 0; }));
  if (maximized) {
    ASSERT_EQ(wintool({"maximize"}).code, 0);
    ASSERT_TRUE(eventually([&] {
      windowed = window_facts();
      return windowed["maximized"] == "1" && windowed["frame"].rfind("40 30 ", 0) != 0;
    })) << windowed["frame"];
  }
  const auto full = [&](const std::map<std::string, std::string>& facts) {
    if (facts.empty()) return false;
    std::istringstream monitor(facts.at("monitor"));
    long left = 0, top = 0, right = 0, bottom = 0;
    monitor >> left >> top >> right >> bottom;
    return facts.at("frame") == facts.at("monitor") && facts.at("overlapped") == "window 0" &&
           facts.at("browser") ==
               "0 0 " + std::to_string(right - left) + " " + std::to_string(bottom - top) + " visible 1";
  };
  std::map<std::string, std::string> facts;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "full screen" : "full screen again, then the browser crashes");
    runtime_command("full-screen 1");
    EXPECT_TRUE(eventually([&] { return full(facts = window_facts()); })) << facts["frame"];
    if (round == 0) {
      runtime_command("full-screen 0");
    } else {
      runtime_command("process-failed 0");
      EXPECT_TRUE(eventually([&] { return count(navigated_) == 2; }));
    }
    EXPECT_TRUE(eventually([&] {
      facts = window_facts();
      return facts["frame"] == windowed["frame"] && facts["overlapped"] == "window 1" &&
             facts["browser"] == windowed["browser"] && facts["maximized"] == windowed["maximized"];
    })) << facts["frame"]
        << " / " << facts["browser"] << " / maximized " << facts["maximized"] << " wanted "
        << windowed["frame"] << " max " << windowed["maximized"];
  }
  close_and_expect_exit(run, 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsDesktopFullScreen, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Maximized" : "Windowed";
                         });

// A question for the user waits until the runtime's handler has returned: while it is on screen, the
// runtime's other callbacks still come (here a crashed page is loaded again).
TEST_F(WindowsDesktop, TheRuntimeGoesOnWhileAQuestionIsOnScreen) {
  const Started run = launch_with_runtime();
  runtime_command("navigate-by-user lumenfold-test://open/this");
  EXPECT_NE(wait_for_message(20000).find("lumenfold-test://open/this"), std::string::npos);
  EXPECT_EQ(navigation_outcome("lumenfold-test://open/this"), "cancelled");
  write_file(dir_ / "runtime-command.txt", "process-failed 1\n");
  EXPECT_TRUE(eventually([&] { return count("reload 1") == 1; })) << "the runtime waited for the question";
  EXPECT_EQ(wintool({"message"}).code, 0) << "the question is gone";
  EXPECT_EQ(lines_of(wintool({"click-cancel"}).output), std::vector<std::string>{"default cancel"});
  close_and_expect_exit(run, 0);
}

TEST_F(WindowsDesktop, ACrashedBrowserComesBackOnceAndTheSecondCrashEndsTheRun) {
  const Started run = launch_with_runtime();
  runtime_command("process-failed 0");
  // A new environment with the same options and folder, a new browser in the same window, the same page.
  EXPECT_TRUE(eventually([&] { return count(navigated_) == 2; }));
  const std::vector<std::string> log = runtime_log(dir_);
  EXPECT_EQ(count_lines_starting(log, "attempt ") / 2, 2u);
  EXPECT_TRUE(has_line(log, "close 1"));
  EXPECT_EQ(launcher_window_facts()["browser"], "0 0 1280 800 visible 1");
  std::vector<std::string> folders;
  for (const std::string& line : log)
    if (line.rfind("user data folder ", 0) == 0) folders.push_back(line);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], folders[1]);
  EXPECT_EQ(count("arguments \"--autoplay-policy=no-user-gesture-required\" 86 bytes 0x00000000"), 2u);

  runtime_command("process-failed 0");
  EXPECT_EQ(dismiss_message(run, kWindowsMessages.browser_missing, 30000), 1);
  EXPECT_EQ(host_exit_code(host_exit_), "0");
  EXPECT_TRUE(x11_.windows_titled(lumenfold::kProductName).empty());
}

// The user closes the window while the crashed browser is being created again: the creation ends (E_ABORT
// from inside the window's end) and the run ends as any close does, with no message.
TEST_F(WindowsDesktop, ACloseWhileTheBrowserComesBackIsANormalClose) {
  runtime_behaviour({"controller-delay 3000"});
  const Started run = launch_with_runtime();
  runtime_command("process-failed 0");
  EXPECT_TRUE(eventually(
      [&] { return count_lines_starting(runtime_log(dir_), "controller for a top-level window") == 2; }));
  close_and_expect_exit(run, 0);
  EXPECT_TRUE(has_line(runtime_log(dir_), "controller creation aborted: its window is being destroyed"));
  EXPECT_TRUE(x11_.windows_titled(lumenfold::kProductName).empty());
  EXPECT_EQ(host_exit_code(host_exit_), "0");
}

// Wine's relay trace of the DPI calls and the message box. Wine keeps its own per-monitor awareness and
// refuses both per-monitor declarations, so the trace shows the launcher going down to the oldest form.
TEST_F(WindowsDesktop, DpiAwarenessIsDeclaredBeforeTheFirstMessage) {
  const std::string traced =
      "user32.SetProcessDpiAwarenessContext;shcore.SetProcessDpiAwareness;user32.SetProcessDPIAware;"
      "user32.MessageBoxW;user32.CreateWindowExW";
  const std::vector<std::string> trace = relay_trace_of_a_failed_start(traced);

  // Calls of the functions named, in order ("0024:Call user32.MessageBoxW(...)"); the trace also shows DLL
  // entry points and TLS callbacks, which are not calls of the launcher's.
  std::vector<std::string> calls;
  for (const std::string& line : trace)
    if (const std::optional<RelayCall> call = relay_call(line))
      calls.push_back(call->dll + "." + call->function);
  ASSERT_FALSE(calls.empty()) << testing::PrintToString(trace);
  EXPECT_EQ(calls.front(), "user32.SetProcessDpiAwarenessContext");
  const auto message = std::find(calls.begin(), calls.end(), "user32.MessageBoxW");
  ASSERT_NE(message, calls.end());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), message),
            (std::vector<std::string>{"user32.SetProcessDpiAwarenessContext", "shcore.SetProcessDpiAwareness",
                                      "user32.SetProcessDPIAware"}));
}

}  // namespace
