// The launcher on a Wayland desktop, as most Linux desktops now start GTK programs: the real binary with only
// WAYLAND_DISPLAY to go by, on a headless sway of its own for each test, driven with a virtual keyboard and
// the compositor's own close. Its page, a window the page opens, the close that stops the host, and a later
// launch that brings the window forward.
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

// The user turns from the app to another program; starting the app again brings its window forward with the
// keyboard in it, and the later launch ends.
TEST_F(LinuxWayland, ALaterLaunchBringsTheWindowForward) {
  open_demo_page();
  // A key pressed in the app's window first: the desktop's seat has a keyboard, as a user's does.
  sway_->keys({"Shift_L"});
  other_program_ =
      start(
          "/usr/bin/python3", on_wayland(), temp_.path() / "other.txt",
          {"-c",
           "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk; "
           "w = Gtk.Window(title='another program'); w.set_default_size(600, 400); w.show_all(); Gtk.main()"})
          .pid;
  const Toplevel other = sway_->wait_for_window("another program", 15000);
  ASSERT_NE(other.id, 0) << read_text(temp_.path() / "other.txt");
  ASSERT_TRUE(eventually([&] { return sway_->wait_for_window("another program", 1000).focused; }));
  const Started again = start(
      dir_ / "lumenfold",
      [&] {
        std::map<std::string, std::string> changes = environment();
        for (const auto& [name, value] : on_wayland()) changes[name] = value;
        return changes;
      }(),
      temp_.path() / "again.txt");
  EXPECT_EQ(wait_exit(again.pid, 15000), 0) << read_text(again.output);
  EXPECT_TRUE(eventually([&] { return sway_->wait_for_window(lumenfold::kProductName, 1000).focused; }));
  EXPECT_EQ(sway_->windows_titled(lumenfold::kProductName).size(), 1u);
  sway_->close(main_.id);
  EXPECT_EQ(wait_exit(run_.pid, 15000), 0) << read_text(run_.output);
}

}  // namespace
