// The launcher window does what a browser tab does for a real app: new windows, links that leave the app,
// downloads that never destroy a file, the usual keys, permission prompts. The real Linux launcher on a
// private X server, with a host of ours whose page has its parts at fixed places, driven with xdotool; the
// user's default programs are a recorder of what they were asked to open.
#include <X11/keysym.h>

#include "linux_fixture.h"
#include "paths.h"

namespace {

using namespace e2e;
using testing_support::lines_of;

const char kRecorder[] = R"sh(#!/bin/sh
printf '%s\n' "$1" >> "$(dirname "$0")/opened.txt"
)sh";

class LinuxTab : public LinuxLauncher {
 protected:
  void SetUp() override {
    LinuxLauncher::SetUp();
    install_test_host("tab_host.py");
    // The user's programs for web pages, mail, other schemes and folders: one that notes what it was given.
    const fs::path home = temp_.path() / "home";
    write_script(home / "recorder", kRecorder);
    write_file(home / "data/applications/recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" + (home / "recorder").string() +
                   "\"" +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
                   "x-scheme-handler/lumenfold-test;inode/directory;\n");
    std::string defaults = "[Default Applications]\n";
    for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                             "x-scheme-handler/lumenfold-test", "inode/directory"})
      defaults += std::string(type) + "=recorder.desktop\n";
    write_file(home / "config/mimeapps.list", defaults);
    write_file(home / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  }

  // Starts the launcher and waits until its page has loaded.
  void open_app() {
    run_ = launch();
    main_ = x11_.wait_for_window(lumenfold::kProductName, 30000);
    ASSERT_NE(main_.id, 0u) << read_text(run_.output);
    ASSERT_TRUE(eventually([&] { return seen("main loaded history 1 width 1280"); })) << events_text();
  }

  // Closes the main window as a user would; the run ends normally.
  void close_app() {
    EXPECT_EQ(close_window(run_, main_), 0) << read_text(run_.output);
    EXPECT_TRUE(x11_.windows_titled(lumenfold::kProductName).empty());
  }

  // Clicks the middle of the page's control whose top left corner is at left, top.
  void click(const WindowInfo& window, int left, int top) {
    xdotool({"mousemove", "--window", std::to_string(window.id), std::to_string(left + 150),
             std::to_string(top + 30), "click", "1"});
  }
  void keys(const WindowInfo& window, const std::string& combination) {
    xdotool({"windowfocus", "--sync", std::to_string(window.id)});
    xdotool({"key", "--clearmodifiers", combination});
  }

  std::string events_text() const { return read_text(dir_ / "events.txt"); }
  size_t count(const std::string& event) const {
    size_t found = 0;
    for (const std::string& line : lines_of(events_text())) found += line == event;
    return found;
  }
  bool seen(const std::string& event) const { return count(event) > 0; }
  std::vector<std::string> opened() const { return lines_of(read_text(temp_.path() / "home/opened.txt")); }
  // The last line of the events that starts with start, without it.
  std::string last_event(const std::string& start) const {
    std::string found;
    for (const std::string& line : lines_of(events_text()))
      if (line.rfind(start, 0) == 0) found = line.substr(start.size());
    return found;
  }

  // The notice at the bottom right of the window, below the page's controls: the page there is white.
  bool notice_shown(const WindowInfo& window) { return x11_.dark_pixels(window.id, 0, 650, 1280, 150) > 500; }
  int notice_left(const WindowInfo& window) {
    return x11_.leftmost_dark_column(window.id, 0, 650, 1280, 150);
  }

  // The windows titled Lumenfold other than the main one, once there are that many.
  std::vector<WindowInfo> other_windows(size_t wanted) {
    std::vector<WindowInfo> others;
    eventually([&] {
      others.clear();
      for (const WindowInfo& window : x11_.windows_titled(lumenfold::kProductName))
        if (window.id != main_.id) others.push_back(window);
      return others.size() == wanted;
    });
    return others;
  }

  Started run_;
  WindowInfo main_;
};

// Places of the page's controls (tab_host.py).
constexpr int kSecond[] = {20, 20}, kOpen[] = {20, 100}, kSite[] = {20, 180}, kMail[] = {20, 260},
              kDownload[] = {20, 340}, kNotify[] = {20, 420}, kLocate[] = {20, 500},
              kSiteWindow[] = {340, 20}, kProgram[] = {340, 100}, kClose[] = {340, 180}, kNext[] = {340, 260},
              kBrokenDownload[] = {340, 340}, kSlowDownload[] = {340, 420}, kLongName[] = {660, 20},
              kDownloadWindow[] = {660, 180}, kDownloadThroughEmpty[] = {980, 340}, kFindPage[] = {340, 500},
              kFindPageOwn[] = {980, 420}, kMany[] = {660, 260}, kPrint[] = {660, 340},
              kElsewhere[] = {660, 420}, kNoProgram[] = {660, 500}, kNote[] = {20, 580},
              kOpenSized[] = {980, 20}, kOpenHuge[] = {980, 100}, kReach[] = {980, 180},
              kOpenAtTheEdge[] = {980, 260}, kBusy[] = {660, 580}, kHang[] = {980, 500},
              kAppSignIn[] = {340, 580};

TEST_F(LinuxTab, ALinkToAnAppPageOpensASecondWindowThatItsOwnCloseCloses) {
  open_app();
  click(main_, kSecond[0], kSecond[1]);
  std::vector<WindowInfo> second = other_windows(1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].width, 1280);
  EXPECT_EQ(second[0].height, 800);
  // A link's target opens without an opener, as in every browser now.
  EXPECT_TRUE(eventually([&] { return seen("second opener no"); })) << events_text();
  // window.close() in the second window closes it; in the main window it is ignored.
  click(second[0], 20, 20);
  EXPECT_TRUE(x11_.wait_until_gone(second[0].id, 5000));
  click(main_, kClose[0], kClose[1]);
  EXPECT_TRUE(eventually([&] { return seen("main asks to close"); })) << events_text();
  // The page turns blue once it has called window.close(), and the frame that shows it comes after the close
  // request. The main window is still there, and its page still follows links.
  EXPECT_TRUE(eventually([&] { return x11_.share_of_colour(main_, 0xE0F0FD, 4) > 0.3; }));
  click(main_, kNext[0], kNext[1]);
  EXPECT_TRUE(eventually([&] { return seen("next loaded history 2 width 1280"); })) << events_text();
  EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), 1u);
  EXPECT_TRUE(running(run_.pid)) << "the launcher ended";
  close_app();
}

TEST_F(LinuxTab, WindowOpenReturnsTheWindowAndClosingTheMainWindowClosesEveryWindow) {
  open_app();
  const std::vector<pid_t> hosts = children_running(run_.pid, "launcher_host.py");
  ASSERT_EQ(hosts.size(), 1u);
  click(main_, kOpen[0], kOpen[1]);
  ASSERT_EQ(other_windows(1).size(), 1u);
  EXPECT_TRUE(eventually([&] { return seen("opened window title tab test"); })) << events_text();
  EXPECT_TRUE(seen("window.open returned a window"));
  EXPECT_TRUE(seen("second opener yes"));
  close_app();
  EXPECT_TRUE(ended(hosts[0]));
}

// window.open's size and position are honoured, inside the screen (1600 x 1000, no window manager).
TEST_F(LinuxTab, WindowOpenGetsTheSizeAndPlaceItAsksForInsideTheScreen) {
  open_app();
  // A position at the screen's left edge is a position too.
  const struct {
    const int* button;
    const char* position;
  } asked[] = {{kOpenSized, "Position: 60,50"}, {kOpenAtTheEdge, "Position: 0,50"}};
  std::vector<WindowInfo> second;
  for (const auto& each : asked) {
    SCOPED_TRACE(each.position);
    click(main_, each.button[0], each.button[1]);
    second = other_windows(1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].width, 400);
    EXPECT_EQ(second[0].height, 300);
    const Finished geometry =
        run_to_end("/usr/bin/xdotool", {"getwindowgeometry", std::to_string(second[0].id)},
                   {{"DISPLAY", xvfb_->display()}});
    EXPECT_NE(geometry.output.find(each.position), std::string::npos) << geometry.output;
    click(second[0], 20, 20);
    ASSERT_TRUE(x11_.wait_until_gone(second[0].id, 5000));
  }

  click(main_, kOpenHuge[0], kOpenHuge[1]);
  second = other_windows(1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].width, 1600);
  EXPECT_EQ(second[0].height, 1000);
  close_app();
}

// A window the page opens without asking where goes a step right of and below its opener, as a browser's new
// windows do, and stays inside the screen: under a main window moved down to 190 on the 1000 px screen, the
// 800 px window stops at the bottom instead of reaching past it. It comes above its opener, as new windows
// do.
TEST_F(LinuxTab, AWindowOpenedWithoutAPlaceGoesAStepFromItsOpenerInsideTheScreen) {
  open_app();
  run_to_end("/usr/bin/xdotool", {"windowmove", std::to_string(main_.id), "100", "190"},
             {{"DISPLAY", xvfb_->display()}});
  const auto position_of = [&](unsigned long id) {
    return run_to_end("/usr/bin/xdotool", {"getwindowgeometry", std::to_string(id)},
                      {{"DISPLAY", xvfb_->display()}})
        .output;
  };
  ASSERT_TRUE(eventually([&] {
    return position_of(main_.id).find("Position: 100,190") != std::string::npos;
  })) << position_of(main_.id);
  click(main_, kSecond[0], kSecond[1]);
  const std::vector<WindowInfo> second = other_windows(1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].width, 1280);
  EXPECT_EQ(second[0].height, 800);
  EXPECT_NE(position_of(second[0].id).find("Position: 132,200"), std::string::npos)
      << position_of(second[0].id);
  EXPECT_TRUE(x11_.is_above(second[0].id, main_.id));
  // A window manager keeps that place: it is given as the user's.
  EXPECT_TRUE(x11_.has_user_position(second[0].id));
  close_app();
}

// A window the page opens at a place of its choosing comes on screen once, there, with what it drew off
// screen: the test stops the launcher as the window maps where a person sees it, and the main window's page
// behind it does not show through.
TEST_F(LinuxTab, AWindowThePageOpensMapsWithWhatItDrewOffScreen) {
  open_app();
  constexpr unsigned long kMainPage = 0xFDF0E0;
  ASSERT_TRUE(eventually([&] { return x11_.share_of_colour(main_, kMainPage, 4) > 0.3; }, 15000));
  x11_.watch_maps();
  click(main_, kOpenSized[0], kOpenSized[1]);
  const MappedWindow opened = x11_.next_map(300, 200, 15000);
  ASSERT_NE(opened.id, 0u) << events_text();
  kill(run_.pid, SIGSTOP);
  const double shows_behind = x11_.share_of_colour(opened, kMainPage, 4);
  kill(run_.pid, SIGCONT);
  EXPECT_FALSE(opened.override_redirect) << "the window came on screen while it waited for its page";
  EXPECT_LT(shows_behind, 0.01) << "the window mapped empty";
  EXPECT_TRUE(eventually([&] { return seen("second opener yes"); })) << events_text();
  close_app();
}

TEST_F(LinuxTab, OtherSitesAndProgramsOpenOutsideAndTheAppStays) {
  open_app();
  click(main_, kSite[0], kSite[1]);
  click(main_, kSiteWindow[0], kSiteWindow[1]);
  click(main_, kMail[0], kMail[1]);
  EXPECT_TRUE(eventually([&] { return opened().size() == 3; }))
      << read_text(temp_.path() / "home/opened.txt");
  EXPECT_EQ(opened(), (std::vector<std::string>{"https://example.org/docs", "https://example.org/new",
                                                "mailto:someone@example.org?subject=Report"}));
  // Another scheme's program only after the user's yes; Return keeps the default, no.
  click(main_, kProgram[0], kProgram[1]);
  std::vector<WindowInfo> prompt = other_windows(1);
  ASSERT_EQ(prompt.size(), 1u);
  EXPECT_LT(prompt[0].width, 1280);
  keys(prompt[0], "Return");
  EXPECT_TRUE(x11_.wait_until_gone(prompt[0].id, 5000));
  click(main_, kProgram[0], kProgram[1]);
  prompt = other_windows(1);
  ASSERT_EQ(prompt.size(), 1u);
  keys(prompt[0], "alt+o");
  EXPECT_TRUE(eventually([&] { return opened().size() == 4; }));
  EXPECT_EQ(opened().back(), "lumenfold-test://open/this");
  // The question goes once answered; the program may have started before the window is gone.
  EXPECT_TRUE(x11_.wait_until_gone(prompt[0].id, 5000));
  // The app's page stayed: no other page loaded in its window, and no window of its own opened.
  EXPECT_EQ(count("main loaded history 1 width 1280"), 1u);
  EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), 1u);
  close_app();
}

TEST_F(LinuxTab, DownloadsNeverDestroyAFileAndLeaveNothingPartial) {
  const fs::path downloads = temp_.path() / "home/Downloads";
  write_file(downloads / "report.csv", "the user's own report\n");
  open_app();
  // The same file twice: each gets a free name next to the one that was there.
  click(main_, kDownload[0], kDownload[1]);
  EXPECT_TRUE(eventually([&] { return read_text(downloads / "report (1).csv") == "a,b\n1,2\n"; }));
  click(main_, kDownload[0], kDownload[1]);
  EXPECT_TRUE(eventually([&] { return read_text(downloads / "report (2).csv") == "a,b\n1,2\n"; }));
  // The notice at the bottom right opens the folder.
  click(main_, 1280 - 12 - 80 - 150, 800 - 12 - 20 - 30);
  EXPECT_TRUE(eventually([&] { return !opened().empty(); }));
  // The program for folders gets the folder (as a path, which is how GIO hands it to a program that takes
  // one).
  EXPECT_EQ(opened(), std::vector<std::string>{downloads.string()});
  // One that breaks off before its announced length is a failure, and leaves nothing.
  click(main_, kBrokenDownload[0], kBrokenDownload[1]);
  EXPECT_TRUE(eventually([&] { return fs::exists(downloads / "report (3).csv"); }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(downloads / "report (3).csv"); }));
  // One that is still running when the window closes leaves nothing either.
  click(main_, kSlowDownload[0], kSlowDownload[1]);
  EXPECT_TRUE(eventually([&] { return fs::exists(downloads / "report (3).csv"); }));
  // Under way: the engine has written the first part the host sent into its unfinished file.
  EXPECT_TRUE(eventually([&] {
    std::error_code error;
    const auto size = fs::file_size(downloads / "report (3).csv.wkdownload", error);
    return !error && size >= 1000;
  })) << testing::PrintToString(tree_of(downloads));
  close_app();
  EXPECT_EQ(tree_of(downloads), (std::vector<std::string>{"report (1).csv", "report (2).csv", "report.csv"}));
  EXPECT_EQ(read_text(downloads / "report.csv"), "the user's own report\n");
  EXPECT_EQ(count("main loaded history 1 width 1280"), 1u);
}

// The width the page (main, second...) last reported, in CSS pixels: it shrinks as the page is zoomed in.
int last_width(const std::string& events, const std::string& page = "main") {
  const std::string start = page + " width ";
  int width = 0;
  for (const std::string& line : lines_of(events))
    if (line.rfind(start, 0) == 0) width = std::atoi(line.c_str() + start.size());
  return width;
}

TEST_F(LinuxTab, TheKeysOfABrowserTabReloadZoomAndGoThroughTheHistory) {
  open_app();
  // Each key waits for the page it reloads, as a person does: a reload pressed while one is still loading
  // replaces it, as in a browser tab.
  const auto reloaded = [&](size_t loads) {
    return eventually([&] { return count("main loaded history 1 width 1280") == loads; });
  };
  keys(main_, "F5");
  EXPECT_TRUE(eventually([&] { return count("request / cached") == 2; })) << events_text();
  ASSERT_TRUE(reloaded(2)) << events_text();
  keys(main_, "ctrl+r");
  EXPECT_TRUE(eventually([&] { return count("request / cached") == 3; })) << events_text();
  ASSERT_TRUE(reloaded(3)) << events_text();
  keys(main_, "ctrl+shift+r");
  EXPECT_TRUE(eventually([&] { return count("request / no-cache") == 1; })) << events_text();
  EXPECT_TRUE(reloaded(4)) << events_text();

  keys(main_, "ctrl+plus");
  EXPECT_TRUE(eventually([&] { return last_width(events_text()) == 1163; })) << events_text();
  keys(main_, "ctrl+0");
  EXPECT_TRUE(eventually([&] { return last_width(events_text()) == 1280; })) << events_text();
  keys(main_, "ctrl+minus");
  EXPECT_TRUE(eventually([&] { return last_width(events_text()) == 1422; })) << events_text();
  keys(main_, "ctrl+0");
  EXPECT_TRUE(eventually([&] { return last_width(events_text()) == 1280; })) << events_text();
  // Ctrl with the wheel turned up.
  xdotool({"mousemove", "--window", std::to_string(main_.id), "640", "700"});
  xdotool({"keydown", "ctrl", "click", "4", "keyup", "ctrl"});
  EXPECT_TRUE(eventually([&] { return last_width(events_text()) == 1163; })) << events_text();
  keys(main_, "ctrl+0");
  EXPECT_TRUE(eventually([&] { return last_width(events_text()) == 1280; })) << events_text();

  // The history starts at the app's page: back from it goes nowhere. The click comes after the key: had the
  // key gone somewhere, the page would have been left for it first, and the click would not find its link.
  const size_t shown = count("main shown history 1"), left = count("main leaving");
  keys(main_, "alt+Left");
  click(main_, kNext[0], kNext[1]);
  EXPECT_TRUE(eventually([&] { return seen("next shown history 2"); })) << events_text();
  EXPECT_EQ(count("main shown history 1"), shown) << events_text();
  EXPECT_EQ(count("main leaving"), left + 1) << "the page was left for more than the click" << events_text();
  keys(main_, "alt+Left");
  EXPECT_TRUE(eventually([&] { return seen("main shown history 2"); })) << events_text();
  keys(main_, "alt+Right");
  EXPECT_TRUE(eventually([&] { return count("next shown history 2") == 2; })) << events_text();
  close_app();
}

// Camera and microphone requests take the same way, but only on a machine with such a device: without one the
// engine answers the page itself, before anybody is asked.
TEST_F(LinuxTab, PermissionRequestsAskTheUserOnceForTheRun) {
  open_app();
  click(main_, kNotify[0], kNotify[1]);
  std::vector<WindowInfo> prompt = other_windows(1);
  ASSERT_EQ(prompt.size(), 1u);
  EXPECT_LT(prompt[0].width, 1280);
  keys(prompt[0], "alt+a");
  EXPECT_TRUE(eventually([&] { return seen("notifications granted"); })) << events_text();
  // Asked again, the page gets the same answer without a prompt.
  click(main_, kNotify[0], kNotify[1]);
  EXPECT_TRUE(eventually([&] { return count("notifications granted") == 2; })) << events_text();
  EXPECT_TRUE(other_windows(0).empty());
  // Return takes the default, deny.
  click(main_, kLocate[0], kLocate[1]);
  prompt = other_windows(1);
  ASSERT_EQ(prompt.size(), 1u) << events_text();
  keys(prompt[0], "Return");
  EXPECT_TRUE(eventually([&] { return seen("location error 1"); })) << events_text();
  close_app();
}

// A file's mode bits, as octal numbers read.
int mode_of(const fs::path& path) {
  return static_cast<int>(fs::status(path).permissions() & fs::perms::mask);
}

// The app's "stay signed in" cookie (Max-Age, a day) is sent again in the next run, by a host on another
// port. The profile and the cache are the user's alone, and so is the cookie store: from the run that makes
// them, and again in a run that finds them left open to others (as the engine makes its folders by itself).
TEST_F(LinuxTab, TheAppsCookiesStayFromOneRunToTheNextAndAreTheUsersAlone) {
  open_app();
  ASSERT_TRUE(eventually([&] { return !last_event("main cookie ").empty(); })) << events_text();
  const std::string signed_in = last_event("main cookie ");
  EXPECT_EQ(signed_in.rfind("session=s", 0), 0u) << signed_in;
  close_app();
  const fs::path profile = lumenfold::app_profile_folder(temp_.path() / "home/data/lumenfold", dir_.native());
  const fs::path cache = lumenfold::app_profile_folder(temp_.path() / "home/cache/lumenfold", dir_.native());
  const fs::path cookies = profile / "cookies.sqlite";
  ASSERT_TRUE(fs::exists(cookies));
  EXPECT_EQ(mode_of(profile), 0700);
  EXPECT_EQ(mode_of(cache), 0700);
  EXPECT_EQ(mode_of(cookies), 0600);
  fs::permissions(profile, fs::perms(0755));
  fs::permissions(cache, fs::perms(0755));
  fs::permissions(cookies, fs::perms(0644));
  run_ = launch();
  main_ = x11_.wait_for_window(lumenfold::kProductName, 30000);
  ASSERT_NE(main_.id, 0u) << read_text(run_.output);
  EXPECT_EQ(mode_of(profile), 0700);
  EXPECT_EQ(mode_of(cache), 0700);
  EXPECT_EQ(mode_of(cookies), 0600);
  ASSERT_TRUE(eventually([&] { return count("main loaded history 1 width 1280") == 2; })) << events_text();
  EXPECT_TRUE(eventually([&] {
    return testing_support::count_lines(events_text(), "main cookie " + signed_in) == 2;
  })) << events_text();
  close_app();
}

// The app's host crashes and the user restarts it; it listens on another port now, and the app's cookie goes
// to it there as it did to the first.
TEST_F(LinuxTab, TheAppsCookieFollowsItsHostToANewPort) {
  open_app();
  ASSERT_TRUE(eventually([&] { return !last_event("main cookie ").empty(); })) << events_text();
  const std::string first = last_event("main cookie ");
  ASSERT_EQ(first.rfind("session=s", 0), 0u) << events_text();
  const int first_port = port_in(dir_);
  const std::vector<pid_t> hosts = children_running(run_.pid, "launcher_host.py");
  ASSERT_EQ(hosts.size(), 1u);
  kill(hosts[0], SIGKILL);
  // The notice comes within a tick; its button is pressed as soon as it can be.
  EXPECT_TRUE(eventually(
      [&] {
        x11_.press_chord(main_.id, {XK_Alt_L, XK_r});
        return count("request / cookie " + first) == 1;
      },
      15000))
      << events_text();
  EXPECT_NE(port_in(dir_), first_port);
  close_app();
}

// Two apps that both ship the launcher under its usual name keep their cookies apart: the second app's host,
// started while the first app is open, never receives the first one's sign-in (cookies for 127.0.0.1 ignore
// the port), and signs its user in on its own.
TEST_F(LinuxTab, TwoInstallsKeepTheirCookiesApart) {
  open_app();
  ASSERT_TRUE(eventually([&] { return !last_event("main cookie ").empty(); })) << events_text();
  const std::string first_app = last_event("main cookie ");
  ASSERT_EQ(first_app.rfind("session=s", 0), 0u) << first_app;
  const fs::path other = temp_.path() / "Other App";
  install_demo(other);
  fs::copy_file(fs::path(LUMENFOLD_SOURCE_DIR) / "tests/e2e/tab_host.py", other / "scripts/launcher_host.py",
                fs::copy_options::overwrite_existing);
  fs::copy_file(LUMENFOLD_BINARY, other / "lumenfold");
  const Started second = start(other / "lumenfold", environment(), temp_.path() / "second.txt");
  const auto second_cookie = [&] {
    for (const std::string& line : lines_of(read_text(other / "events.txt")))
      if (line.rfind("main cookie ", 0) == 0) return line.substr(12);
    return std::string();
  };
  ASSERT_TRUE(eventually([&] { return !second_cookie().empty(); }, 30000)) << read_text(second.output);
  EXPECT_NE(second_cookie(), first_app) << "the second app got the first one's sign-in";
  EXPECT_EQ(second_cookie().rfind("session=s", 0), 0u) << second_cookie();
  const WindowInfo second_window = x11_.wait_for_window(lumenfold::kProductName, 10000, main_.id);
  ASSERT_NE(second_window.id, 0u);
  EXPECT_EQ(close_window(second, second_window), 0) << read_text(second.output);
  close_app();
}

// Unsaved work, in the main window or in a window the app opened (which goes with the main window): the main
// window's close asks that page first; Stay keeps every window and the work, the next close asks again, and
// Leave closes them all.
class LinuxTabUnsavedWork : public LinuxTab, public ::testing::WithParamInterface<bool> {};

TEST_P(LinuxTabUnsavedWork, ClosingTheMainWindowAsksThePageFirst) {
  const bool in_opened_window = GetParam();
  open_app();
  WindowInfo with_work = main_;
  std::vector<WindowInfo> opened;
  if (in_opened_window) {
    click(main_, kSecond[0], kSecond[1]);
    opened = other_windows(1);
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_TRUE(eventually([&] { return seen("second opener no"); })) << events_text();
    with_work = opened[0];
  }
  // The note is at the same place on both pages' left, below the first control.
  click(with_work, kNote[0], in_opened_window ? 100 : kNote[1]);
  xdotool({"type", "--delay", "50", " draft"});
  const std::string page = in_opened_window ? "second" : "main";
  ASSERT_TRUE(eventually([&] { return seen(page + " has unsaved work"); })) << events_text();
  const size_t windows = opened.size() + 1;
  // The page's question: the one window of the launcher besides those of the app.
  const auto question = [&] {
    std::vector<WindowInfo> found;
    for (const WindowInfo& window : other_windows(windows))
      if (opened.empty() || window.id != opened[0].id) found.push_back(window);
    return found;
  };
  x11_.request_close(main_.id);
  std::vector<WindowInfo> asked = question();
  ASSERT_EQ(asked.size(), 1u) << "the window closed without asking" << read_text(run_.output);
  EXPECT_LT(asked[0].width, 1280);
  // Return takes the default: stay.
  keys(asked[0], "Return");
  EXPECT_TRUE(x11_.wait_until_gone(asked[0].id, 5000));
  // A key's way to the page follows the answer's: once the page has answered the key, it has answered the
  // close, and a close that Stay had let through has been made.
  keys(with_work, "ctrl+plus");
  EXPECT_TRUE(eventually([&] { return last_width(events_text(), page) == 1163; })) << events_text();
  EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), windows);
  EXPECT_TRUE(running(run_.pid)) << "the launcher ended";
  // The work is still there to save; the next close asks again, and Leave closes.
  x11_.request_close(main_.id);
  asked = question();
  ASSERT_EQ(asked.size(), 1u) << read_text(run_.output);
  keys(asked[0], "alt+l");
  EXPECT_EQ(wait_exit(run_.pid, 15000), 0) << read_text(run_.output);
  EXPECT_TRUE(x11_.windows_titled(lumenfold::kProductName).empty());
}

INSTANTIATE_TEST_SUITE_P(Where, LinuxTabUnsavedWork, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "InAWindowTheAppOpened" : "InTheMainWindow";
                         });

// A page busy when the user closes its window answers once it is free: its question comes, however long that
// takes. A page that stays busy (hung) does not keep the window: it goes without asking, as a browser lets a
// hung tab go.
struct BusyPageCase {
  const char* name;
  const int* control;
  bool asks;
};
void PrintTo(const BusyPageCase& value, std::ostream* out) {
  *out << value.name;
}

class LinuxTabBusyPage : public LinuxTab, public ::testing::WithParamInterface<BusyPageCase> {};

TEST_P(LinuxTabBusyPage, ClosingWaitsForTheAnswerOfABusyPageAndLetsAHungOneGo) {
  open_app();
  click(main_, kNote[0], kNote[1]);
  xdotool({"type", "--delay", "50", " draft"});
  ASSERT_TRUE(eventually([&] { return seen("main has unsaved work"); })) << events_text();
  click(main_, GetParam().control[0], GetParam().control[1]);
  x11_.request_close(main_.id);
  if (!GetParam().asks) {
    EXPECT_EQ(wait_exit(run_.pid, 30000), 0) << read_text(run_.output);
    EXPECT_TRUE(x11_.windows_titled(lumenfold::kProductName).empty());
    // The hung page's process went with it: left alone, it would spin until the engine's own watchdog ends
    // it, ten seconds later.
    EXPECT_TRUE(eventually([] { return children_running(getpid(), "WebKitWebProcess").empty(); }, 3000));
    return;
  }
  const std::vector<WindowInfo> asked = other_windows(1);
  ASSERT_EQ(asked.size(), 1u) << "the window closed without asking" << read_text(run_.output);
  EXPECT_TRUE(running(run_.pid));
  keys(asked[0], "alt+l");
  EXPECT_EQ(wait_exit(run_.pid, 15000), 0) << read_text(run_.output);
}

INSTANTIATE_TEST_SUITE_P(Pages, LinuxTabBusyPage,
                         ::testing::Values(BusyPageCase{"BusyForASecond", kBusy, true},
                                           BusyPageCase{"Hung", kHang, false}),
                         [](const ::testing::TestParamInfo<BusyPageCase>& info) { return info.param.name; });

// A window the app opened shares its page's process with the main window; the user's close of it while that
// process hangs ends the process, and the main window's page, which went with it, is loaded again.
TEST_F(LinuxTab, AHungPageLetGoTakesItsProcessAndAPageThatSharedItLoadsAgain) {
  open_app();
  click(main_, kOpen[0], kOpen[1]);
  const std::vector<WindowInfo> opened = other_windows(1);
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_TRUE(eventually([&] { return seen("second opener yes"); })) << events_text();
  // The main window, behind the opened one, comes to the front to be clicked.
  xdotool({"windowraise", std::to_string(main_.id)});
  click(main_, kHang[0], kHang[1]);
  x11_.request_close(opened[0].id);
  EXPECT_TRUE(x11_.wait_until_gone(opened[0].id, 15000));
  EXPECT_TRUE(eventually([&] { return count("main loaded history 1 width 1280") == 2; }, 15000))
      << events_text();
  EXPECT_TRUE(running(run_.pid)) << "the launcher ended";
  close_app();
}

// The app's sign-in: the user's click on its /login, which the app redirects to its identity provider (here a
// service of the user's own on another port), which redirects back to the app with a code. The redirects are
// the app's, not the user's: the whole sign-in happens in the window.
TEST_F(LinuxTab, TheAppsSignInFollowsItsRedirectsInTheWindow) {
  open_app();
  click(main_, kAppSignIn[0], kAppSignIn[1]);
  EXPECT_TRUE(eventually([&] { return seen("signed in loaded history 2 width 1280"); })) << events_text();
  EXPECT_TRUE(seen("callback code=c1")) << events_text();
  EXPECT_TRUE(opened().empty()) << read_text(temp_.path() / "home/opened.txt");
  EXPECT_FALSE(notice_shown(main_));
  close_app();
}

TEST_F(LinuxTab, DownloadsTellTheTruth) {
  const fs::path downloads = temp_.path() / "home/Downloads";
  fs::create_directories(downloads);
  open_app();
  // A suggested name of 300 bytes is cut so that the engine's name for the unfinished file fits as well.
  click(main_, kLongName[0], kLongName[1]);
  std::vector<std::string> files;
  EXPECT_TRUE(eventually([&] { return (files = tree_of(downloads)).size() == 1; }));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("quarterly report xxx", 0), 0u);
  EXPECT_EQ(files[0].substr(files[0].size() - 4), ".csv");
  EXPECT_EQ(files[0].size(), 255u - 11u);
  EXPECT_TRUE(eventually([&] { return read_text(downloads / files[0]) == "a,b\n1,2\n"; }));
  // Its notice wraps the long name inside the window, with room to spare on the left.
  EXPECT_TRUE(eventually([&] { return notice_shown(main_); }));
  EXPECT_GT(notice_left(main_), 300);
  // A new window whose navigation became a download goes; the file comes.
  click(main_, kDownloadWindow[0], kDownloadWindow[1]);
  EXPECT_TRUE(eventually([&] { return read_text(downloads / "report.csv") == "a,b\n1,2\n"; }))
      << read_text(run_.output);
  // That window waits off screen for a first frame that never comes, and would come on screen without it
  // within a second: off screen or on, none but the main window is left once the file has come.
  EXPECT_TRUE(eventually([&] { return x11_.windows_titled(lumenfold::kProductName, true).size() == 1; }));
  close_app();
  EXPECT_EQ(tree_of(downloads), (std::vector<std::string>{files[0], "report.csv"}));
}

// A notebook server's "Download as": a window opened empty, then sent to the download's address. A browser
// closes such a tab once its download starts: the empty page it showed first is no page of the app's.
TEST_F(LinuxTab, AWindowOpenedEmptyThenSentToADownloadGoes) {
  const fs::path downloads = temp_.path() / "home/Downloads";
  fs::create_directories(downloads);
  open_app();
  click(main_, kDownloadThroughEmpty[0], kDownloadThroughEmpty[1]);
  EXPECT_TRUE(eventually([&] { return read_text(downloads / "report.csv") == "a,b\n1,2\n"; }))
      << read_text(run_.output);
  // Off screen or on, none but the main window is left once the file has come.
  EXPECT_TRUE(eventually([&] { return x11_.windows_titled(lumenfold::kProductName, true).size() == 1; }))
      << x11_.windows_titled(lumenfold::kProductName, true).size() << " windows";
  close_app();
}

// A click that calls window.open 200 times opens one window, as a browser's pop-up blocker allows.
TEST_F(LinuxTab, OneClickOpensAtMostOneWindow) {
  open_app();
  click(main_, kMany[0], kMany[1]);
  EXPECT_TRUE(eventually([&] { return seen("window.open gave 1 windows"); })) << events_text();
  EXPECT_EQ(other_windows(1).size(), 1u);
  // The next click is a gesture of its own. The new window lies over the main one: raised, as a user would.
  xdotool({"windowraise", std::to_string(main_.id)});
  click(main_, kOpen[0], kOpen[1]);
  EXPECT_EQ(other_windows(2).size(), 2u);
  close_app();
}

// The context menu's "Open Link" on a link to another site opens it outside, as a click does.
TEST_F(LinuxTab, TheContextMenusOpenLinkGoesWhereAClickGoes) {
  open_app();
  xdotool({"mousemove", "--window", std::to_string(main_.id), std::to_string(kSite[0] + 150),
           std::to_string(kSite[1] + 30), "click", "3"});
  // The menu is up: a window of its own over the main one.
  EXPECT_TRUE(eventually([&] {
    const unsigned long top = x11_.topmost_window(20, 20).id;
    return top != 0 && top != main_.id;
  }));
  // The first item of a link's menu: "Open Link".
  xdotool({"key", "Down", "Return"});
  EXPECT_TRUE(eventually([&] { return opened().size() == 1; }));
  EXPECT_EQ(opened(), std::vector<std::string>{"https://example.org/docs"});
  // A key's way to the page follows the menu's: once the page has answered two, a navigation of the window
  // let through with the open would have made it leave.
  keys(main_, "ctrl+plus");
  EXPECT_TRUE(eventually([&] { return last_width(events_text()) == 1163; })) << events_text();
  keys(main_, "ctrl+0");
  EXPECT_TRUE(eventually([&] { return last_width(events_text()) == 1280; })) << events_text();
  EXPECT_FALSE(seen("main leaving")) << events_text();
  EXPECT_EQ(count("main loaded history 1 width 1280"), 1u);
  EXPECT_TRUE(last_event("main shown history ").rfind("1", 0) == 0) << events_text();
  close_app();
}

// With no program for an address the user agreed to open, the window says so.
TEST_F(LinuxTab, AnAddressThatNoProgramTakesIsTold) {
  open_app();
  EXPECT_FALSE(notice_shown(main_));
  click(main_, kNoProgram[0], kNoProgram[1]);
  std::vector<WindowInfo> question = other_windows(1);
  ASSERT_EQ(question.size(), 1u);
  keys(question[0], "alt+o");
  EXPECT_TRUE(x11_.wait_until_gone(question[0].id, 5000));
  EXPECT_TRUE(eventually([&] { return notice_shown(main_); }));
  EXPECT_TRUE(opened().empty());
  close_app();
}

// window.print() shows GTK's print dialog; the page's script goes on once the user has answered it.
TEST_F(LinuxTab, WindowPrintShowsThePrintDialog) {
  open_app();
  click(main_, kPrint[0], kPrint[1]);
  const WindowInfo dialog = x11_.wait_for_window("Print", 15000);
  ASSERT_NE(dialog.id, 0u) << "no print dialog";
  // The page's report, a fetch of a few milliseconds, would have come long before the dialog had it not
  // waited.
  EXPECT_FALSE(seen("print returned")) << "window.print() returned with its dialog open";
  keys(dialog, "Escape");
  EXPECT_TRUE(x11_.wait_until_gone(dialog.id, 5000));
  EXPECT_TRUE(eventually([&] { return seen("print returned"); })) << events_text();
  close_app();
}

// Ctrl+F finds text in the page, as in a browser tab: what the user types goes to the window's own bar, the
// page scrolls to the first match, F3 and Shift+F3 go to the next and the previous, and Escape gives the keys
// back to the page.
TEST_F(LinuxTab, CtrlFFindsInThePageAndEscapeGivesTheKeysBack) {
  open_app();
  click(main_, kFindPage[0], kFindPage[1]);
  ASSERT_TRUE(eventually([&] { return last_event("find showing ") == "none"; })) << events_text();
  keys(main_, "ctrl+f");
  xdotool({"type", "--delay", "50", "needle"});
  EXPECT_TRUE(eventually([&] { return last_event("find showing ") == "first"; })) << events_text();
  keys(main_, "F3");
  EXPECT_TRUE(eventually([&] { return last_event("find showing ") == "second"; })) << events_text();
  keys(main_, "shift+F3");
  EXPECT_TRUE(eventually([&] { return last_event("find showing ") == "first"; })) << events_text();
  // The word went to the bar, not to the page.
  EXPECT_FALSE(seen("find key n")) << events_text();
  keys(main_, "Escape");
  keys(main_, "z");
  EXPECT_TRUE(eventually([&] { return seen("find key z"); })) << events_text();
  close_app();
}

// An app with a search of its own keeps its Ctrl+F: no bar takes the keys from it.
TEST_F(LinuxTab, APageThatAnswersCtrlFItselfKeepsIt) {
  open_app();
  click(main_, kFindPageOwn[0], kFindPageOwn[1]);
  ASSERT_TRUE(eventually([&] { return last_event("find showing ") == "none"; })) << events_text();
  keys(main_, "ctrl+f");
  EXPECT_TRUE(eventually([&] { return seen("find: the page's own search"); })) << events_text();
  keys(main_, "q");
  EXPECT_TRUE(eventually([&] { return seen("find key q"); })) << events_text();
  close_app();
}

// "Print to File" writes a PDF named after the page's title into the download folder, beside what is there,
// never into the launcher's working folder.
TEST_F(LinuxTab, PrintToFileGoesToTheDownloadFolderUnderThePagesTitle) {
  const fs::path downloads = temp_.path() / "home/Downloads";
  write_file(downloads / "tab test.pdf", "the user's own file\n");
  open_app();
  click(main_, kPrint[0], kPrint[1]);
  const WindowInfo dialog = x11_.wait_for_window("Print", 15000);
  ASSERT_NE(dialog.id, 0u) << "no print dialog";
  // GTK's dialog lists the printers it finds, here "Print to File" alone, at the top of its list; once that
  // is chosen, the file it offers shows below the list, and Return prints.
  ASSERT_TRUE(eventually([&] { return x11_.dark_pixels(dialog.id, 40, 76, 90, 22) > 0; }))
      << "no printer listed";
  xdotool({"mousemove", "--window", std::to_string(dialog.id), "82", "86", "click", "1"});
  ASSERT_TRUE(eventually([&] { return x11_.dark_pixels(dialog.id, 8, 282, 40, 26) > 0; }))
      << "no file offered";
  keys(dialog, "Return");
  EXPECT_TRUE(x11_.wait_until_gone(dialog.id, 5000));
  EXPECT_TRUE(eventually([&] { return seen("print returned"); })) << events_text();
  EXPECT_TRUE(
      eventually([&] { return read_text(downloads / "tab test (1).pdf").rfind("%PDF", 0) == 0; }, 15000))
      << testing::PrintToString(tree_of(downloads));
  EXPECT_EQ(read_text(downloads / "tab test.pdf"), "the user's own file\n");
  close_app();
  EXPECT_EQ(tree_of(downloads), (std::vector<std::string>{"tab test (1).pdf", "tab test.pdf"}));
}

// The page's process ends (the system ran out of memory, say): the page comes back once; a second end in the
// same page load is told in the window.
TEST_F(LinuxTab, APageWhoseProcessEndsIsLoadedAgainOnceThenTold) {
  open_app();
  const auto kill_page_process = [&] {
    const std::vector<pid_t> pages = children_running(run_.pid, "WebKitWebProcess");
    EXPECT_FALSE(pages.empty());
    for (pid_t page : pages) kill(page, SIGKILL);
  };
  kill_page_process();
  EXPECT_TRUE(eventually([&] { return count("main loaded history 1 width 1280") == 2; })) << events_text();
  EXPECT_FALSE(notice_shown(main_));
  kill_page_process();
  EXPECT_TRUE(eventually([&] { return notice_shown(main_); }));
  // The launcher chose the notice in the same turn as it would have chosen a reload, and the engine starts
  // the process for a load as it is told to load: none has started.
  EXPECT_TRUE(children_running(run_.pid, "WebKitWebProcess").empty()) << "the page was loaded again";
  EXPECT_EQ(count("main loaded history 1 width 1280"), 2u);
  close_app();
}

class LinuxTabForeignListener : public LinuxTab {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP()
          << "needs root to start a listener as another user: run the tests as root to include it (CI does)";
    LinuxTab::SetUp();
  }
};

// The page sends its window to another port of this machine by a frame, a script and a redirect: another
// user's program there gets nothing and the window says why; a service of the user's own is shown.
TEST_F(LinuxTabForeignListener, GetsNothingFromTheAppsWindow) {
  const ForeignListener foreign(temp_.path() / "foreign.txt");
  ASSERT_GT(foreign.port(), 0);
  write_file(dir_ / "target.txt", "http://127.0.0.1:" + std::to_string(foreign.port()) + "/\n");
  open_app();
  click(main_, kElsewhere[0], kElsewhere[1]);
  EXPECT_TRUE(eventually([&] { return seen("elsewhere stayed"); })) << events_text();
  EXPECT_EQ(foreign.count("request"), 0u);
  EXPECT_TRUE(notice_shown(main_));
  EXPECT_TRUE(opened().empty());
  // The same ways to a service of the user's own load it.
  const std::string own = read_text(dir_ / "own-service-port.txt");
  write_file(dir_ / "target.txt", "http://localhost:" + own.substr(0, own.find('\n')) + "/\n");
  keys(main_, "F5");
  EXPECT_TRUE(eventually([&] { return seen("own service request /"); })) << events_text();
  close_app();
  EXPECT_EQ(foreign.count("request"), 0u);
}

// The app's page sends a request of every kind a page has to another user's program on another port of this
// machine: none carries the app's cookie (cookies for 127.0.0.1 ignore the port), while the app's own
// requests still do.
TEST_F(LinuxTabForeignListener, NoRequestOfThePageCarriesTheAppsCookieToIt) {
  const ForeignListener foreign(temp_.path() / "foreign.txt");
  ASSERT_GT(foreign.port(), 0);
  write_file(dir_ / "target.txt", "http://127.0.0.1:" + std::to_string(foreign.port()) + "/\n");
  open_app();
  ASSERT_TRUE(eventually([&] { return !last_event("main cookie ").empty(); })) << events_text();
  const std::string signed_in = last_event("main cookie ");
  click(main_, kReach[0], kReach[1]);
  ASSERT_TRUE(eventually([&] { return seen("reach done"); }, 20000)) << events_text();
  EXPECT_TRUE(eventually([&] { return last_event("own request cookie ") == signed_in; })) << events_text();
  // Each kind reaches the listener, so that each was tried; none with the cookie.
  const std::vector<std::string> kinds = {"/style",  "/script", "/image",  "/named",
                                          "/fetch",  "/xhr",    "/socket", "/events",
                                          "/beacon", "/media",  "/worker", "/service-worker"};
  const auto arrived = [&](const std::string& path) {
    for (const std::string& line : lines_of(read_text(temp_.path() / "foreign.txt")))
      if (line.rfind("sent " + path + " ", 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(eventually([&] { return std::all_of(kinds.begin(), kinds.end(), arrived); }, 20000))
      << read_text(temp_.path() / "foreign.txt");
  for (const std::string& line : lines_of(read_text(temp_.path() / "foreign.txt")))
    EXPECT_EQ(line.find("session="), std::string::npos) << line;
  close_app();
}

}  // namespace
