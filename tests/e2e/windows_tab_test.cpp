// Lumenfold.exe's windows behave like browser tabs, shown with the stand-in runtime under Wine: a new window
// for a page of the app is a second window of ours with its own browser, handed back to the runtime; any
// other address goes to the user's program through the shell; window.close() closes only a window the app
// opened; the main window takes every other with it; the runtime's own download dialog stays; a hung page is
// asked about after about 30 s and closes without its question.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "windows_fixture.h"

namespace {

using namespace e2e;

class WindowsTab : public WindowsLauncher {
 protected:
  // The programs for web, mail and another scheme: wintool, noting what it was given. Wine takes them from
  // the machine's classes only.
  void register_recorder() {
    const std::string command = "\"" + wine_path(windows_build() / "tests/wintool.exe") +
                                "\" record-open \"" + wine_path(opened_file()) + "\" \"%1\"";
    registered_ = true;
    for (const char* scheme : {"https", "mailto", "lumenfold-test"}) {
      const std::string key = std::string("HKLM\\Software\\Classes\\") + scheme;
      ASSERT_EQ(reg({"add", key, "/v", "URL Protocol", "/t", "REG_SZ", "/d", "", "/f"}), 0);
      ASSERT_EQ(reg({"add", key + "\\shell\\open\\command", "/ve", "/t", "REG_SZ", "/d", command, "/f"}), 0);
    }
  }
  void TearDown() override {
    if (registered_)
      for (const char* scheme : {"https", "mailto", "lumenfold-test"})
        reg({"delete", std::string("HKLM\\Software\\Classes\\") + scheme, "/f"});
    WindowsLauncher::TearDown();
  }
  bool registered_ = false;
  fs::path opened_file() const { return temp_.path() / "opened.txt"; }
  std::vector<std::string> opened() const { return lines_of(read_text(opened_file())); }

  std::string app_page(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(std::atoi(read_text(dir_ / "launcher.port").c_str())) + path;
  }
};

TEST_F(WindowsTab, AnAppPageOpensInASecondWindowOfOursThatOnlyItsOwnCloseCloses) {
  const Started run = launch_with_runtime();
  runtime_command("new-window " + app_page("/second"));
  // The runtime notes the deferral's end and then what it opens, a line at a time.
  const std::string opens = "new window opens " + app_page("/second") + " in the given browser";
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), opens); }));
  std::vector<std::string> log = runtime_log(dir_);
  EXPECT_TRUE(has_line(log, "new window deferral complete"));
  EXPECT_TRUE(has_line(log, "new window deferred"));
  EXPECT_TRUE(has_line(log, "new window given browser 2 in a top-level window"));
  EXPECT_TRUE(has_line(log, "new window handled 1"));
  EXPECT_EQ(count_lines_starting(log, "controller for a top-level window"), 2u);
  // The new window came on screen once its page had loaded, not empty before it.
  std::string second_loaded;
  EXPECT_TRUE(eventually([&] {
    const std::vector<std::string> lines = runtime_log(dir_);
    const auto opened = std::find(lines.begin(), lines.end(), opens);
    const auto completed = std::find_if(opened, lines.end(), [](const std::string& line) {
      return line.rfind("completed navigation ", 0) == 0;
    });
    if (completed == lines.end()) return false;
    second_loaded = *completed;
    return true;
  }));
  EXPECT_NE(second_loaded.find("while the window is hidden"), std::string::npos) << second_loaded;
  std::vector<WindowInfo> windows;
  EXPECT_TRUE(
      eventually([&] { return (windows = x11_.windows_titled(lumenfold::kProductName)).size() == 2; }));
  for (const WindowInfo& window : windows) {
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 800);
  }
  // window.close() closes the window the app opened; in the main window it changes nothing.
  runtime_command("close-request 2");
  EXPECT_TRUE(eventually([&] { return x11_.windows_titled(lumenfold::kProductName).size() == 1; }));
  EXPECT_TRUE(has_line(runtime_log(dir_), "close 2"));
  runtime_command("close-request 1");
  runtime_turn();
  EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), 1u);
  EXPECT_FALSE(has_line(runtime_log(dir_), "close 1"));
  // No handler of the launcher's takes the runtime's own download dialog away.
  EXPECT_EQ(count_lines_starting(runtime_log(dir_), "web view asked for"), 0u);
  close_and_expect_exit(run, 0);
  EXPECT_EQ(host_exit_code(host_exit_), "0");
}

// A page whose one click calls window.open twice (the runtime raises both as the user's, its pop-up blocker
// being off in a WebView2): the second request comes while the first window is still being made, and opens
// nothing.
TEST_F(WindowsTab, OneGestureOpensOneWindowEvenWhileItIsBeingMade) {
  const Started run = launch_with_runtime();
  runtime_behaviour({"controller-delay 1500"});
  runtime_command("new-window " + app_page("/second?n=1"));
  runtime_command("new-window " + app_page("/second?n=2"));
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "new window left to the launcher"); }));
  EXPECT_TRUE(eventually([&] {
    return has_line(runtime_log(dir_),
                    "new window opens " + app_page("/second?n=1") + " in the given browser");
  }));
  const std::vector<std::string> log = runtime_log(dir_);
  EXPECT_EQ(count_lines_starting(log, "controller for a top-level window"), 2u);
  EXPECT_EQ(count_lines_starting(log, "new window deferred"), 1u);
  close_and_expect_exit(run, 0);
}

TEST_F(WindowsTab, ClosingTheMainWindowClosesTheSecondOneFirst) {
  const Started run = launch_with_runtime();
  runtime_command("new-window " + app_page("/second"));
  EXPECT_TRUE(eventually([&] { return x11_.windows_titled(lumenfold::kProductName).size() == 2; }));
  // The window manager's close goes to the main window, whose browser came first.
  close_and_expect_exit(run, 0);
  const std::vector<std::string> log = runtime_log(dir_);
  const auto second = std::find(log.begin(), log.end(), "close 2");
  const auto main = std::find(log.begin(), log.end(), "close 1");
  ASSERT_NE(second, log.end());
  ASSERT_NE(main, log.end());
  EXPECT_LT(second, main);
  EXPECT_TRUE(has_line(log, "browser window 2 destroyed after close"));
  EXPECT_TRUE(x11_.windows_titled(lumenfold::kProductName).empty());
  EXPECT_EQ(host_exit_code(host_exit_), "0");
}

TEST_F(WindowsTab, OtherAddressesGoToTheUsersProgramsAndNoPopUpOpens) {
  register_recorder();
  const Started run = launch_with_runtime();
  runtime_command("new-window https://example.org/new");
  runtime_command("navigate-by-user https://example.org/docs");
  runtime_command("navigate-by-user mailto:someone@example.org");
  EXPECT_TRUE(eventually([&] { return opened().size() == 3; })) << read_text(opened_file());
  // Each launch is a program of its own, which may note its address before an earlier one does.
  std::vector<std::string> addresses = opened();
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, (std::vector<std::string>{"https://example.org/docs", "https://example.org/new",
                                                 "mailto:someone@example.org"}));
  std::vector<std::string> log = runtime_log(dir_);
  EXPECT_TRUE(has_line(log, "new window handled 1"));
  EXPECT_TRUE(has_line(log, "new window left to the launcher"));
  EXPECT_EQ(count_lines_starting(log, "controller for a top-level window"), 1u);
  EXPECT_EQ(navigation_outcome("https://example.org/docs"), "cancelled");
  // The app's own pages stay in its window.
  runtime_command("navigate-by-user " + app_page("/next"));
  EXPECT_TRUE(eventually([&] { return navigation_outcome(app_page("/next")) == "goes on"; }));
  // Another scheme's program only after the user's OK; Return would press the default, Cancel.
  runtime_command("new-window lumenfold-test://open/this");
  EXPECT_NE(wait_for_message(20000).find("lumenfold-test://open/this"), std::string::npos);
  EXPECT_EQ(lines_of(wintool({"click-cancel"}).output), std::vector<std::string>{"default cancel"});
  EXPECT_TRUE(eventually([&] { return wintool({"message"}).code != 0; })) << "the question is still there";
  runtime_command("new-window lumenfold-test://open/this");
  wait_for_message(20000);
  EXPECT_EQ(wintool({"click-ok"}).code, 0);
  EXPECT_TRUE(eventually([&] { return opened().size() == 4; }));
  EXPECT_EQ(opened().back(), "lumenfold-test://open/this");
  EXPECT_FALSE(
      has_line(runtime_log(dir_), "new window opens lumenfold-test://open/this in a runtime pop-up window"));
  // The message box has gone, and no window of the runtime's came.
  EXPECT_TRUE(eventually([&] { return x11_.windows_titled(lumenfold::kProductName).size() == 1; }));
  // A scheme that no program takes: the window says so once the user has said to open it.
  runtime_command("navigate-by-user lumenfold-none://open/this");
  EXPECT_NE(wait_for_message(20000).find("lumenfold-none://open/this"), std::string::npos);
  EXPECT_EQ(wintool({"click-ok"}).code, 0);
  std::string told;
  EXPECT_TRUE(eventually([&] {
    told = wintool({"message"}).output;
    return told.find("No program on this computer opens lumenfold-none://open/this.") != std::string::npos;
  })) << told;
  EXPECT_EQ(wintool({"click-ok"}).code, 0);
  EXPECT_EQ(opened().size(), 4u);
  // Each hand-off through the shell ran from the window's own loop, none inside a handler of the runtime's.
  EXPECT_FALSE(has_line(runtime_log(dir_), "a handler of the launcher's ran the thread's messages"));
  close_and_expect_exit(run, 0);
}

// The page sends its window, or a frame, to another port of this machine: a program there that is not the
// user's (under Wine, a listener of Linux's own, which no Windows account owns) is not loaded, and the window
// says why; a service of the user's own loads. A new window the user did not ask for opens nothing.
TEST_F(WindowsTab, APageCannotSendItsWindowToAProgramThatIsNotTheUsers) {
  const testing_support::Listener foreign;
  const int own = serve_from_windows();
  const Started run = launch_with_runtime();
  const std::string foreign_page = "http://127.0.0.1:" + std::to_string(foreign.port()) + "/";
  for (const char* how : {"navigate-by-page", "frame-navigate-by-page"}) {
    runtime_command(std::string(how) + " " + foreign_page);
    // "navigation N to URI cancelled", or "navigation N of a frame to URI cancelled".
    const std::string logged =
        std::string(how[0] == 'f' ? " of a frame" : "") + " to " + foreign_page + " cancelled";
    EXPECT_TRUE(eventually([&] {
      const std::vector<std::string> log = runtime_log(dir_);
      return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.rfind("navigation ", 0) == 0 && line.find(" by the user") == std::string::npos &&
               line.size() > logged.size() &&
               line.compare(line.size() - logged.size(), logged.size(), logged) == 0 &&
               line.find_first_not_of("0123456789", 11) == line.size() - logged.size();
      });
    })) << logged;
    const std::string message = wait_for_message(20000);
    EXPECT_NE(message.find("http://127.0.0.1:" + std::to_string(foreign.port())), std::string::npos)
        << message;
    press_return_on_message();
    EXPECT_TRUE(eventually([&] { return wintool({"message"}).code != 0; })) << "the notice is still there";
  }
  const std::string own_page = "http://localhost:" + std::to_string(own) + "/";
  runtime_command("navigate-by-page " + own_page);
  EXPECT_TRUE(eventually([&] { return navigation_outcome(own_page) == "goes on"; }));
  runtime_command("new-window-by-page " + app_page("/second"));
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "new window left to the launcher"); }));
  EXPECT_EQ(count_lines_starting(runtime_log(dir_), "controller for a top-level window"), 1u);
  close_and_expect_exit(run, 0);
}

// localhost may be reached on ::1 as well as on 127.0.0.1: with the user's own service on 127.0.0.1 and a
// program that is not the user's (under Wine, one of Linux's own) on ::1 of the same port, a page's
// navigation to localhost there is refused, and one to 127.0.0.1 loads.
TEST_F(WindowsTab, LocalhostIsRefusedWhenAnotherUsersProgramListensOnItsIpv6Address) {
  const int own = serve_from_windows();
  const int foreign = socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(foreign, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<uint16_t>(own));
  ASSERT_EQ(bind(foreign, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(foreign, 4), 0);
  const Started run = launch_with_runtime();
  const std::string localhost = "http://localhost:" + std::to_string(own) + "/";
  runtime_command("navigate-by-page " + localhost);
  EXPECT_NE(wait_for_message(20000).find("http://localhost:" + std::to_string(own)), std::string::npos);
  press_return_on_message();
  EXPECT_TRUE(eventually([&] { return wintool({"message"}).code != 0; })) << "the notice is still there";
  const std::string ipv4 = "http://127.0.0.1:" + std::to_string(own) + "/";
  runtime_command("navigate-by-page " + ipv4);
  EXPECT_TRUE(eventually([&] { return navigation_outcome(ipv4) == "goes on"; }));
  close_and_expect_exit(run, 0);
  close(foreign);
}

// What the page fetches by itself from another port of this machine (an image, a stylesheet, a script, XHR,
// fetch, an EventSource, media, a beacon) never reaches a program there that is not the user's: the launcher
// answers it with a refusal before it is sent, and says nothing. Requests to the app, and to a service of the
// user's own by either of its names, are sent.
TEST_F(WindowsTab, APagesRequestsNeverReachAProgramThatIsNotTheUsers) {
  const testing_support::Listener foreign;
  const int own = serve_from_windows();
  const Started run = launch_with_runtime();
  const std::string foreign_base = "http://127.0.0.1:" + std::to_string(foreign.port()) + "/";
  for (const char* kind :
       {"image", "stylesheet", "script", "xhr", "fetch", "event-source", "media", "ping"}) {
    runtime_command(std::string("request ") + kind + " " + foreign_base + kind);
    EXPECT_TRUE(eventually([&] {
      return has_line(runtime_log(dir_), std::string("request ") + kind + " to " + foreign_base + kind +
                                             " answered by the app with 403 Forbidden");
    })) << kind;
  }
  for (const std::string& sent : {app_page("/api"), "http://127.0.0.1:" + std::to_string(own) + "/data",
                                  "http://localhost:" + std::to_string(own) + "/data"}) {
    runtime_command("request fetch " + sent);
    EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "request fetch to " + sent + " sent"); }))
        << sent;
  }
  EXPECT_NE(wintool({"message"}).code, 0) << "a refused request is not told";
  close_and_expect_exit(run, 0);
}

// Unsaved work, in the main window or in a window the app opened (which goes with the main window): the main
// window's close runs that page's beforeunload (the runtime's Leave/Stay dialog) first; Stay keeps every
// window and the work, the next close asks again, and Leave closes them all, the main window last.
class WindowsTabUnsavedWork : public WindowsTab, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowsTabUnsavedWork, ClosingTheMainWindowAsksThePageFirst) {
  const bool in_opened_window = GetParam();
  const Started run = launch_with_runtime();
  const WindowInfo main_window = x11_.wait_for_window(lumenfold::kProductName, 5000);
  ASSERT_NE(main_window.id, 0u);
  const size_t windows = in_opened_window ? 2 : 1;
  if (in_opened_window) {
    runtime_command("new-window " + app_page("/second"));
    ASSERT_TRUE(eventually([&] { return x11_.windows_titled(lumenfold::kProductName).size() == 2; }));
  }
  const std::string browser = in_opened_window ? "2" : "1";
  runtime_command("unsaved-work " + browser);
  ASSERT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "command unsaved-work " + browser); }));
  x11_.request_close(main_window.id);
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "beforeunload asks"); }))
      << "the window closed without asking" << read_text(dir_ / "webview2-log.txt");
  runtime_command("beforeunload-answer stay");
  runtime_turn();
  EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), windows);
  EXPECT_TRUE(testing_support::running(run.pid));
  EXPECT_FALSE(has_line(runtime_log(dir_), "close " + browser));
  x11_.request_close(main_window.id);
  EXPECT_TRUE(eventually([&] { return count("beforeunload asks") == 2; }));
  runtime_command("beforeunload-answer leave");
  EXPECT_EQ(wait_exit(run.pid, 20000), 0) << read_text(dir_ / "webview2-log.txt");
  EXPECT_EQ(navigation_outcome("about:blank"), "goes on") << read_text(dir_ / "webview2-log.txt");
  const std::vector<std::string> log = runtime_log(dir_);
  const auto main = std::find(log.begin(), log.end(), "close 1");
  ASSERT_NE(main, log.end());
  if (in_opened_window) {
    EXPECT_LT(std::find(log.begin(), log.end(), "close 2"), main);
  }
  EXPECT_EQ(host_exit_code(host_exit_), "0");
}

INSTANTIATE_TEST_SUITE_P(Where, WindowsTabUnsavedWork, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "InAWindowTheAppOpened" : "InTheMainWindow";
                         });

// The launcher's own navigations are raised as user initiated, as everything started through the runtime's
// API is: its first navigation, its reloads and their redirects (a sign-in page, another name of this
// machine) stay in the window. A link the user follows away from the app still goes to the user's browser.
TEST_F(WindowsTab, TheLaunchersOwnNavigationsAndTheirRedirectsStayInTheWindow) {
  register_recorder();
  const Started run = launch_with_runtime();
  EXPECT_TRUE(eventually([&] { return navigation_outcome(app_page("/")) == "goes on"; }));
  runtime_command("redirect https://login.example.org/sign-in");
  EXPECT_TRUE(eventually([&] { return navigation_outcome("https://login.example.org/sign-in") != ""; }));
  EXPECT_EQ(navigation_outcome("https://login.example.org/sign-in"), "goes on");
  // A crashed page is loaded again by the launcher, and its redirect stays too.
  runtime_command("process-failed 1");
  EXPECT_TRUE(eventually([&] { return count("reload 1") == 1; }));
  EXPECT_TRUE(eventually([&] { return count_lines_starting(runtime_log(dir_), "navigation ") == 3; }));
  runtime_command("redirect https://login.example.org/again");
  EXPECT_TRUE(eventually([&] { return navigation_outcome("https://login.example.org/again") != ""; }));
  EXPECT_EQ(navigation_outcome("https://login.example.org/again"), "goes on");
  // The user's own link away from the app leaves it.
  runtime_command("navigate-by-user https://example.org/docs");
  EXPECT_TRUE(eventually([&] { return opened().size() == 1; })) << read_text(opened_file());
  EXPECT_EQ(opened(), std::vector<std::string>{"https://example.org/docs"});
  EXPECT_EQ(navigation_outcome("https://example.org/docs"), "cancelled");
  close_and_expect_exit(run, 0);
}

// The app's sign-in: the user's click on its /login, which the app redirects to its identity provider, which
// redirects back to the app. The runtime raises the redirects with the user's gesture of the click they
// continue, but they are the server's: the sign-in stays in the window. A redirect to a program of this
// machine that is not the user's is still stopped, and the window says why.
TEST_F(WindowsTab, TheAppsSignInFollowsItsRedirectsInTheWindow) {
  register_recorder();
  const testing_support::Listener foreign;
  const Started run = launch_with_runtime();
  EXPECT_TRUE(eventually([&] { return navigation_outcome(app_page("/")) == "goes on"; }));
  runtime_command("navigate-by-user " + app_page("/login"));
  EXPECT_TRUE(eventually([&] { return navigation_outcome(app_page("/login")) == "goes on"; }));
  runtime_command("redirect https://login.example.org/sign-in");
  EXPECT_TRUE(eventually([&] { return navigation_outcome("https://login.example.org/sign-in") != ""; }));
  EXPECT_EQ(navigation_outcome("https://login.example.org/sign-in"), "goes on");
  runtime_command("redirect " + app_page("/callback?code=c1"));
  EXPECT_TRUE(eventually([&] { return navigation_outcome(app_page("/callback?code=c1")) != ""; }));
  EXPECT_EQ(navigation_outcome(app_page("/callback?code=c1")), "goes on");
  EXPECT_TRUE(opened().empty()) << read_text(opened_file());
  // The same click, sent on by the app to another user's program.
  const std::string foreign_page = "http://127.0.0.1:" + std::to_string(foreign.port()) + "/";
  runtime_command("navigate-by-user " + app_page("/login?again"));
  EXPECT_TRUE(eventually([&] { return navigation_outcome(app_page("/login?again")) == "goes on"; }));
  runtime_command("redirect " + foreign_page);
  EXPECT_TRUE(eventually([&] { return navigation_outcome(foreign_page) != ""; }));
  EXPECT_EQ(navigation_outcome(foreign_page), "cancelled");
  const std::string message = wait_for_message(20000);
  EXPECT_NE(message.find("http://127.0.0.1:" + std::to_string(foreign.port())), std::string::npos) << message;
  EXPECT_EQ(wintool({"click-ok"}).code, 0);
  EXPECT_TRUE(eventually([&] { return wintool({"message"}).code != 0; })) << "the notice is still there";
  EXPECT_TRUE(opened().empty()) << read_text(opened_file());
  close_and_expect_exit(run, 0);
}

// A page that stops responding is reported every few seconds until it responds, at a pace the runtime
// chooses (about every 15 s in Microsoft's example), and never said to respond again. A long script or a busy
// machine is no reason to throw the page's state away: after about 30 s the user is asked, and the page is
// reloaded only when the user says so; a page that responds meanwhile takes the question back.
struct HangCase {
  const char* name;
  const char* hang;  // the stand-in's command: the reports' pace, and when the first comes
  bool responds_while_asked;
};

void PrintTo(const HangCase& each, std::ostream* out) {
  *out << each.name;
}

class WindowsTabHang : public WindowsTab, public ::testing::WithParamInterface<HangCase> {};

TEST_P(WindowsTabHang, IsAskedAboutAfterAbout30sAndTheQuestionGoesWhenThePageResponds) {
  const HangCase& each = GetParam();
  register_recorder();
  const Started run = launch_with_runtime();
  EXPECT_TRUE(eventually([&] { return navigation_outcome(app_page("/")) == "goes on"; }));
  // The page has unsaved work: a reload asks it first.
  runtime_command("unsaved-work");
  runtime_command(each.hang);
  EXPECT_TRUE(eventually([&] { return count("unresponsive report") >= 2; }, 25000));
  EXPECT_NE(wintool({"message"}).code, 0) << "asked too soon";
  const std::string question = wait_for_message(35000);
  EXPECT_EQ(lines_of(question).at(0), "The page is not responding.") << question;
  EXPECT_EQ(count("reload 1"), 0u);
  if (each.responds_while_asked) {
    runtime_command("responsive");
    EXPECT_TRUE(eventually([&] { return wintool({"message"}).code != 0; })) << "the question stayed";
    runtime_turn();
    EXPECT_EQ(count("reload 1"), 0u) << "a page that responded was reloaded";
    runtime_command("unsaved-work");
  } else {
    EXPECT_EQ(wintool({"click-yes"}).code, 0);
    EXPECT_TRUE(eventually([&] { return count("reload 1") == 1; }));
    // The hung page's beforeunload runs once the page responds; the user stays. The launcher's reload never
    // began, and the user's next link away from the app still goes to the user's browser.
    runtime_command("responsive");
    EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "beforeunload asks"); }));
    runtime_command("beforeunload-answer stay");
    runtime_command("navigate-by-user https://example.org/docs");
    EXPECT_TRUE(eventually([&] { return opened().size() == 1; })) << read_text(opened_file());
    EXPECT_EQ(navigation_outcome("https://example.org/docs"), "cancelled");
  }
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 5000);
  x11_.request_close(window.id);
  EXPECT_TRUE(
      eventually([&] { return count("beforeunload asks") >= (each.responds_while_asked ? 1u : 2u); }));
  runtime_command("beforeunload-answer leave");
  EXPECT_EQ(wait_exit(run.pid, 20000), 0) << read_text(run.output);
}

INSTANTIATE_TEST_SUITE_P(Cadences, WindowsTabHang,
                         ::testing::Values(HangCase{"Every15sAnsweredYes", "hang 15000 1000", false},
                                           HangCase{"Every2sRespondingWhileAsked", "hang 2000", true}),
                         [](const ::testing::TestParamInfo<HangCase>& info) { return info.param.name; });

// A hung page cannot answer the question before it leaves: the user's close of its window goes on without it,
// whether the runtime had reported the hang before the close or reports it after.
class WindowsTabHungClose : public WindowsTab, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowsTabHungClose, AHungPageWithUnsavedWorkClosesAtTheUsersClose) {
  const bool reported_before = GetParam();
  const Started run = launch_with_runtime();
  EXPECT_TRUE(eventually([&] { return navigation_outcome(app_page("/")) == "goes on"; }));
  runtime_command("unsaved-work");
  runtime_command(reported_before ? "hang 2000" : "hang 10000");
  if (reported_before) {
    EXPECT_TRUE(eventually([&] { return count("unresponsive report") > 0; }));
  }
  close_and_expect_exit(run, 0);
  // The close asked the page only when no hang had been reported yet.
  EXPECT_EQ(has_line(runtime_log(dir_), "beforeunload waits for the page to respond"), !reported_before);
}

INSTANTIATE_TEST_SUITE_P(When, WindowsTabHungClose, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ReportedBeforeTheClose" : "ReportedAfterTheClose";
                         });

// The user closes the window, the page asks about its unsaved work and the user stays; later the page hangs.
// The close is over: the window stays, and the hang is asked about as any other.
TEST_F(WindowsTab, AHangAfterTheUserStayedClosesNothing) {
  const Started run = launch_with_runtime();
  const WindowInfo window = x11_.wait_for_window(lumenfold::kProductName, 5000);
  runtime_command("unsaved-work");
  x11_.request_close(window.id);
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "beforeunload asks"); }));
  runtime_command("beforeunload-answer stay");
  runtime_command("hang 2000");
  EXPECT_TRUE(eventually([&] { return count("unresponsive report") >= 2; }, 10000));
  EXPECT_TRUE(testing_support::running(run.pid)) << "the window closed";
  EXPECT_EQ(x11_.windows_titled(lumenfold::kProductName).size(), 1u);
  // Once the page responds again (the launcher's script in it ends), its close asks it again.
  const size_t scripts_ended = count("script 1 ends");
  runtime_command("responsive");
  EXPECT_TRUE(eventually([&] { return count("script 1 ends") > scripts_ended; }));
  x11_.request_close(window.id);
  EXPECT_TRUE(eventually([&] { return count("beforeunload asks") == 2; }));
  runtime_command("beforeunload-answer leave");
  EXPECT_EQ(wait_exit(run.pid, 20000), 0);
}

// A browser that crashes while its page hangs takes the hang with it: the new browser's page is asked about
// nothing.
TEST_F(WindowsTab, AHangEndsWithItsBrowser) {
  const Started run = launch_with_runtime();
  runtime_command("hang 2000");
  EXPECT_TRUE(eventually([&] { return count("unresponsive report") >= 1; }));
  runtime_command("process-failed 0");
  EXPECT_TRUE(eventually([&] { return count(navigated_) == 2; }));
  // Past the 30 s the old hang would have taken to be asked about, by the clock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(33);
  bool asked = false;
  while (!asked && std::chrono::steady_clock::now() < until) {
    asked = wintool({"message"}).code == 0;
    testing_support::sleep_ms(500);
  }
  EXPECT_FALSE(asked) << "asked about a hang";
  close_and_expect_exit(run, 0);
}

// Navigations may overlap: the user's link may begin while the launcher's own reload of a crashed page has
// not. Each is known for what it is: the user's link away from the app goes to the user's browser, and the
// reload loads the page once.
TEST_F(WindowsTab, TheUsersLinkAndTheLaunchersReloadAreToldApartWhenTheyOverlap) {
  register_recorder();
  const Started run = launch_with_runtime();
  runtime_behaviour({"navigation-start-delay 1500"});
  runtime_command("process-failed 1");
  EXPECT_TRUE(eventually([&] { return count("reload 1") == 1; }));
  runtime_command("navigate-by-user https://example.org/docs");
  EXPECT_TRUE(eventually([&] { return opened().size() == 1; })) << read_text(opened_file());
  EXPECT_EQ(navigation_outcome("https://example.org/docs"), "cancelled");
  EXPECT_TRUE(eventually([&] { return count_lines_starting(runtime_log(dir_), "navigation ") == 3; }));
  EXPECT_EQ(navigation_outcome(app_page("/")), "goes on");
  runtime_turn();
  EXPECT_EQ(count("reload 1"), 1u);
  close_and_expect_exit(run, 0);
}

// put_NewWindow may refuse the browser it is given: the window made for it closes, with its browser, and
// the request is answered.
TEST_F(WindowsTab, ANewWindowWhoseBrowserIsRefusedCloses) {
  runtime_behaviour({"refuse-new-window 1"});
  const Started run = launch_with_runtime();
  runtime_command("new-window " + app_page("/second"));
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "new window deferral complete"); }));
  EXPECT_TRUE(eventually([&] { return has_line(runtime_log(dir_), "close 2"); }));
  EXPECT_TRUE(has_line(runtime_log(dir_), "new window refused browser 2 in a top-level window 0x80004005"));
  EXPECT_TRUE(
      eventually([&] { return has_line(runtime_log(dir_), "browser window 2 destroyed after close"); }));
  EXPECT_TRUE(eventually([&] { return x11_.windows_titled(lumenfold::kProductName).size() == 1; }));
  // The next one is taken.
  runtime_command("new-window " + app_page("/third"));
  EXPECT_TRUE(eventually([&] { return x11_.windows_titled(lumenfold::kProductName).size() == 2; }));
  EXPECT_TRUE(has_line(runtime_log(dir_), "new window given browser 3 in a top-level window"));
  close_and_expect_exit(run, 0);
  EXPECT_EQ(host_exit_code(host_exit_), "0");
}

}  // namespace
