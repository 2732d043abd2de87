// The fixture for driving the real Linux launcher: a private X server for the suite, a fresh install
// directory (with spaces and non-ASCII letters) and XDG folders for each test, and a check that nothing is
// left running.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "processes.h"
#include "support.h"
#include "support_posix.h"
#include "texts.h"
#include "x11_session.h"

namespace e2e {

using testing_support::eventually;
using testing_support::install_demo;
using testing_support::install_example;
using testing_support::reap;
using testing_support::TempDir;
using testing_support::write_file;
using testing_support::write_script;

inline bool killed(int status) {
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The host has ended: reaped by the launcher that stopped it, or by this test process, the reaper of what a
// launcher that died leaves behind.
inline bool ended(pid_t host) {
  const bool gone = eventually([&] { return !running(host); }, 5000);
  reap(host, 0);
  return gone;
}

inline int port_in(const fs::path& dir) {
  return std::atoi(read_text(dir / "launcher.port").c_str());
}

// A listener of another user on this machine ("nobody"), started through setpriv as an administrator would.
// It prints its port, then "connection" for every connection it accepts, and "request" and "sent PATH cookie
// COOKIES" (or "cookie none") for every one that sends it a request. Stopped by its process id at the end of
// the test.
const char kForeignListener[] = R"py(
import socket, sys, threading
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(64)
print(server.getsockname()[1], flush=True)
lock = threading.Lock()
def read(peer):
    request = peer.recv(65536).decode("latin-1").split("\r\n")
    if request[0]:
        cookies = [line[7:].strip() for line in request if line.lower().startswith("cookie:")]
        path = (request[0].split(" ") + [""])[1]
        with lock:
            sys.stdout.write("request\nsent " + path + " cookie " + (cookies or ["none"])[0] + "\n")
            sys.stdout.flush()
    peer.close()
while True:
    peer, _ = server.accept()
    with lock:
        print("connection", flush=True)
    threading.Thread(target=read, args=(peer,), daemon=True).start()
)py";

class ForeignListener {
 public:
  explicit ForeignListener(const fs::path& output)
      : run_(start("/usr/bin/setpriv", {}, output,
                   {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                    kForeignListener})) {
    eventually([&] { return port() > 0; });
  }
  ~ForeignListener() {
    kill(run_.pid, SIGKILL);
    reap(run_.pid);
  }
  int port() const { return std::atoi(read_text(run_.output).c_str()); }
  size_t count(const std::string& line) const {
    return testing_support::count_lines(read_text(run_.output), line);
  }

 private:
  Started run_;
};

class LinuxLauncher : public ::testing::Test {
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
    fs::create_directories(dir_);
    // The user's runtime folder, as a desktop session makes it: the user's own, closed to others.
    fs::create_directories(temp_.path() / "home/runtime");
    fs::permissions(temp_.path() / "home/runtime", fs::perms::owner_all);
  }

  void TearDown() override {
    // The engine's helpers end on their own once the launcher is gone; anything else still running is a leak.
    eventually([] {
      for (pid_t child : children_of(getpid()))
        if (child != xvfb_->pid() && running(child)) return false;
      return true;
    });
    EXPECT_EQ(kill_leftovers(xvfb_->pid()), 0) << "processes were left running";
  }

  // Each test is a user with fresh folders, except for GStreamer's list of its plugins: a user's machine
  // builds that once, where the engine's first sound in a fresh cache has it load every plugin again (a
  // second and more of processor time). The tests share one, as one user's runs do.
  std::map<std::string, std::string> environment(bool with_display = true) const {
    return {{"DISPLAY", with_display ? xvfb_->display() : ""},
            {"WAYLAND_DISPLAY", ""},
            {"HOME", (temp_.path() / "home").string()},
            {"XDG_DATA_HOME", (temp_.path() / "home/data").string()},
            {"XDG_CACHE_HOME", (temp_.path() / "home/cache").string()},
            {"XDG_CONFIG_HOME", (temp_.path() / "home/config").string()},
            {"XDG_RUNTIME_DIR", (temp_.path() / "home/runtime").string()},
            {"GST_REGISTRY", LUMENFOLD_GSTREAMER_REGISTRY}};
  }

  // Runs xdotool on the private X server, as a person's mouse and keyboard.
  void xdotool(const std::vector<std::string>& arguments) {
    EXPECT_EQ(run_to_end("/usr/bin/xdotool", arguments, {{"DISPLAY", xvfb_->display()}}).code, 0);
  }

  // Starts the launcher from the install directory; extra adds to (or, empty, removes from) its environment.
  // The binary is copied once per install: after a launcher is killed, the guard it forked still runs its
  // image for a moment, and a file being run cannot be written.
  Started launch(bool with_display = true, const std::map<std::string, std::string>& extra = {}) {
    fs::copy_file(LUMENFOLD_BINARY, dir_ / "lumenfold", fs::copy_options::skip_existing);
    std::map<std::string, std::string> changes = environment(with_display);
    for (const auto& [name, value] : extra) changes[name] = value;
    return start(dir_ / "lumenfold", changes, temp_.path() / "output.txt");
  }

  // The demo's layout with a host script of the tests (in tests/e2e/) in the demo host's place.
  void install_test_host(const char* script) {
    install_demo(dir_);
    fs::copy_file(fs::path(LUMENFOLD_SOURCE_DIR) / "tests/e2e" / script, dir_ / "scripts/launcher_host.py",
                  fs::copy_options::overwrite_existing);
  }

  // A launch of the demo whose window is open: the launcher, its window and the host it started.
  struct OpenRun {
    Started run;
    WindowInfo window;
    pid_t host = -1;
  };
  OpenRun open_demo() {
    install_demo(dir_);
    OpenRun open;
    open.run = launch();
    open.window = x11_.wait_for_window(lumenfold::kProductName, 30000);
    EXPECT_NE(open.window.id, 0u) << read_text(open.run.output);
    const std::vector<pid_t> hosts = children_running(open.run.pid, "launcher_host.py");
    EXPECT_EQ(hosts.size(), 1u);
    if (hosts.size() == 1) open.host = hosts[0];
    return open;
  }

  // Waits for the launcher's error dialog, dismisses it with Return and returns the exit code.
  int dismiss_dialog(const Started& run, int timeout_ms = 30000) {
    const WindowInfo dialog = x11_.wait_for_window(lumenfold::kProductName, timeout_ms);
    EXPECT_NE(dialog.id, 0u) << read_text(run.output);
    if (dialog.id) x11_.press_return(dialog.id);
    const int code = wait_exit(run.pid, 10000);
    if (dialog.id) {
      EXPECT_TRUE(x11_.wait_until_gone(dialog.id, 2000));
    }
    return code;
  }

  // Closes the launcher window as a user would and returns the exit code.
  int close_window(const Started& run, const WindowInfo& window) {
    x11_.request_close(window.id);
    return wait_exit(run.pid, 15000);
  }

  static inline Xvfb* xvfb_ = nullptr;
  TempDir temp_{"lumenfold e2e"};
  const fs::path dir_ = temp_.path() / "Install Dir ünïcode";
  X11 x11_{xvfb_->display()};
};

}  // namespace e2e
