// The real Linux launcher, in a real window on a private X server, with real hosts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "linux_fixture.h"
#include "paths.h"

namespace {

using namespace e2e;

TEST_F(LinuxLauncher, StartsTheDemoShowsItsPagePlayingAndStopsItOnClose) {
  install_demo(dir_);
  std::vector<std::string> expected_files = tree_of(dir_);
  expected_files.push_back("launcher.last-port");
  expected_files.push_back("lumenfold");
  std::sort(expected_files.begin(), expected_files.end());

  const Started run = launch();
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 800);

  const std::vector<pid_t> hosts = children_running(run.pid, "launcher_host.py");
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(command_line_of(hosts[0]), (dir_ / "python/bin/python3").string() + " " +
                                           (dir_ / "scripts/launcher_host.py").string() + " --no-browser ");
  const int port = port_in(dir_);
  std::string status;
  EXPECT_TRUE(eventually(
      [&] {
        status = http_get(port, "/status");
        return status.find("\"playback\": \"playing\"") != std::string::npos;
      },
      20000))
      << status;

  EXPECT_EQ(close_window(run, window), 0) << read_text(run.output);
  EXPECT_TRUE(ended(hosts[0]));
  EXPECT_TRUE(x11_.windows_titled(lumenfold::kProductName).empty());
  // The launcher wrote nothing: all that is new in the install directory is the host's note of its port (the
  // host took its port file away when it was asked to stop).
  EXPECT_EQ(tree_of(dir_), expected_files);
  // The browser's profile lives in the user's XDG data folder under the executable's name, in the app's own
  // folder there: the page's storage is there, written by the engine.
  EXPECT_NE(status.find("\"visits\": \"1\""), std::string::npos) << status;
  const fs::path profile = lumenfold::app_profile_folder(temp_.path() / "home/data/lumenfold", dir_.native());
  EXPECT_TRUE(fs::is_directory(profile / "localstorage"))
      << testing::PrintToString(tree_of(temp_.path() / "home/data"));
}

// Closed and started again at once, the demo takes its port again, though the last run's connections still
// hold it in TIME_WAIT: the page keeps its origin, and with it its storage (the visits it counts).
TEST_F(LinuxLauncher, TheDemoKeepsItsPortAndItsStorageAcrossAQuickRestart) {
  install_demo(dir_);
  int first_port = 0;
  for (const char* visits : {"\"visits\": \"1\"", "\"visits\": \"2\""}) {
    const Started run = launch();
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(window.id, 0u) << read_text(run.output);
    const int port = port_in(dir_);
    if (first_port == 0) first_port = port;
    EXPECT_EQ(port, first_port);
    std::string status;
    EXPECT_TRUE(eventually(
        [&] {
          status = http_get(port, "/status");
          return status.find(visits) != std::string::npos;
        },
        20000))
        << status;
    EXPECT_EQ(close_window(run, window), 0) << read_text(run.output);
  }
}

// The window waits off screen for its page's first frame (at most a second), then comes on screen as the one
// launcher window, titled and at its size, with its page in it. How long a window shows no page is a time,
// measured by the bench beside the other programs: on a machine busy with other tests the page can take more
// than the second, and the window rightly comes without it.
TEST_F(LinuxLauncher, TheWindowComesOnScreenWithItsPage) {
  install_demo(dir_);
  const Started run = launch();
  WindowInfo window;
  ASSERT_TRUE(eventually([&] { return (window = x11_.topmost_window(320, 240)).id != 0; }, 30000))
      << read_text(run.output);
  EXPECT_TRUE(eventually([&] { return x11_.share_of_colour(window, 0x14213d, 4) >= 0.5; }, 10000))
      << "the page never showed in the window on screen";
  const std::vector<WindowInfo> titled = x11_.windows_titled(lumenfold::kProductName);
  ASSERT_EQ(titled.size(), 1u);
  EXPECT_EQ(titled[0].id, window.id);
  EXPECT_EQ(titled[0].width, 1280);
  EXPECT_EQ(titled[0].height, 800);
  EXPECT_EQ(close_window(run, window), 0) << read_text(run.output);
}

// The window's first frame on screen is its own: the X server fills the window with what the launcher drew
// while it waited off screen, before the launcher draws anything on screen (the test stops it as the window
// maps), so what lay behind the window never shows through it.
TEST_F(LinuxLauncher, TheWindowMapsWithWhatItDrewOffScreen) {
  install_demo(dir_);
  constexpr unsigned long kBehind = 0xFF00FF;
  x11_.cover_screen(kBehind);
  x11_.watch_maps();
  const Started run = launch();
  const WindowInfo window = x11_.next_map(320, 240, 30000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  kill(run.pid, SIGSTOP);
  const double shows_behind = x11_.share_of_colour(window, kBehind, 4);
  kill(run.pid, SIGCONT);
  EXPECT_LT(shows_behind, 0.01) << "the window mapped empty";
  EXPECT_EQ(close_window(run, window), 0) << read_text(run.output);
}

// The demo host takes its previous port again, so the page keeps its origin and what it stored.
TEST_F(LinuxLauncher, TheDemoKeepsItsOriginAndItsStorageFromRunToRun) {
  install_demo(dir_);
  int first_port = 0;
  for (const char* visits : {"1", "2"}) {
    SCOPED_TRACE(std::string("visit ") + visits);
    const Started run = launch();
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(window.id, 0u) << read_text(run.output);
    const int port = port_in(dir_);
    if (!first_port) first_port = port;
    EXPECT_EQ(port, first_port);
    std::string status;
    EXPECT_TRUE(eventually([&] {
      status = http_get(port, "/status");
      return status.find("\"visits\": \"") != std::string::npos &&
             status.find("\"visits\": \"\"") == std::string::npos;
    }));
    EXPECT_NE(status.find(std::string("\"visits\": \"") + visits + "\""), std::string::npos) << status;
    EXPECT_EQ(close_window(run, window), 0);
    EXPECT_FALSE(fs::exists(dir_ / "launcher.port"));
  }
}

TEST_F(LinuxLauncher, AServiceAlreadyServingIsShownAndStillAnswersAfterwards) {
  install_demo(dir_);
  const pid_t served = start(dir_ / "python/bin/python3", {}, temp_.path() / "service.txt",
                             {(dir_ / "scripts/launcher_host.py").string(), "--no-browser"})
                           .pid;
  ASSERT_TRUE(eventually([&] { return port_in(dir_) > 0 && !http_get(port_in(dir_), "/").empty(); }));
  const int port = port_in(dir_);

  const Started run = launch();
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  EXPECT_TRUE(children_running(run.pid, "launcher_host.py").empty());
  EXPECT_EQ(close_window(run, window), 0);
  EXPECT_NE(http_get(port, "/").find("Lumenfold demo"), std::string::npos);
  EXPECT_TRUE(running(served));
  kill(served, SIGKILL);
  waitpid(served, nullptr, 0);
}

TEST_F(LinuxLauncher, NoInterpreterShowsTheDialogThatReturnDismisses) {
  write_file(dir_ / "scripts/launcher_host.py", "");
  const Started run = launch();
  EXPECT_EQ(dismiss_dialog(run, 20000), 1);
}

// A host that stays alive and never listens: the starting window after the usual attempts, then, at the
// bound of a slow start, the message; the host is stopped only once it is dismissed.
TEST_F(LinuxLauncher, AHostThatNeverGetsReadyIsStoppedOnceTheDialogIsDismissed) {
  write_script(dir_ / "python/bin/python3", "#!/bin/sh\nexec sleep 600\n");
  const Started run = launch();
  std::vector<pid_t> hosts;
  ASSERT_TRUE(eventually([&] { return (hosts = children_running(run.pid, "sleep")).size() == 1; }));

  const WindowInfo starting = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(starting.id, 0u) << read_text(run.output);
  EXPECT_LT(starting.width, 600) << "the starting window is a small one of its own";
  ASSERT_TRUE(x11_.wait_until_gone(starting.id, 90000));
  const WindowInfo dialog = x11_.wait_for_window(lumenfold::kProductName, 10000);
  ASSERT_NE(dialog.id, 0u) << read_text(run.output);
  EXPECT_TRUE(running(hosts[0]));
  // A host stopped when the message came would be gone by now: the stop's SIGTERM ends sleep at once. The
  // short grace covers a stop made just as the message mapped.
  testing_support::sleep_ms(100);
  EXPECT_TRUE(running(hosts[0])) << "the host was stopped while the message was on screen";

  x11_.press_return(dialog.id);
  EXPECT_EQ(wait_exit(run.pid, 10000), 1);
  EXPECT_TRUE(ended(hosts[0]));
}

struct NoDisplayCase {
  const char* name;
  bool interpreter;
  const char* message;
};
void PrintTo(const NoDisplayCase& value, std::ostream* out) {
  *out << value.name;
}

class LinuxLauncherNoDisplay : public LinuxLauncher, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(LinuxLauncherNoDisplay, TheMessageGoesToStandardError) {
  if (GetParam().interpreter)
    install_demo(dir_);
  else
    write_file(dir_ / "scripts/launcher_host.py", "");
  const Started run = launch(false);
  EXPECT_EQ(wait_exit(run.pid, 20000), 1);
  EXPECT_NE(read_text(run.output).find(std::string(GetParam().message) + "\n"), std::string::npos)
      << read_text(run.output);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LinuxLauncherNoDisplay,
    ::testing::Values(NoDisplayCase{"HostReadyButNoWindow", true, lumenfold::kNoDisplayMessage},
                      NoDisplayCase{"NoInterpreter", false, lumenfold::kLinuxMessages.interpreter_missing}),
    [](const ::testing::TestParamInfo<NoDisplayCase>& info) { return info.param.name; });

}  // namespace

namespace {

using namespace e2e;

// A screen smaller than 1280 x 800: the window takes the whole work area instead of reaching past its edges.
class LinuxLauncherSmallScreen : public LinuxLauncher {
 protected:
  static void SetUpTestSuite() {
    become_subreaper();
    xvfb_ = new Xvfb("1024x600x24");
  }
};

TEST_F(LinuxLauncherSmallScreen, TheWindowTakesTheLargestSizeThatFits) {
  OpenRun open = open_demo();
  ASSERT_NE(open.window.id, 0u);
  EXPECT_EQ(open.window.width, 1024);
  EXPECT_EQ(open.window.height, 600);
  EXPECT_EQ(close_window(open.run, open.window), 0) << read_text(open.run.output);
  EXPECT_TRUE(ended(open.host));
}

}  // namespace
