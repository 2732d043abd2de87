// The real Lumenfold.exe under Wine on a private X server, with the stand-in host and test runtime.
#include <algorithm>
#include <chrono>

#include "discovery.h"
#include "launch.h"
#include "os.h"
#include "windows_fixture.h"

namespace {

using namespace e2e;
using lumenfold::kHostNoticeTexts;
using lumenfold::kWindowsMessages;

TEST_F(WindowsLauncher, AServingServiceWithoutRuntimeGetsTheBrowserMessageAndKeepsRunning) {
  const int service = serve_from_windows();
  write_file(dir_ / "launcher.port", std::to_string(service) + "\r\n");
  const Started run = launch();
  EXPECT_EQ(dismiss_message(run, kWindowsMessages.browser_missing, 30000), 1) << read_text(run.output);
  EXPECT_TRUE(lumenfold::port_open(service));
  EXPECT_FALSE(fs::exists(dir_ / "host-command.txt"));
}

// A listener whose owner cannot be told (under Wine, a Linux program's belongs to no Windows process) is no
// host: the launcher starts its own and goes on with that one's port.
TEST_F(WindowsLauncher, AListenerOfNoKnownOwnerIsNoHostTheLauncherStartsItsOwn) {
  testing_support::Listener unknown;
  write_file(dir_ / "launcher.port", std::to_string(unknown.port()) + "\r\n");
  install_fake_host("ready");
  const Started run = launch();
  const fs::path host_exit = watch_host();
  EXPECT_EQ(dismiss_message(run, kWindowsMessages.browser_missing, 30000), 1) << read_text(run.output);
  EXPECT_NE(std::atoi(read_text(dir_ / "launcher.port").c_str()), unknown.port());
  EXPECT_EQ(host_exit_code(host_exit), "0");
  // The launcher's probe was all it got.
  EXPECT_EQ(unknown.accept_and_read(), "");
}

TEST_F(WindowsLauncher, NoInterpreterGetsItsMessage) {
  write_file(dir_ / "scripts/launcher_host.py", "ready\n");
  const Started run = launch();
  EXPECT_EQ(dismiss_message(run, kWindowsMessages.interpreter_missing, 30000), 1);
}

// A host that stays alive and never listens: after the usual attempts the starting window, and at the bound
// of a slow start the message. The browser made meanwhile goes before it: no browser is left behind it.
TEST_F(WindowsLauncher, AHostThatNeverGetsReadyIsTerminatedWithCode1AfterTheMessage) {
  install_fake_host("wait");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  const Started run = launch();
  const fs::path host_exit = watch_host();
  EXPECT_EQ(lines_of(read_text(dir_ / "host-command.txt")).at(0), expected_host_command());
  EXPECT_EQ(lines_of(read_text(dir_ / "host-command.txt")).at(1), wine_path(dir_));

  EXPECT_TRUE(eventually([&] { return wintool({"starting"}).code == 0; }, 40000)) << seen_instead();
  const std::string message = wait_for_message(90000);
  EXPECT_EQ(lines_of(message).at(0), kWindowsMessages.host_not_started) << message;
  EXPECT_NE(wintool({"starting"}).code, 0) << "the starting window stayed behind the message";
  EXPECT_TRUE(has_line(runtime_log(dir_), "controller 1 made"));
  EXPECT_TRUE(has_line(runtime_log(dir_), "close 1")) << "a browser is left behind the message";
  // A host ended when the message came would have been told of by now: its watcher prints as it ends, and the
  // message takes Wine longer to put up. The short grace covers an end just as the message came.
  testing_support::sleep_ms(100);
  EXPECT_EQ(read_text(host_exit), "") << "the host ended while the message was on screen";

  press_return_on_message();
  EXPECT_EQ(wait_exit(run.pid, 20000), 1);
  EXPECT_EQ(host_exit_code(host_exit), "1");
}

// A first start that takes long (until the test has seen what it waits for): the starting window says so
// under the product's name, a second launch meanwhile brings it to the front, and the page's window takes its
// place once the host answers.
TEST_F(WindowsLauncher, ASlowStartIsWaitedForInSight) {
  install_fake_host("ready-when-told");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  const Started run = launch();
  Finished starting;
  ASSERT_TRUE(eventually([&] { return (starting = wintool({"starting"})).code == 0; }, 40000))
      << seen_instead();
  const std::vector<std::string> texts = lines_of(starting.output);
  EXPECT_TRUE(std::find(texts.begin(), texts.end(), lumenfold::kProductName) != texts.end())
      << starting.output;
  EXPECT_TRUE(std::find(texts.begin(), texts.end(), lumenfold::kStartingText) != texts.end())
      << starting.output;
  EXPECT_EQ(wait_for_message(500), "") << "a message came while the host was starting";
  // The user starts the app again: it hands over to this run, whose starting window stays the one. (That it
  // then comes to the front only a desktop with other windows in front of it can show.)
  const Started again =
      start("/usr/bin/wine", environment(), temp_.path() / "again.txt", {(dir_ / "Lumenfold.exe").string()});
  EXPECT_EQ(wait_exit(again.pid, 30000), 0) << read_text(again.output);
  EXPECT_EQ(wintool({"starting"}).code, 0) << "the starting window went";

  write_file(dir_ / "go-now.txt", "");
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "launcher.port"); }, 30000));
  const std::string navigated =
      "navigate " + lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str()));
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), navigated); }, 20000)) << navigated;
  EXPECT_TRUE(eventually([&] { return wintool({"starting"}).code != 0; }, 10000))
      << "the starting window stayed";
  expect_full_size_window();
  EXPECT_EQ(wintool({"close"}).code, 0);
  EXPECT_EQ(wait_exit(run.pid, 20000), 0) << read_text(run.output);
}

// Closing the starting window is the user's end of the start: no message, the host ended, exit 0.
TEST_F(WindowsLauncher, ClosingTheStartingWindowCancelsTheStart) {
  install_fake_host("wait");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  const Started run = launch();
  const fs::path host_exit = watch_host();
  ASSERT_TRUE(eventually([&] { return wintool({"starting"}).code == 0; }, 40000)) << seen_instead();
  EXPECT_EQ(wintool({"close-starting"}).code, 0);
  EXPECT_EQ(wait_exit(run.pid, 20000), 0) << read_text(run.output) << seen_instead();
  EXPECT_EQ(host_exit_code(host_exit), "1");
}

// The launcher makes its browser while it waits for its host: a host that loads for 6 s finds the browser
// made when it writes its port, where a launcher that made it only once the host answered had not even begun.
// The browser takes 0.7 s to make; the rest is room for Wine's own start on a loaded machine.
TEST_F(WindowsLauncher, TheBrowserIsMadeWhileTheHostStarts) {
  install_fake_host("ready-after 6000");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  runtime_behaviour({"environment-delay 300", "controller-delay 400"});
  const Started run = launch();
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "launcher.port"); }, 30000)) << read_text(run.output);
  EXPECT_TRUE(has_line(runtime_log(dir_), "controller 1 made")) << "the browser was not made meanwhile";
  const std::string navigated =
      "navigate " + lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str()));
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), navigated); }, 20000)) << navigated;
  expect_full_size_window();
  // One browser: the prepared one is the one shown.
  EXPECT_EQ(count_lines_starting(runtime_log(dir_), "controller for "), 1u);
  close_and_expect_exit(run, 0);
}

// The browser made while the host starts may lose its process before the window takes it: the window hears
// of it all the same, and shows the page in a browser made again.
TEST_F(WindowsLauncher, ABrowserWhoseProcessEndsWhileTheHostStartsIsMadeAgain) {
  install_fake_host("ready-after 6000");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  const Started run = launch();
  ASSERT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "controller 1 made"); }, 30000))
      << read_text(run.output);
  runtime_command("process-failed 0");
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "launcher.port"); }, 30000)) << read_text(run.output);
  const std::string page = lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str()));
  EXPECT_TRUE(eventually([&] { return window_facts()["page"] == page; }, 20000))
      << read_text(dir_ / "webview2-log.txt");
  EXPECT_EQ(count_lines_starting(runtime_log(dir_), "controller for "), 2u);
  // The crash came before the window took the browser and sent it to the page.
  const std::vector<std::string> log = runtime_log(dir_);
  const auto crash = std::find(log.begin(), log.end(), "command process-failed 0");
  const auto first_navigation = std::find_if(
      log.begin(), log.end(), [](const std::string& line) { return line.rfind("navigate ", 0) == 0; });
  EXPECT_LT(crash, first_navigation);
  close_and_expect_exit(run, 0);
}

TEST_F(WindowsLauncher, AReadyHostWithoutRuntimeIsTerminatedWithCode0AfterTheBrowserMessage) {
  install_fake_host("ready");
  const Started run = launch();
  const fs::path host_exit = watch_host();
  const std::string message = wait_for_message(30000);
  EXPECT_EQ(lines_of(message).at(0), kWindowsMessages.browser_missing) << message;
  EXPECT_EQ(read_text(host_exit), "");
  press_return_on_message();
  EXPECT_EQ(wait_exit(run.pid, 20000), 1);
  EXPECT_EQ(host_exit_code(host_exit), "0");
}

TEST_F(WindowsLauncher, AnInstallPathLongerThan260UnitsStillFindsItsPortFile) {
  fs::path deep = temp_.path();
  while (wine_path(deep).size() <= 300) deep /= "a folder of the install path";
  dir_ = deep / "Lumenfold";
  fs::create_directories(dir_);
  ASSERT_GT(wine_path(dir_ / "Lumenfold.exe").size(), 260u);
  // Wine cannot create a process from a path this long, so the host here is one that already serves: the
  // launcher reaches its window step only if it read the port file in its whole, uncut directory.
  write_file(dir_ / "launcher.port", std::to_string(serve_from_windows()));
  install_fake_host("ready");
  const Started run = launch();
  EXPECT_EQ(dismiss_message(run, kWindowsMessages.browser_missing, 30000), 1);
  EXPECT_FALSE(fs::exists(dir_ / "host-command.txt"));
}

const char kRuntimeKey[] =
    "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Every attempt asked for the options and got the launcher's constants.
void expect_options_seen(const std::vector<std::string>& log, size_t attempts) {
  const std::pair<const char*, const char*> expected[] = {
      {"browser folder ", "browser folder (null)"},
      {"arguments ", "arguments \"--autoplay-policy=no-user-gesture-required\" 86 bytes 0x00000000"},
      {"language ", "language \"\" 2 bytes 0x00000000"},
      {"version ", "version \"131.0.2903.40\" 28 bytes 0x00000000"},
      {"single sign-on ", "single sign-on 0"},
      {"options2 ", "options2 0x80004002 null"},
      {"options references after query ", "options references after query 2"},
  };
  for (const auto& [start, line] : expected) {
    EXPECT_EQ(count_lines_starting(log, start), attempts) << start;
    EXPECT_EQ(count_lines_starting(log, line), attempts) << line;
  }
  std::vector<std::string> folders;
  for (const std::string& line : log)
    if (line.rfind("user data folder ", 0) == 0) folders.push_back(line);
  ASSERT_EQ(folders.size(), attempts);
  // The app's own profile: a folder named by the install's 16 digits inside the launcher's.
  const std::string launchers = "\\AppData\\Roaming\\Lumenfold.exe\\";
  for (const std::string& folder : folders) {
    EXPECT_EQ(folder, folders.front());
    const size_t at = folder.find(launchers);
    ASSERT_NE(at, std::string::npos) << folder;
    const std::string digits = folder.substr(at + launchers.size());
    EXPECT_EQ(digits.size(), 16u) << folder;
    EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << folder;
  }
}

// The stand-in runtime's line for the first load that ended.
std::string first_completed(const std::vector<std::string>& log) {
  for (const std::string& line : log)
    if (line.rfind("completed navigation ", 0) == 0) return line;
  return std::string();
}

// A page that takes long to load still gets its window, at its size and with the focus, after about a
// second: the user sees what it has so far.
TEST_F(WindowsLauncher, APageThatTakesLongToLoadStillGetsItsWindow) {
  install_fake_host("ready");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  runtime_behaviour({"load-delay 10000"});
  const Started run = launch();
  std::map<std::string, std::string> facts = launcher_window_facts();
  EXPECT_EQ(facts["client"], "1280 800");
  EXPECT_TRUE(eventually([&] { return (facts = window_facts())["focus"] == "inside 1"; }, 5000))
      << facts["focus"];
  EXPECT_EQ(first_completed(runtime_log(dir_)), "") << "the page had loaded already";
  EXPECT_TRUE(eventually([&] { return first_completed(runtime_log(dir_)) != ""; }, 30000));
  EXPECT_EQ(first_completed(runtime_log(dir_)), "completed navigation 1 while the window is shown");
  close_and_expect_exit(run, 0);
}

struct WindowCase {
  const char* name;
  bool through_loader;  // else the installed runtime from the registry
  int dpi;
};
void PrintTo(const WindowCase& value, std::ostream* out) {
  *out << value.name;
}

class WindowsLauncherWebView2Window : public WindowsLauncher,
                                      public ::testing::WithParamInterface<WindowCase> {
 protected:
  void TearDown() override {
    reg({"delete", kRuntimeKey, "/reg:32", "/f"});
    reg({"delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"});
    WindowsLauncher::TearDown();
  }
};

TEST_P(WindowsLauncherWebView2Window, ShowsTheBrowserAtItsSizeAndStopsTheHostOnClose) {
  install_fake_host("ready");
  fs::path runtime_folder = dir_;
  if (GetParam().through_loader) {
    fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  } else {
    const fs::path version_folder = temp_.path() / "EdgeWebView/Application/131.0.2903.40";
    runtime_folder = version_folder / "EBWebView/x64";
    fs::create_directories(runtime_folder);
    fs::copy_file(windows_build() / "tests/fake_engine.dll", runtime_folder / "EmbeddedBrowserWebView.dll");
    ASSERT_EQ(reg({"add", kRuntimeKey, "/v", "EBWebView", "/t", "REG_SZ", "/d", wine_path(version_folder),
                   "/reg:32", "/f"}),
              0);
  }
  if (GetParam().dpi != 96) {
    ASSERT_EQ(reg({"add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                   std::to_string(GetParam().dpi), "/f"}),
              0);
  }

  const Started run = launch();
  const fs::path host_exit = watch_host();
  std::map<std::string, std::string> facts = launcher_window_facts();
  const int width = 1280 * GetParam().dpi / 96, height = 800 * GetParam().dpi / 96;
  EXPECT_EQ(facts["client"], std::to_string(width) + " " + std::to_string(height));
  EXPECT_EQ(facts["overlapped"], "window 1");
  // The frame does not paint over its browser.
  EXPECT_EQ(facts["clips"], "children 1");
  // The first sizing showed the window and gave it the focus, which Wine hands on through the X server.
  EXPECT_TRUE(eventually([&] { return (facts = window_facts())["focus"] == "inside 1"; }, 5000))
      << facts["focus"];
  // The browser is made visible once its window is on screen.
  const std::string browser = "0 0 " + std::to_string(width) + " " + std::to_string(height) + " visible 1";
  EXPECT_TRUE(eventually([&] { return (facts = window_facts())["browser"] == browser; }, 5000))
      << facts["browser"];

  const std::string navigated =
      "navigate " + lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str()));
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(runtime_folder), navigated); }));
  std::vector<std::string> log = runtime_log(runtime_folder);
  EXPECT_TRUE(has_line(log, GetParam().through_loader ? "entry WebView2Loader.dll"
                                                      : "entry EmbeddedBrowserWebView.dll check 1 type 0"));
  expect_options_seen(log, 1);
  EXPECT_TRUE(has_line(log, "devtools 0"));
  // The window came on screen once its page had loaded, not empty before it.
  EXPECT_TRUE(eventually([&] { return first_completed(runtime_log(runtime_folder)) != ""; }));
  EXPECT_EQ(first_completed(runtime_log(runtime_folder)),
            "completed navigation 1 while the window is hidden");

  // A resize by the user: the browser follows the client area.
  const std::string first_client = facts["client"];
  ASSERT_EQ(wintool({"resize", "900", "600"}).code, 0);
  std::string last_bounds;
  EXPECT_TRUE(eventually([&] {
    facts = window_facts();
    for (const std::string& line : runtime_log(runtime_folder))
      if (line.rfind("bounds ", 0) == 0) last_bounds = line;
    return facts["client"] != first_client && last_bounds == "bounds 0 0 " + facts["client"];
  })) << last_bounds
      << " for a client area of " << facts["client"];

  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 5000);
  ASSERT_NE(window.id, 0u);
  x11_.request_close(window.id);
  EXPECT_EQ(wait_exit(run.pid, 20000), 0) << read_text(run.output);
  EXPECT_EQ(host_exit_code(host_exit), "0");
  log = runtime_log(runtime_folder);
  EXPECT_TRUE(has_line(log, "close 1"));
  // The runtime's own reference was the last: the launcher gave its own back once creation finished.
  EXPECT_TRUE(has_line(log, "options references left when the environment ends 0"));
}

INSTANTIATE_TEST_SUITE_P(Runtimes, WindowsLauncherWebView2Window,
                         ::testing::Values(WindowCase{"LoaderAt96Dpi", true, 96},
                                           WindowCase{"InstalledRuntimeAt96Dpi", false, 96},
                                           WindowCase{"LoaderAt120Dpi", true, 120}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

struct RetryCase {
  const char* name;
  const char* failing;
  size_t attempts;
  bool window;
};
void PrintTo(const RetryCase& value, std::ostream* out) {
  *out << value.name;
}

class WindowsLauncherEnvironmentRetries : public WindowsLauncher,
                                          public ::testing::WithParamInterface<RetryCase> {};

TEST_P(WindowsLauncherEnvironmentRetries, EveryAttemptPassesTheSameOptionsAndFolder) {
  install_fake_host("ready");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  write_file(dir_ / "fail-environment.txt", std::string(GetParam().failing) + "\n");
  const Started run = launch();
  const fs::path host_exit = watch_host();
  if (GetParam().window) {
    expect_full_size_window();
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 5000);
    ASSERT_NE(window.id, 0u);
    x11_.request_close(window.id);
    EXPECT_EQ(wait_exit(run.pid, 20000), 0);
  } else {
    EXPECT_EQ(dismiss_message(run, kWindowsMessages.browser_missing, 30000), 1);
  }
  EXPECT_EQ(host_exit_code(host_exit), "0");
  const std::vector<std::string> log = runtime_log(dir_);
  EXPECT_EQ(count_lines_starting(log, "attempt ") / 2, GetParam().attempts);
  expect_options_seen(log, GetParam().attempts);
  EXPECT_EQ(has_line(log, "options references left when the environment ends 0"), GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(Failures, WindowsLauncherEnvironmentRetries,
                         ::testing::Values(RetryCase{"TwoFailuresThenSuccess", "2", 3, true},
                                           RetryCase{"AlwaysFailing", "always", 20, false},
                                           RetryCase{"InvalidStateIsNotRetried", "invalid-state", 1, false}),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

struct ControllerCase {
  const char* name;
  const char* failures;  // the stand-in's controller-failures: how many, with which code
  size_t attempts;       // environments created, each with one controller
  bool window;
};
void PrintTo(const ControllerCase& value, std::ostream* out) {
  *out << value.name;
}

class WindowsLauncherControllerRetries : public WindowsLauncher,
                                         public ::testing::WithParamInterface<ControllerCase> {};

// A failed browser creation is tried again from a new environment, after a pause, for about 5 s, except after
// ERROR_INVALID_STATE and E_ABORT; only then the message.
TEST_P(WindowsLauncherControllerRetries, EachAttemptStartsFromANewEnvironment) {
  install_fake_host("ready");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  runtime_behaviour({std::string("controller-failures ") + GetParam().failures});
  const Started run = launch();
  const fs::path host_exit = watch_host();
  if (GetParam().window) {
    expect_full_size_window();
    close_and_expect_exit(run, 0);
  } else {
    EXPECT_EQ(dismiss_message(run, kWindowsMessages.browser_missing, 40000), 1);
  }
  EXPECT_EQ(host_exit_code(host_exit), "0");
  const std::vector<std::string> log = runtime_log(dir_);
  EXPECT_EQ(count_lines_starting(log, "controller for a top-level window"), GetParam().attempts);
  size_t environments = 0;
  for (const std::string& line : log)
    if (line.rfind("attempt ", 0) == 0 && line.find(" succeeds") != std::string::npos) ++environments;
  EXPECT_EQ(environments, GetParam().attempts);
  expect_options_seen(log, GetParam().attempts);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WindowsLauncherControllerRetries,
    ::testing::Values(ControllerCase{"BusyOnceThenReady", "1 800700AA", 2, true},
                      ControllerCase{"FailingFourTimesThenReady", "4 80004005", 5, true},
                      ControllerCase{"AlwaysFailing", "99 80004005", 20, false},
                      ControllerCase{"InvalidStateIsNotRetried", "99 8007139F", 1, false},
                      ControllerCase{"AbortIsNotRetried", "99 80004004", 1, false}),
    [](const ::testing::TestParamInfo<ControllerCase>& info) { return info.param.name; });

struct FaultCase {
  const char* name;
  const char* host;       // what the stand-in host is told to do
  const char* port_file;  // what launcher.port holds before the run: nothing, "directory", or its content
  const char* message;    // the message that ends the run, or null when the window opens
  const char* host_exit;  // how the host ended
};
void PrintTo(const FaultCase& value, std::ostream* out) {
  *out << value.name;
}

class WindowsLauncherFaults : public WindowsLauncher, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WindowsLauncherFaults, EndAsAUserExpects) {
  install_fake_host(GetParam().host);
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  const std::string port_file = GetParam().port_file;
  if (port_file == "directory")
    fs::create_directory(dir_ / "launcher.port");
  else if (!port_file.empty())
    write_file(dir_ / "launcher.port", port_file);
  const Started run = launch();
  const fs::path host_exit = watch_host();
  if (GetParam().message) {
    // A host that stays alive without a port (it could not write one over a directory) is waited for as a
    // slow one, about a minute.
    EXPECT_EQ(dismiss_message(run, GetParam().message, 100000), 1);
  } else {
    expect_full_size_window();
    const std::string navigated =
        "navigate " + lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str()));
    EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), navigated); })) << navigated;
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 5000);
    ASSERT_NE(window.id, 0u);
    x11_.request_close(window.id);
    EXPECT_EQ(wait_exit(run.pid, 20000), 0);
  }
  EXPECT_EQ(host_exit_code(host_exit), GetParam().host_exit);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowsLauncherFaults,
    ::testing::Values(FaultCase{"HostExitsBeforeReady", "exit", "", kWindowsMessages.host_not_started, "3"},
                      FaultCase{"PortFileWrittenInTwoSteps", "two-step", "", nullptr, "0"},
                      FaultCase{"StalePortFirst", "ready", "1\r\n", nullptr, "0"},
                      FaultCase{"PortFileIsADirectory", "ready", "directory",
                                kWindowsMessages.host_not_started, "1"},
                      FaultCase{"VeryLongRunOfDigits", "ready",
                                "99999999999999999999999999999999999999999999999999", nullptr, "0"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A double double-click: the second launch hands over to the first, which shows the one window on the one
// host, and ends with 0 at once.
TEST_F(WindowsLauncher, ALaunchWhileAnotherRunsHandsOverToIt) {
  install_fake_host("ready");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  fs::copy_file(windows_build() / "Lumenfold.exe", dir_ / "Lumenfold.exe");
  const std::vector<std::string> command{(dir_ / "Lumenfold.exe").string()};
  const Started first = start("/usr/bin/wine", environment(), temp_.path() / "first.txt", command);
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 60000);
  ASSERT_NE(window.id, 0u) << read_text(first.output);
  const Started second = start("/usr/bin/wine", environment(), temp_.path() / "second.txt", command);
  EXPECT_EQ(wait_exit(second.pid, 30000), 0) << read_text(second.output);
  EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), 1u);
  EXPECT_EQ(lines_of(read_text(dir_ / "hosts-started.txt")).size(), 1u);
  const std::string navigated =
      "navigate " + lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str()));
  const std::vector<std::string> log = runtime_log(dir_);
  EXPECT_EQ(std::count(log.begin(), log.end(), navigated), 1);
  x11_.request_close(window.id);
  EXPECT_EQ(wait_exit(first.pid, 20000), 0);
}

// Another user's program in the session made the launcher's named objects first, open to everyone, and holds
// the mutexes: the launcher takes none of them for its own, so neither the start lock nor a launcher that
// seems to run keeps the app from starting; it shows its window and ends as usual.
TEST_F(WindowsLauncher, AnotherUsersObjectsOfTheLaunchersNamesNeitherStallNorSendItAway) {
  install_fake_host("ready");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  const Started squatter = start("/usr/bin/wine", environment(), temp_.path() / "squatter.txt",
                                 {wintool_program(), "squat-locks", wine_path(dir_)});
  ASSERT_TRUE(
      eventually([&] { return read_text(squatter.output).find("squatting") != std::string::npos; }, 20000))
      << read_text(squatter.output);
  const Started run = launch();
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  EXPECT_EQ(lines_of(read_text(dir_ / "hosts-started.txt")).size(), 1u);
  x11_.request_close(window.id);
  EXPECT_EQ(wait_exit(run.pid, 20000), 0);
  kill(squatter.pid, SIGKILL);
}

// Ended as Task Manager would end it, or by a crash: the host's job goes with the launcher, and with it the
// worker the host started.
TEST_F(WindowsLauncher, ALauncherThatIsKilledTakesItsHostAndItsWorkersWithIt) {
  install_fake_host("worker");
  write_file(dir_ / "scripts/launcher_host.py", "worker\n");
  const Started run = launch();
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "worker.txt"); }, 20000));
  // Each Windows process is a process of this machine, which ends with it: the host runs the interpreter on
  // its script, the worker runs it on a script of its own. A watcher of Wine's would have to have opened them
  // before the kill, which nothing outside it shows.
  const std::string interpreter = wine_path(dir_ / "python/pythonw.exe");
  const auto running_interpreter = [&](const std::string& on) {
    for (pid_t process : children_of(getpid())) {
      const std::string command = command_line_of(process);
      if (running(process) && command.find(interpreter) != std::string::npos &&
          command.find(on) != std::string::npos)
        return true;
    }
    return false;
  };
  EXPECT_TRUE(running_interpreter("launcher_host.py"));
  EXPECT_TRUE(running_interpreter("script.txt"));
  kill(run.pid, SIGKILL);
  wait_status(run.pid, 10000);
  EXPECT_TRUE(eventually([&] { return !running_interpreter("launcher_host.py"); }, 20000))
      << "the host outlived the launcher";
  EXPECT_TRUE(eventually([&] { return !running_interpreter("script.txt"); }, 20000))
      << "the worker outlived the launcher";
}

// The host ends while the window is open: the window asks whether to start it again; yes starts it, waits for
// it and shows its page, and the run then ends with 0.
TEST_F(WindowsLauncher, AHostThatEndsIsToldAndStartedAgainOnRequest) {
  install_fake_host("ready-then-exit");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  const Started run = launch();
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 60000);
  ASSERT_NE(window.id, 0u) << read_text(run.output);
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "launcher.port"); }, 20000));
  const int first_port = std::atoi(read_text(dir_ / "launcher.port").c_str());
  // The next start of the host stays, and takes a while to get ready.
  write_file(dir_ / "scripts/launcher_host.py", "ready-after 5000\n");
  write_file(dir_ / "stop-now.txt", "");
  const std::string message = wait_for_message(20000);
  EXPECT_EQ(lines_of(message).at(0), "The app stopped (exit code 5).") << message;
  fs::remove(dir_ / "stop-now.txt");
  press_return_on_message();
  EXPECT_TRUE(eventually([&] { return lines_of(read_text(dir_ / "hosts-started.txt")).size() == 2; }, 20000));
  // Meanwhile the window answers: it takes the size the user gives it before the host is ready.
  EXPECT_EQ(wintool({"resize", "1000", "700"}).code, 0);
  EXPECT_EQ(count_lines_starting(runtime_log(dir_), "navigate "), 1u)
      << "the window was frozen until the host was ready";
  EXPECT_NE(launcher_window_facts()["client"], "1280 800");
  EXPECT_TRUE(eventually(
      [&] {
        const int port = std::atoi(read_text(dir_ / "launcher.port").c_str());
        return port != first_port && has_line(runtime_log(dir_), "navigate " + lumenfold::page_url(port));
      },
      20000));
  x11_.request_close(window.id);
  EXPECT_EQ(wait_exit(run.pid, 20000), 0) << read_text(run.output);
}

// A host that starts a server of its own in its job and ends with 0 has handed over: the window stays quiet
// and a close ends with 0, ending the server with the job. Once the server ends, the window asks to start the
// app again.
TEST_F(WindowsLauncher, AHostThatHandsOverIsWatchedByWhatItServes) {
  install_fake_host("hand-over");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  for (const bool server_ends : {false, true}) {
    SCOPED_TRACE(server_ends ? "the server ends" : "the server serves");
    fs::remove(dir_ / "server.txt");
    fs::remove(dir_ / "stop-now.txt");
    const Started run = launch();
    ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "server.txt"); }, 30000)) << read_text(run.output);
    const fs::path server_exit = temp_.path() / "server-exit.txt";
    start("/usr/bin/wine", environment(), server_exit,
          {wintool_program(), "wait-exit", lines_of(read_text(dir_ / "server.txt")).at(0)});
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 60000);
    ASSERT_NE(window.id, 0u) << read_text(run.output);
    ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "launcher.port"); }, 20000));
    const std::string navigated =
        "navigate " + lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str()));
    EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), navigated); }, 20000)) << navigated;
    // Several ticks of the window, each of which would have told of the host's end.
    EXPECT_EQ(wait_for_message(2000), "") << "the hand-over was taken for a crash";
    if (server_ends) {
      write_file(dir_ / "stop-now.txt", "");
      const std::string message = wait_for_message(20000);
      EXPECT_EQ(lines_of(message).at(0), kHostNoticeTexts.stopped_answering) << message;
      EXPECT_EQ(host_exit_code(server_exit), "5");
      wintool({"click-no"});
    } else {
      EXPECT_EQ(read_text(server_exit), "");
    }
    x11_.request_close(window.id);
    EXPECT_EQ(wait_exit(run.pid, 20000), server_ends ? 1 : 0) << read_text(run.output);
    EXPECT_TRUE(eventually([&] { return !read_text(server_exit).empty(); }, 20000))
        << "the server outlived the run";
  }
}

}  // namespace
