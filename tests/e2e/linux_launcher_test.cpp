// The real Linux launcher, in a real window on a private X server, with real hosts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "linux_fixture.h"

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
  // The browser's profile lives in the user's XDG data folder under the executable's name: the page's
  // storage is there, written by the engine.
  EXPECT_NE(status.find("\"visits\": \"1\""), std::string::npos) << status;
  EXPECT_TRUE(fs::is_directory(temp_.path() / "home/data/lumenfold/localstorage"))
      << testing::PrintToString(tree_of(temp_.path() / "home/data"));
}

// No blank window: the window comes on screen with the demo's dark page in it, or very soon after (the X
// server and GTK take a few frames to draw a window that was just mapped), titled and at its size as always,
// where the launcher used to show an empty window for a second or more. The user's first run ever is not the
// one looked at: the media framework then builds its plugin registry, which can hold the page's first frame
// past the launcher's wait. A page that has not painted a second after the window was asked for gets the
// window anyway, which a machine busy with other tests can make happen: a window that comes long before its
// page three runs in a row is the fault looked for. How long a window shows no page is measured by the bench.
TEST_F(LinuxLauncher, TheWindowComesOnScreenWithItsPageAlreadyPainted) {
  install_demo(dir_);
  {
    const Started first = launch();
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(window.id, 0u) << read_text(first.output);
    EXPECT_EQ(close_window(first, window), 0) << read_text(first.output);
  }
  constexpr auto kSoon = std::chrono::milliseconds(500);
  std::vector<long long> blank_ms;
  while (blank_ms.size() < 3 && (blank_ms.empty() || blank_ms.back() > kSoon.count())) {
    const Started run = launch();
    WindowInfo window;
    const auto started = std::chrono::steady_clock::now();
    while (!window.id && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
      window = x11_.topmost_window(320, 240);
      if (!window.id) usleep(5000);
    }
    ASSERT_NE(window.id, 0u) << read_text(run.output);
    const auto seen = std::chrono::steady_clock::now();
    while (x11_.share_of_colour(window, 0x14213d, 4) < 0.5 &&
           std::chrono::steady_clock::now() - seen < std::chrono::seconds(10))
      usleep(5000);
    blank_ms.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - seen)
            .count());
    const std::vector<WindowInfo> titled = x11_.windows_titled(lumenfold::kProductName);
    ASSERT_EQ(titled.size(), 1u);
    EXPECT_EQ(titled[0].id, window.id);
    EXPECT_EQ(titled[0].width, 1280);
    EXPECT_EQ(titled[0].height, 800);
    EXPECT_EQ(close_window(run, window), 0) << read_text(run.output);
  }
  EXPECT_LE(blank_ms.back(), kSoon.count())
      << "the window came on screen long before its page, in every run (ms): "
      << testing::PrintToString(blank_ms);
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

TEST_F(LinuxLauncher, AHostThatNeverGetsReadyIsStoppedOnceTheDialogIsDismissed) {
  write_script(dir_ / "python/bin/python3", "#!/bin/sh\nexec sleep 600\n");
  const auto started = std::chrono::steady_clock::now();
  const Started run = launch();
  std::vector<pid_t> hosts;
  ASSERT_TRUE(eventually([&] { return (hosts = children_running(run.pid, "sleep")).size() == 1; }));

  const WindowInfo dialog = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(dialog.id, 0u) << read_text(run.output);
  // Eighty attempts, each followed by a 100 ms pause, come before the message.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(7900));
  EXPECT_TRUE(running(hosts[0]));
  testing_support::sleep_ms(300);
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

class NoDisplay : public LinuxLauncher, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(NoDisplay, TheMessageGoesToStandardError) {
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
    Messages, NoDisplay,
    ::testing::Values(NoDisplayCase{"HostReadyButNoWindow", true, lumenfold::kNoDisplayMessage},
                      NoDisplayCase{"NoInterpreter", false, lumenfold::kLinuxMessages.interpreter_missing}),
    [](const ::testing::TestParamInfo<NoDisplayCase>& info) { return info.param.name; });

}  // namespace

namespace {

using namespace e2e;

// A screen smaller than 1280 x 800: the window takes the whole work area instead of reaching past its edges.
class LinuxSmallScreen : public LinuxLauncher {
 protected:
  static void SetUpTestSuite() {
    become_subreaper();
    xvfb_ = new Xvfb("1024x600x24");
  }
};

TEST_F(LinuxSmallScreen, TheWindowTakesTheLargestSizeThatFits) {
  OpenRun open = open_demo();
  ASSERT_NE(open.window.id, 0u);
  EXPECT_EQ(open.window.width, 1024);
  EXPECT_EQ(open.window.height, 600);
  EXPECT_EQ(close_window(open.run, open.window), 0) << read_text(open.run.output);
  EXPECT_TRUE(ended(open.host));
}

}  // namespace
