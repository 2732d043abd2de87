// The launcher on a Wayland desktop, as most Linux desktops now start GTK programs: the real binary with only
// WAYLAND_DISPLAY to go by, on a headless sway of its own for each test, driven with a virtual keyboard and
// the compositor's own close. Its page, a window the page opens, the close that stops the host, and a later
// launch that brings the window forward.
#include <chrono>
#include <memory>

#include "linux_fixture.h"
#include "wayland_session.h"

namespace {

using namespace e2e;

// The demo page's background.
constexpr unsigned long kDemoBackground = 0x14213d;

class LinuxWayland : public LinuxLauncher {
 protected:
  void SetUp() override {
    LinuxLauncher::SetUp();
    sway_ = std::make_unique<Sway>();
    ASSERT_TRUE(sway_->running()) << sway_->why_not();
  }
  // The compositor goes before the check that nothing was left running.
  void TearDown() override {
    if (other_program_ > 0) {
      kill(other_program_, SIGKILL);
      testing_support::reap(other_program_);
    }
    sway_.reset();
    LinuxLauncher::TearDown();
  }

  // The user's environment on the Wayland desktop alone: no X server to fall back to.
  std::map<std::string, std::string> on_wayland() const {
    std::map<std::string, std::string> changes = environment();
    changes["DISPLAY"] = "";
    changes["WAYLAND_DISPLAY"] = sway_->display();
    changes["GDK_BACKEND"] = "";
    return changes;
  }

  // Starts the demo and waits until its page shows in its window.
  void open_demo_page() {
    install_demo(dir_);
    run_ = launch(true, on_wayland());
    main_ = sway_->wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(main_.id, 0) << read_text(run_.output);
    ASSERT_TRUE(eventually([&] { return sway_->share_of_colour(main_, kDemoBackground, 8) >= 0.5; }, 15000))
        << sway_->share_of_colour(main_, kDemoBackground, 8);
  }

  std::unique_ptr<Sway> sway_;
  Started run_;
  Toplevel main_;
  pid_t other_program_ = -1;
};

TEST_F(LinuxWayland, TheDemoShowsItsPageAndItsCloseStopsTheHost) {
  open_demo_page();
  EXPECT_EQ(main_.width, 1280);
  EXPECT_EQ(main_.height, 800);
  const std::vector<pid_t> hosts = children_running(run_.pid, "launcher_host.py");
  ASSERT_EQ(hosts.size(), 1u);
  sway_->close(main_.id);
  EXPECT_EQ(wait_exit(run_.pid, 15000), 0) << read_text(run_.output);
  EXPECT_TRUE(ended(hosts[0]));
  EXPECT_TRUE(sway_->windows_titled(lumenfold::kProductName).empty());
}

// A Wayland compositor shows a window once it has drawn: the window holds its drawing until its page has
// drawn its first frame, or until its wait of a second is out, so nobody sees it blank. Here the app answers
// the page's request only when told: until then no window may show, unless a second has passed since the
// launch (on a machine so busy that the page's request came later than that).
TEST_F(LinuxWayland, NoWindowShowsBeforeItsPageHasDrawn) {
  install_test_host("noting_host.py");
  const fs::path answer = temp_.path() / "answer-now";
  std::map<std::string, std::string> changes = on_wayland();
  changes["ANSWER_AFTER_FILE"] = answer.string();
  changes["PAGE_BACKGROUND"] = "#14213d";
  const auto launched = std::chrono::steady_clock::now();
  run_ = launch(true, changes);
  long first_seen_ms = -1;
  const auto look = [&] {
    if (first_seen_ms < 0 && !sway_->windows_titled(lumenfold::kProductName).empty())
      first_seen_ms = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - launched)
              .count());
  };
  ASSERT_TRUE(eventually(
      [&] {
        look();
        return read_text(dir_ / "served.txt").find("/\n") != std::string::npos;
      },
      30000))
      << read_text(run_.output);
  look();
  if (first_seen_ms >= 0) {
    EXPECT_GE(first_seen_ms, 1000) << "a window showed before its page, " << first_seen_ms
                                   << " ms after the launch";
  }
  testing_support::write_file(answer, "");
  main_ = sway_->wait_for_window(lumenfold::kProductName, 15000);
  ASSERT_NE(main_.id, 0) << read_text(run_.output);
  EXPECT_TRUE(eventually([&] { return sway_->share_of_colour(main_, kDemoBackground, 8) >= 0.5; }, 15000));
  sway_->close(main_.id);
  EXPECT_EQ(wait_exit(run_.pid, 15000), 0) << read_text(run_.output);
}

// The page's first link opens the app's second page in a window of its own; the main window's close takes it
// along.
TEST_F(LinuxWayland, ALinkOpensAWindowThatGoesWithTheMainWindow) {
  open_demo_page();
  sway_->keys({"Tab", "Return"});
  const Toplevel second = sway_->wait_for_window(lumenfold::kProductName, 15000, main_.id);
  ASSERT_NE(second.id, 0) << read_text(run_.output);
  EXPECT_TRUE(eventually([&] { return sway_->share_of_colour(second, kDemoBackground, 8) >= 0.5; }, 15000));
  sway_->close(main_.id);
  EXPECT_EQ(wait_exit(run_.pid, 15000), 0) << read_text(run_.output);
  EXPECT_TRUE(sway_->windows_titled(lumenfold::kProductName).empty());
}

// Another program the user works in, such as a file manager: Return in its window starts the program its
// first argument names, handing the new program an activation token for the key press, as a desktop's
// launchers do on Wayland (through GTK's launch context, the way GLib's own launches get theirs). It prints
// the token and, when the started program ends, its exit status.
const char kAnotherProgram[] = R"py(
import os, subprocess, sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk

def start(window, event):
    if event.keyval != Gdk.KEY_Return:
        return False
    info = Gio.AppInfo.create_from_commandline(sys.argv[1], None, Gio.AppInfoCreateFlags.NONE)
    token = window.get_display().get_app_launch_context().get_startup_notify_id(info, [])
    print("token", token or "", flush=True)
    started = subprocess.Popen([sys.argv[1]], env=dict(os.environ, XDG_ACTIVATION_TOKEN=token or ""))
    def ended():
        if started.poll() is None:
            return True
        print("exit", started.returncode, flush=True)
        return False
    GLib.timeout_add(50, ended)
    return True

window = Gtk.Window(title="another program")
window.set_default_size(600, 400)
window.connect("key-press-event", start)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
)py";

// The user turns from the app to another program and starts the app again from there: the window comes
// forward with the keyboard in it, and the later launch ends. The app's window has had no key or click of
// its own, so only the later launch's token can bring it forward.
TEST_F(LinuxWayland, ALaterLaunchBringsTheWindowForward) {
  open_demo_page();
  const fs::path other_output = temp_.path() / "other.txt";
  other_program_ = start("/usr/bin/python3", on_wayland(), other_output,
                         {"-c", kAnotherProgram, (dir_ / "lumenfold").string()})
                       .pid;
  const Toplevel other = sway_->wait_for_window("another program", 15000);
  ASSERT_NE(other.id, 0) << read_text(other_output);
  ASSERT_TRUE(sway_->wait_for_focus("another program", 10000));
  sway_->keys({"Return"});
  ASSERT_TRUE(eventually([&] { return read_text(other_output).find("exit ") != std::string::npos; }, 15000))
      << read_text(other_output);
  EXPECT_NE(read_text(other_output).find("exit 0"), std::string::npos) << read_text(other_output);
  EXPECT_EQ(read_text(other_output).find("token \n"), std::string::npos) << "the desktop gave no token";
  EXPECT_TRUE(sway_->wait_for_focus(lumenfold::kProductName, 10000));
  EXPECT_EQ(sway_->windows_titled(lumenfold::kProductName).size(), 1u);
  sway_->close(main_.id);
  EXPECT_EQ(wait_exit(run_.pid, 15000), 0) << read_text(run_.output);
}

}  // namespace
