// The real Lumenfold.exe under Wine on a private X server. Wine's sockets are this machine's, so a Linux
// listener can be the service that is already serving. The Windows build's folder comes in
// LUMENFOLD_WINDOWS_BUILD and the Wine prefix in WINEPREFIX.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "discovery.h"
#include "launch.h"
#include "processes.h"
#include "support.h"
#include "texts.h"
#include "x11_session.h"

namespace {

using namespace e2e;
using lumenfold::kWindowsMessages;
using testing_support::eventually;
using testing_support::lines_of;
using testing_support::TempDir;
using testing_support::write_file;

fs::path windows_build() {
  const char* folder = std::getenv("LUMENFOLD_WINDOWS_BUILD");
  return folder ? fs::path(folder) : fs::path();
}

// How Wine names a folder of this machine: on drive Z:, with backslashes.
std::string wine_path(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

class WindowsLauncher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    become_subreaper();
    // Large enough for the window at 144 DPI and its frame.
    xvfb_ = new Xvfb("2800x1800x24");
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(windows_build().empty()) << "LUMENFOLD_WINDOWS_BUILD names no folder";
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "WINEPREFIX names no Wine prefix";
    fs::create_directories(dir_);
  }

  void TearDown() override {
    // Wine's own processes (wineserver and its services) outlive a program by design; the launcher and the
    // hosts it started, which run from the install directory, must not.
    eventually([&] { return running_from_install().empty(); }, 5000);
    for (pid_t process : running_from_install()) {
      ADD_FAILURE() << "left running: " << command_line_of(process);
      kill(process, SIGKILL);
    }
  }

  std::vector<pid_t> running_from_install() const {
    std::vector<pid_t> found;
    for (pid_t child : children_of(getpid()))
      if (running(child) && command_line_of(child).find(wine_path(temp_.path())) != std::string::npos)
        found.push_back(child);
    for (pid_t child : children_of(getpid()))
      if (running(child) && command_line_of(child).find(temp_.path().string()) != std::string::npos)
        found.push_back(child);
    return found;
  }

  std::map<std::string, std::string> environment() const {
    return {{"DISPLAY", xvfb_->display()}, {"WINEDEBUG", "-all"}};
  }

  // Lays out python\pythonw.exe as our stand-in host, told by its script whether to become ready.
  void install_fake_host(const char* mode) {
    fs::create_directories(dir_ / "python");
    fs::copy_file(windows_build() / "tests/fake_host.exe", dir_ / "python/pythonw.exe");
    write_file(dir_ / "scripts/launcher_host.py", std::string(mode) + "\n");
  }

  Started launch() {
    fs::copy_file(windows_build() / "Lumenfold.exe", dir_ / "Lumenfold.exe",
                  fs::copy_options::overwrite_existing);
    return start("/usr/bin/wine", environment(), temp_.path() / "output.txt",
                 {(dir_ / "Lumenfold.exe").string()});
  }

  Finished wintool(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{(windows_build() / "tests/wintool.exe").string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_to_end("/usr/bin/wine", words, environment());
  }

  // The text of the launcher's message box once it is on screen, with its style line.
  std::string wait_for_message(int timeout_ms) {
    std::string text;
    eventually(
        [&] {
          const Finished found = wintool({"message"});
          text = found.output;
          return found.code == 0;
        },
        timeout_ms);
    return text;
  }

  // Dismisses the message box with the Return key, as a person would.
  void press_return_on_message() {
    const WindowInfo box = x11_.wait_for_window(lumenfold::kProductName, 5000);
    ASSERT_NE(box.id, 0u);
    x11_.press_return(box.id);
  }

  // Starts watching the stand-in host (from its record) for its exit code; the watcher's output file.
  fs::path watch_host() {
    EXPECT_TRUE(eventually([&] { return fs::exists(dir_ / "host-command.txt"); }, 20000));
    const std::vector<std::string> record = lines_of(read_text(dir_ / "host-command.txt"));
    EXPECT_EQ(record.size(), 3u);
    const fs::path watched = temp_.path() / "host-exit.txt";
    start("/usr/bin/wine", environment(), watched,
          {(windows_build() / "tests/wintool.exe").string(), "wait-exit", record.at(2)});
    return watched;
  }

  // Runs Wine's reg.exe, as an installer or a user changing a setting would.
  int reg(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"reg"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_to_end("/usr/bin/wine", words, environment()).code;
  }

  // What the test runtime saw, a line each.
  std::vector<std::string> runtime_log(const fs::path& folder) const {
    return lines_of(read_text(folder / "webview2-log.txt"));
  }

  std::map<std::string, std::string> launcher_window_facts() {
    std::map<std::string, std::string> facts;
    eventually(
        [&] {
          const Finished found = wintool({"window"});
          // "client 1280 800" becomes client: "1280 800".
          for (const std::string& line : lines_of(found.output)) {
            const auto space = line.find(' ');
            facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
          }
          return found.code == 0;
        },
        30000);
    return facts;
  }

  std::string expected_host_command() const {
    return "\"" + wine_path(dir_ / "python/pythonw.exe") + "\" \"" +
           wine_path(dir_ / "scripts/launcher_host.py") + "\" --no-browser";
  }

  static Xvfb* xvfb_;
  TempDir temp_{"lumenfold wine"};
  fs::path dir_ = temp_.path() / "Install Dir Ελληνικά";
  X11 x11_{xvfb_->display()};
};

Xvfb* WindowsLauncher::xvfb_ = nullptr;

const std::string kMessageStyle = "icon=1 owner=0";

TEST_F(WindowsLauncher, AServingServiceWithoutRuntimeGetsTheBrowserMessageAndKeepsRunning) {
  testing_support::Listener service;
  write_file(dir_ / "launcher.port", std::to_string(service.port()) + "\r\n");
  const Started run = launch();
  const std::string message = wait_for_message(30000);
  EXPECT_EQ(lines_of(message).at(0), kWindowsMessages.browser_missing) << message;
  EXPECT_NE(message.find(kMessageStyle), std::string::npos) << message;
  press_return_on_message();
  EXPECT_EQ(wait_exit(run.pid, 20000), 1) << read_text(run.output);
  EXPECT_TRUE(lumenfold::port_open(service.port()));
  EXPECT_FALSE(fs::exists(dir_ / "host-command.txt"));
}

TEST_F(WindowsLauncher, NoInterpreterGetsItsMessage) {
  write_file(dir_ / "scripts/launcher_host.py", "ready\n");
  const Started run = launch();
  const std::string message = wait_for_message(30000);
  EXPECT_EQ(lines_of(message).at(0), kWindowsMessages.interpreter_missing) << message;
  press_return_on_message();
  EXPECT_EQ(wait_exit(run.pid, 20000), 1);
}

TEST_F(WindowsLauncher, AHostThatNeverGetsReadyIsTerminatedWithCode1AfterTheMessage) {
  install_fake_host("wait");
  const auto started = std::chrono::steady_clock::now();
  const Started run = launch();
  const fs::path host_exit = watch_host();
  EXPECT_EQ(lines_of(read_text(dir_ / "host-command.txt")).at(0), expected_host_command());
  EXPECT_EQ(lines_of(read_text(dir_ / "host-command.txt")).at(1), wine_path(dir_));

  const std::string message = wait_for_message(40000);
  EXPECT_EQ(lines_of(message).at(0), kWindowsMessages.host_not_started) << message;
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(7900));
  testing_support::sleep_ms(500);
  EXPECT_EQ(read_text(host_exit), "") << "the host ended while the message was on screen";

  press_return_on_message();
  EXPECT_EQ(wait_exit(run.pid, 20000), 1);
  EXPECT_TRUE(eventually([&] { return !read_text(host_exit).empty(); }));
  EXPECT_EQ(lines_of(read_text(host_exit)), std::vector<std::string>{"1"});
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
  EXPECT_TRUE(eventually([&] { return !read_text(host_exit).empty(); }));
  EXPECT_EQ(lines_of(read_text(host_exit)), std::vector<std::string>{"0"});
}

TEST_F(WindowsLauncher, AnInstallPathLongerThan260UnitsStillFindsItsPortFile) {
  fs::path deep = temp_.path();
  while (wine_path(deep).size() <= 300) deep /= "a folder of the install path";
  dir_ = deep / "Lumenfold";
  fs::create_directories(dir_);
  ASSERT_GT(wine_path(dir_ / "Lumenfold.exe").size(), 260u);
  // Wine cannot create a process from a path this long, so the host here is one that already serves: the
  // launcher reaches its window step only if it read the port file in its whole, uncut directory.
  testing_support::Listener service;
  write_file(dir_ / "launcher.port", std::to_string(service.port()));
  install_fake_host("ready");
  const Started run = launch();
  const std::string message = wait_for_message(30000);
  EXPECT_EQ(lines_of(message).at(0), kWindowsMessages.browser_missing) << message;
  press_return_on_message();
  EXPECT_EQ(wait_exit(run.pid, 20000), 1);
  EXPECT_FALSE(fs::exists(dir_ / "host-command.txt"));
}

const char kRuntimeKey[] =
    "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

size_t count_lines_starting(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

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
  for (const std::string& folder : folders) {
    EXPECT_EQ(folder, folders.front());
    EXPECT_NE(folder.find("\\AppData\\Roaming\\Lumenfold.exe"), std::string::npos) << folder;
  }
}

struct WindowCase {
  const char* name;
  bool through_loader;  // else the installed runtime from the registry
  int dpi;
};
void PrintTo(const WindowCase& value, std::ostream* out) {
  *out << value.name;
}

class WebView2Window : public WindowsLauncher, public ::testing::WithParamInterface<WindowCase> {
 protected:
  void TearDown() override {
    reg({"delete", kRuntimeKey, "/reg:32", "/f"});
    reg({"delete", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/f"});
    WindowsLauncher::TearDown();
  }
};

TEST_P(WebView2Window, ShowsTheBrowserAtItsSizeAndStopsTheHostOnClose) {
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
  // The first sizing showed the window and gave it the focus.
  EXPECT_EQ(facts["focus"], "inside 1");
  EXPECT_EQ(facts["browser"], "0 0 " + std::to_string(width) + " " + std::to_string(height) + " visible 1");

  const std::string navigated =
      "navigate " + lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str()));
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(runtime_folder), navigated); }));
  std::vector<std::string> log = runtime_log(runtime_folder);
  EXPECT_TRUE(has_line(log, GetParam().through_loader ? "entry WebView2Loader.dll"
                                                      : "entry EmbeddedBrowserWebView.dll check 1 type 0"));
  expect_options_seen(log, 1);
  EXPECT_TRUE(has_line(log, "devtools 0"));

  // A resize by the user: the browser follows the client area.
  ASSERT_EQ(wintool({"resize", "900", "600"}).code, 0);
  testing_support::sleep_ms(300);
  facts = launcher_window_facts();
  log = runtime_log(runtime_folder);
  ASSERT_FALSE(log.empty());
  std::string last_bounds;
  for (const std::string& line : log)
    if (line.rfind("bounds ", 0) == 0) last_bounds = line;
  EXPECT_EQ(last_bounds, "bounds 0 0 " + facts["client"]);

  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 5000);
  ASSERT_NE(window.id, 0u);
  x11_.request_close(window.id);
  EXPECT_EQ(wait_exit(run.pid, 20000), 0) << read_text(run.output);
  EXPECT_TRUE(eventually([&] { return !read_text(host_exit).empty(); }));
  EXPECT_EQ(lines_of(read_text(host_exit)), std::vector<std::string>{"0"});
  log = runtime_log(runtime_folder);
  EXPECT_TRUE(has_line(log, "close"));
  // The runtime's own reference was the last: the launcher gave its own back once creation finished.
  EXPECT_TRUE(has_line(log, "options references left when the environment ends 0"));
}

INSTANTIATE_TEST_SUITE_P(Runtimes, WebView2Window,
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

class EnvironmentRetries : public WindowsLauncher, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(EnvironmentRetries, EveryAttemptPassesTheSameOptionsAndFolder) {
  install_fake_host("ready");
  fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
  write_file(dir_ / "fail-environment.txt", std::string(GetParam().failing) + "\n");
  const Started run = launch();
  const fs::path host_exit = watch_host();
  if (GetParam().window) {
    EXPECT_EQ(launcher_window_facts()["client"], "1280 800");
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 5000);
    ASSERT_NE(window.id, 0u);
    x11_.request_close(window.id);
    EXPECT_EQ(wait_exit(run.pid, 20000), 0);
  } else {
    const std::string message = wait_for_message(30000);
    EXPECT_EQ(lines_of(message).at(0), kWindowsMessages.browser_missing) << message;
    press_return_on_message();
    EXPECT_EQ(wait_exit(run.pid, 20000), 1);
  }
  EXPECT_TRUE(eventually([&] { return !read_text(host_exit).empty(); }));
  EXPECT_EQ(lines_of(read_text(host_exit)), std::vector<std::string>{"0"});
  const std::vector<std::string> log = runtime_log(dir_);
  EXPECT_EQ(count_lines_starting(log, "attempt ") / 2, GetParam().attempts);
  expect_options_seen(log, GetParam().attempts);
  EXPECT_EQ(has_line(log, "options references left when the environment ends 0"), GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(Failures, EnvironmentRetries,
                         ::testing::Values(RetryCase{"TwoFailuresThenSuccess", "2", 3, true},
                                           RetryCase{"AlwaysFailing", "always", 5, false},
                                           RetryCase{"InvalidStateIsNotRetried", "invalid-state", 1, false}),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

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

class WindowsFaults : public WindowsLauncher, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WindowsFaults, EndAsAUserExpects) {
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
    const std::string message = wait_for_message(40000);
    EXPECT_EQ(lines_of(message).at(0), GetParam().message) << message;
    press_return_on_message();
    EXPECT_EQ(wait_exit(run.pid, 20000), 1);
  } else {
    EXPECT_EQ(launcher_window_facts()["client"], "1280 800");
    const std::string navigated =
        "navigate " + lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str()));
    EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), navigated); })) << navigated;
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 5000);
    ASSERT_NE(window.id, 0u);
    x11_.request_close(window.id);
    EXPECT_EQ(wait_exit(run.pid, 20000), 0);
  }
  EXPECT_TRUE(eventually([&] { return !read_text(host_exit).empty(); }));
  EXPECT_EQ(lines_of(read_text(host_exit)), std::vector<std::string>{GetParam().host_exit});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowsFaults,
    ::testing::Values(FaultCase{"HostExitsBeforeReady", "exit", "", kWindowsMessages.host_not_started, "3"},
                      FaultCase{"PortFileWrittenInTwoSteps", "two-step", "", nullptr, "0"},
                      FaultCase{"StalePortFirst", "ready", "1\r\n", nullptr, "0"},
                      FaultCase{"PortFileIsADirectory", "ready", "directory",
                                kWindowsMessages.host_not_started, "1"},
                      FaultCase{"VeryLongRunOfDigits", "ready",
                                "99999999999999999999999999999999999999999999999999", nullptr, "0"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
