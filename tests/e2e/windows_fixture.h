// The fixture for driving the real Lumenfold.exe under Wine on a private X server: the install directory, the
// stand-in host, the test runtime's log, and what a person sees of the launcher (its message box, its window,
// and how the host ended). A service that is already serving is a Windows listener of the tests: Wine's
// sockets are this machine's, but a Linux listener belongs to no Windows process, so the launcher takes it
// for no host of its user. The Windows build's folder comes in LUMENFOLD_WINDOWS_BUILD and the Wine prefix in
// WINEPREFIX.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launch.h"
#include "processes.h"
#include "support.h"
#include "texts.h"
#include "x11_session.h"

namespace e2e {

using testing_support::eventually;
using testing_support::lines_of;
using testing_support::TempDir;
using testing_support::write_file;

inline fs::path windows_build() {
  const char* folder = std::getenv("LUMENFOLD_WINDOWS_BUILD");
  return folder ? fs::path(folder) : fs::path();
}

// How Wine names a folder of this machine: on drive Z:, with backslashes.
inline std::string wine_path(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// A call in Wine's relay trace ("0024:Call KERNEL32.SetDefaultDllDirectories(00000800) ret=7b00c0de"): the
// DLL, the function, and its arguments as Wine prints them. Other lines (DLL entry points, TLS callbacks,
// returns) give nothing.
struct RelayCall {
  std::string dll, function, arguments;
};
inline std::optional<RelayCall> relay_call(const std::string& line) {
  const auto name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = line.find(":Call "); at != std::string::npos; at = line.find(":Call ", at + 1)) {
    const size_t dll = at + 6;
    size_t end = dll;
    while (end < line.size() && name_char(line[end])) ++end;
    if (end == dll || end >= line.size() || line[end] != '.') continue;
    const size_t function = end + 1;
    if (function >= line.size() || !std::isalpha(static_cast<unsigned char>(line[function]))) continue;
    end = function;
    while (end < line.size() && name_char(line[end])) ++end;
    if (end >= line.size() || line[end] != '(') continue;
    const size_t closing = line.rfind(") ret=");
    if (closing == std::string::npos || closing < end) continue;
    return RelayCall{line.substr(dll, function - 1 - dll), line.substr(function, end - function),
                     line.substr(end + 1, closing - end - 1)};
  }
  return std::nullopt;
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

inline size_t count_lines_starting(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

class WindowsLauncher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    become_subreaper();
    // Large enough for the window at 144 DPI and its frame.
    xvfb_ = new Xvfb("2800x1800x24");
    // Wine's desktop belongs to the display of the server's first window: a fresh server puts it on ours.
    end_wine_server();
  }
  static void TearDownTestSuite() {
    end_wine_server();
    delete xvfb_;
    xvfb_ = nullptr;
  }

  static void end_wine_server() {
    run_to_end("/usr/bin/wineserver", {"-k"}, {});
    run_to_end("/usr/bin/wineserver", {"-w"}, {});
  }

  void SetUp() override {
    ASSERT_FALSE(windows_build().empty()) << "LUMENFOLD_WINDOWS_BUILD names no folder";
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "WINEPREFIX names no Wine prefix";
    fs::create_directories(dir_);
  }

  void TearDown() override {
    wintool_.reset();
    if (service_ > 0) {
      kill(service_, SIGKILL);
      wait_exit(service_, 5000);
    }
    // Wine's own processes (wineserver and its services) outlive a program by design; the launcher and the
    // hosts it started, which run from the install directory, must not.
    eventually([&] { return running_from_install().empty(); }, 5000);
    for (pid_t process : running_from_install()) {
      ADD_FAILURE() << "left running: " << command_line_of(process);
      kill(process, SIGKILL);
    }
    // What a failed test's launcher, runtime and hosts said, after its failures (each_suite.sh ends a
    // failure's lines at a line that starts with "--- ").
    if (HasFailure()) {
      for (const auto& [what, file] :
           {std::pair<const char*, fs::path>{"launcher's output", temp_.path() / "output.txt"},
            {"runtime's log", dir_ / "webview2-log.txt"},
            {"hosts started (process ids)", dir_ / "hosts-started.txt"},
            {"port file", dir_ / "launcher.port"}})
        if (fs::exists(file)) std::cout << "--- the " << what << ":\n" << read_text(file) << "\n";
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

  // The tests' program for what a person sees of the launcher's windows (tests/win32/wintool.cpp).
  static std::string wintool_program() { return (windows_build() / "tests/wintool.exe").string(); }

  // Starts a service of this user that is already serving (wintool listen) and gives its port. It runs until
  // the test ends.
  int serve_from_windows() {
    const fs::path port_file = temp_.path() / "service-port.txt";
    service_ = start("/usr/bin/wine", environment(), temp_.path() / "service.txt",
                     {wintool_program(), "listen", wine_path(port_file)})
                   .pid;
    EXPECT_TRUE(eventually([&] { return std::atoi(read_text(port_file).c_str()) > 0; }, 20000));
    return std::atoi(read_text(port_file).c_str());
  }

  Started launch() {
    fs::copy_file(windows_build() / "Lumenfold.exe", dir_ / "Lumenfold.exe",
                  fs::copy_options::overwrite_existing);
    return start("/usr/bin/wine", environment(), temp_.path() / "output.txt",
                 {(dir_ / "Lumenfold.exe").string()});
  }

  // What wintool says of the launcher's windows. The questions of a test go to one wintool that stays
  // (starting a Wine program takes a tenth of a second of processor time, and tests ask many times while
  // they wait); "away-and-back" runs in a program of its own, as another program a person switches to.
  Finished wintool(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments[0] == "away-and-back") return wintool_alone(arguments);
    if (!wintool_)
      wintool_ = std::make_unique<Conversation>(
          "/usr/bin/wine", std::vector<std::string>{wintool_program(), "serve"}, environment());
    return wintool_->ask(arguments);
  }

  // One wintool command in a Wine program of its own.
  Finished wintool_alone(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{wintool_program()};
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

  // Waits for the launcher's message box, checks that it says text in the launcher's style (an error icon, no
  // owner window), dismisses it with Return as a person would, and gives the launcher's exit code.
  int dismiss_message(const Started& run, const std::string& text, int timeout_ms) {
    const std::string message = wait_for_message(timeout_ms);
    const std::vector<std::string> lines = lines_of(message);
    EXPECT_EQ(lines.empty() ? "(no message)" : lines[0], text) << message << seen_instead();
    EXPECT_NE(message.find("icon=1 owner=0"), std::string::npos) << message;
    press_return_on_message();
    return wait_exit(run.pid, 20000);
  }

  // What a test that waited in vain for a message saw instead: the launcher's windows as the serving wintool
  // and a new one see them at that moment. (The launcher's output and the runtime's log follow the failed
  // test's failures, from TearDown.)
  std::string seen_instead() {
    return "\nwindows:\n" + wintool({"windows"}).output + "\nwindows seen by a new wintool:\n" +
           wintool_alone({"windows"}).output;
  }

  // Dismisses the message box with the Return key, as a person would.
  // The message box is the smallest window with the launcher's title; the launcher window may be open too.
  void press_return_on_message() {
    std::vector<WindowInfo> titled;
    eventually([&] { return !(titled = x11_.windows_titled(lumenfold::kProductName)).empty(); }, 5000);
    ASSERT_FALSE(titled.empty());
    const auto box = std::min_element(
        titled.begin(), titled.end(),
        [](const WindowInfo& a, const WindowInfo& b) { return a.width * a.height < b.width * b.height; });
    x11_.press_return(box->id);
  }

  // Starts watching the stand-in host (from its record) for its exit code; the watcher's output file.
  fs::path watch_host() {
    EXPECT_TRUE(eventually([&] { return fs::exists(dir_ / "host-command.txt"); }, 20000));
    const std::vector<std::string> record = lines_of(read_text(dir_ / "host-command.txt"));
    EXPECT_EQ(record.size(), 4u);
    const fs::path watched = temp_.path() / "host-exit.txt";
    start("/usr/bin/wine", environment(), watched, {wintool_program(), "wait-exit", record.at(2)});
    return watched;
  }

  // How the host that watch_host watches ended: its exit code once it has ended, or "" while it runs.
  static std::string host_exit_code(const fs::path& watched) {
    eventually([&] { return !read_text(watched).empty(); });
    std::string code = read_text(watched);
    if (!code.empty() && code.back() == '\n') code.pop_back();
    if (!code.empty() && code.back() == '\r') code.pop_back();
    return code;
  }

  // Runs Wine's reg.exe, as an installer or a user changing a setting would. What it said shows in the test's
  // output when it fails, but for a delete: a clean-up often deletes what is not there. A change that fails
  // is tried once more: once in many runs, reg.exe added a key and then failed to add its subkey in the
  // next breath (at a moment when Wine's server could have been ending for want of programs).
  int reg(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"reg"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const bool deletes = arguments.front() == "delete";
    Finished finished;
    for (int attempt = 0; attempt < (deletes ? 1 : 2); ++attempt) {
      finished = run_to_end("/usr/bin/wine", words, environment());
      if (finished.code == 0 || deletes) break;
      std::cerr << "reg";
      for (const std::string& word : arguments) std::cerr << " " << word;
      std::cerr << " ended with " << finished.code << ": " << finished.output << finished.errors << "\n";
    }
    return finished.code;
  }

  // Starts Lumenfold.exe with no interpreter beside it under Wine's relay trace of the functions named
  // ("dll.Function;..."), dismisses the message that ends the run, and gives the trace's lines.
  std::vector<std::string> relay_trace_of_a_failed_start(const std::string& traced) {
    const std::string key = "HKCU\\Software\\Wine\\Debug";
    EXPECT_EQ(reg({"add", key, "/v", "RelayInclude", "/t", "REG_SZ", "/d", traced, "/f"}), 0);
    write_file(dir_ / "scripts/launcher_host.py", "ready\n");
    fs::copy_file(windows_build() / "Lumenfold.exe", dir_ / "Lumenfold.exe");
    std::map<std::string, std::string> traced_environment = environment();
    traced_environment["WINEDEBUG"] = "+relay";
    const fs::path trace = temp_.path() / "trace.txt";
    const Started run =
        start("/usr/bin/wine", traced_environment, trace, {(dir_ / "Lumenfold.exe").string()});
    EXPECT_EQ(dismiss_message(run, lumenfold::kWindowsMessages.interpreter_missing, 30000), 1);
    reg({"delete", key, "/v", "RelayInclude", "/f"});
    return lines_of(read_text(trace));
  }

  // What the test runtime saw, a line each.
  std::vector<std::string> runtime_log(const fs::path& folder) const {
    return lines_of(read_text(folder / "webview2-log.txt"));
  }

  // What wintool says of the launcher window now, by the first word of each line ("client 1280 800" becomes
  // client: "1280 800"); nothing when there is no launcher window.
  std::map<std::string, std::string> window_facts() {
    std::map<std::string, std::string> facts;
    const Finished found = wintool({"window"});
    if (found.code != 0) return facts;
    for (const std::string& line : lines_of(found.output)) {
      const auto space = line.find(' ');
      facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return facts;
  }

  // The facts of the launcher window once there is one (for up to 30 s). A wait for a fact looks with
  // window_facts, so that a window that never comes is waited for once, not at every look.
  std::map<std::string, std::string> launcher_window_facts() {
    std::map<std::string, std::string> facts;
    eventually([&] { return !(facts = window_facts()).empty(); }, 30000);
    return facts;
  }

  // Checks that the launcher window came at its full size; when not, shows all that wintool says of it (its
  // frame, and its monitor with the monitor's work area), which tell a fault of the launcher's from one of
  // the desktop it came on.
  void expect_full_size_window() {
    const std::map<std::string, std::string> facts = launcher_window_facts();
    std::string said;
    for (const auto& [name, value] : facts) said += "\n  " + name + " " + value;
    const auto client = facts.find("client");
    EXPECT_EQ(client == facts.end() ? "(no window)" : client->second, "1280 800") << "the window:" << said;
  }

  std::string expected_host_command() const {
    return "\"" + wine_path(dir_ / "python/pythonw.exe") + "\" \"" +
           wine_path(dir_ / "scripts/launcher_host.py") + "\" --no-browser";
  }

  // Starts the launcher on a ready stand-in host with the stand-in runtime as its loader, and waits for the
  // page to be asked for.
  Started launch_with_runtime() {
    install_fake_host("ready");
    fs::copy_file(windows_build() / "tests/fake_loader.dll", dir_ / "WebView2Loader.dll");
    const Started run = launch();
    host_exit_ = watch_host();
    expect_full_size_window();
    navigated_ = "navigate " + lumenfold::page_url(std::atoi(read_text(dir_ / "launcher.port").c_str()));
    EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), navigated_); })) << navigated_;
    // On screen as a person sees it: shown with its page, and holding the focus; and settled, so that what a
    // test does next is not mixed with what the show itself tells the browser.
    EXPECT_TRUE(eventually([&] { return window_facts()["focus"] == "inside 1"; }, 10000));
    const std::string page = navigated_.substr(std::string("navigate ").size());
    EXPECT_TRUE(eventually([&] { return window_facts()["page"] == page; }, 10000))
        << "the window shows no page";
    EXPECT_TRUE(runtime_log_settles(300)) << "the runtime's log still grows";
    return run;
  }

  // True once the runtime's log has not grown for quiet_ms.
  bool runtime_log_settles(int quiet_ms, int timeout_ms = 10000) {
    using Clock = std::chrono::steady_clock;
    size_t lines = runtime_log(dir_).size();
    Clock::time_point grew = Clock::now();
    return eventually(
        [&] {
          const size_t now = runtime_log(dir_).size();
          if (now != lines) {
            lines = now;
            grew = Clock::now();
          }
          return Clock::now() - grew >= std::chrono::milliseconds(quiet_ms);
        },
        timeout_ms);
  }

  // Switches on behaviours of the stand-in runtime (see its behaviour()), a line each.
  void runtime_behaviour(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    write_file(dir_ / "runtime-behaviour.txt", text);
  }

  // What became of the last navigation to uri, from NavigationStarting on: "goes on", "cancelled", or "" when
  // none has started. Redirects count as navigations to their target.
  std::string navigation_outcome(const std::string& uri) const {
    std::string outcome;
    for (const std::string& line : runtime_log(dir_)) {
      if (line.rfind("navigation ", 0) != 0) continue;
      const auto to = line.find(" to " + uri + " ");
      if (to == std::string::npos) continue;
      const std::string rest = line.substr(to + 4 + uri.size() + 1);
      outcome =
          rest.size() >= 9 && rest.compare(rest.size() - 9, 9, "cancelled") == 0 ? "cancelled" : "goes on";
    }
    return outcome;
  }

  // Has the runtime raise an event (see the stand-in's run_command) and waits until it has.
  void runtime_command(const std::string& command) {
    write_file(dir_ / "runtime-command.txt", command + "\n");
    EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "command " + command); })) << command;
  }

  // Waits for the runtime's next turn, with a command it notes and does nothing for. It reads commands in the
  // launcher's own loop, between the launcher's handlers and after the messages they posted (a timer's turn
  // comes last): by then the launcher has handled every event raised before, and what it posted for them.
  void runtime_turn() {
    const size_t turns = count("command nothing");
    write_file(dir_ / "runtime-command.txt", "nothing\n");
    EXPECT_TRUE(eventually([&] { return count("command nothing") == turns + 1; }))
        << "the runtime had no turn";
  }

  size_t count(const std::string& line) const {
    const std::vector<std::string> log = runtime_log(dir_);
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
  }

  std::string last_starting(const std::string& start) const {
    std::string last;
    for (const std::string& line : runtime_log(dir_))
      if (line.rfind(start, 0) == 0) last = line;
    return last;
  }

  void close_and_expect_exit(const Started& run, int code) {
    const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 5000);
    ASSERT_NE(window.id, 0u);
    x11_.request_close(window.id);
    EXPECT_EQ(wait_exit(run.pid, 20000), code) << read_text(run.output);
  }

  static inline Xvfb* xvfb_ = nullptr;
  TempDir temp_{"lumenfold wine"};
  // Set by launch_with_runtime: how the host ends, and the runtime's line for the page's navigation.
  fs::path host_exit_;
  std::string navigated_;
  pid_t service_ = -1;                     // set by serve_from_windows
  std::unique_ptr<Conversation> wintool_;  // started by the first question to wintool
  fs::path dir_ = temp_.path() / "Install Dir Ελληνικά";
  X11 x11_{xvfb_->display()};
};

}  // namespace e2e
