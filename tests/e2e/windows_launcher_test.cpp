// The real Lumenfold.exe under Wine on a private X server. Wine's sockets are this machine's, so a Linux
// listener can be the service that is already serving. The Windows build's folder comes in
// LUMENFOLD_WINDOWS_BUILD and the Wine prefix in WINEPREFIX.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

#include "discovery.h"
#include "processes.h"
#include "support.h"
#include "texts.h"
#include "x11_session.h"

namespace {

using namespace e2e;
using testing_support::eventually;
using testing_support::TempDir;
using testing_support::write_file;
using lumenfold::kWindowsMessages;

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

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    // Windows programs end their lines with CR LF.
    const auto length = end > start && text[end - 1] == '\r' ? end - 1 - start : end - start;
    lines.push_back(text.substr(start, length));
    start = end + 1;
  }
  return lines;
}

class WindowsLauncher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    become_subreaper();
    xvfb_ = new Xvfb();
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
      if (alive(child) && command_line_of(child).find(wine_path(temp_.path())) != std::string::npos)
        found.push_back(child);
    for (pid_t child : children_of(getpid()))
      if (alive(child) && command_line_of(child).find(temp_.path().string()) != std::string::npos)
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
    fs::copy_file(windows_build() / "Lumenfold.exe", dir_ / "Lumenfold.exe", fs::copy_options::overwrite_existing);
    return start("/usr/bin/wine", environment(), temp_.path() / "output.txt", {(dir_ / "Lumenfold.exe").string()});
  }

  Finished wintool(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{(windows_build() / "tests/wintool.exe").string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_to_end("/usr/bin/wine", words, environment());
  }

  // The text of the launcher's message box once it is on screen, with its style line.
  std::string wait_for_message(int timeout_ms) {
    std::string text;
    eventually([&] {
      const Finished found = wintool({"message"});
      text = found.output;
      return found.code == 0;
    }, timeout_ms);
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

  std::string expected_host_command() const {
    return "\"" + wine_path(dir_ / "python/pythonw.exe") + "\" \"" + wine_path(dir_ / "scripts/launcher_host.py") +
           "\" --no-browser";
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

}  // namespace
