// Linux only, inside the window layer: the browser session of a run and its top-level windows. window.cpp
// makes them; new_windows.cpp, downloads.cpp, keys.cpp and prompts.cpp each add one concern to every window
// or to the session.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../addresses.h"
#include "../os.h"
#include "../page_crashes.h"
#include "../placement.h"
#include "webkit.h"

namespace lumenfold {

class Browser;

// One download and the file it was given.
struct Download {
  Download(Browser& browser, WebKitDownload* download) : browser(browser), download(download) {}
  Browser& browser;
  WebKitDownload* download;
  std::string path;
  bool failed = false;
  bool stopping = false;
};

// One top-level window of the launcher and the view that fills it.
struct AppWindow {
  Browser& browser;
  bool main;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* view = nullptr;
  // The bar that finds text in the page (find_bar.cpp), once the user has asked for it, and its entry.
  GtkWidget* find_bar = nullptr;
  GtkWidget* find_entry = nullptr;
  // The notice at the bottom of the window while it shows.
  GtkWidget* notice = nullptr;
  guint notice_timer = 0;
  // A page other than the empty one was committed in the view: a window without one, whose navigation became
  // a download, has shown nothing.
  bool shown_a_page = false;
  // The user asked to close the window; the page's beforeunload answers first.
  bool closing = false;
  // The page's question before the window closes is on screen.
  bool asking_to_leave = false;
  // The page's process ended and the page was loaded again; a second end in the same page load is told.
  PageCrashes crashes{};
  // Kept off screen until the page's first frame (first_show.cpp): mapped where no screen is on X11, shown
  // with its drawing held on Wayland. Whether the page's document has arrived, the wait's timer, and where
  // the window goes on screen (X11).
  bool off_screen = false;
  bool document_arrived = false;
  guint first_frame_wait = 0;
  int placed_x = 0;
  int placed_y = 0;
  // The place was chosen (window.open's, or a step from the opener), not left to the window manager.
  bool placed_as_asked = false;
  // For a window that a page opened: where the window of that page was (its outer top-left, as GTK moves
  // windows) when it opened this one, and the work area of its monitor.
  GdkPoint opener_position{};
  ScreenBox opener_work_area{};
  // Called once when the window has come on screen (the starting window goes then).
  std::function<void()> on_shown = nullptr;
  // The token of a launch that asked for the window while it was off screen: it comes to the front with it as
  // it comes on screen (present_window).
  std::string activation_token{};
};

// One web context for every window of a run, so that they share cookies, storage and the permission answers.
class Browser {
 public:
  // warm: starts the engine's processes at once, on an empty page of a view that is never shown. The main
  // view is then its related view: it starts on the same processes, and its history starts at the app's page.
  Browser(const WebKitApi& webkit, System& system, bool warm);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // A new top-level window around view, hidden; it goes when the user closes it, or with the main window.
  AppWindow& frame(GtkWidget* view, bool main);
  // The main window's view: related to the warm view when there is one.
  GtkWidget* main_view();
  // The window that shows view, or the main one.
  AppWindow* window_showing(GtkWidget* view);
  // Loads url, the app's page, in view once the session keeps the app's cookies to url's port
  // (app_cookies.cpp): at once when it already does.
  void load_app_page(GtkWidget* view, const std::string& url);
  // Every window goes at once, without asking its page; each takes itself off the list as it goes, and may
  // take others with it.
  void destroy_every_window();

  const WebKitApi& webkit;
  // Whose program listens on a port, for the rules of the page's navigations.
  System& system;
  GObject* context = nullptr;
  // The scripts and content rules of every view of the session.
  GObject* content_manager = nullptr;
  // The profile's cookie store.
  std::string cookie_store;
  // The page address of the app; addresses of its origin open in windows of the launcher.
  std::string app_address;
  // What the user answered for an origin and a permission, for the rest of the run.
  std::map<std::string, bool> permission_answers;
  // The user's presses of a button or key in any window of the run, counted, and the one that last opened a
  // window: one each, as a browser's pop-up blocker allows.
  unsigned gesture = 0;
  unsigned gesture_that_opened = ~0u;
  // Downloads that are still running.
  std::vector<std::unique_ptr<Download>> downloads;
  std::vector<AppWindow*> windows;
  // The user closed the main window: the page of each window is asked in turn, the windows the app opened
  // first, and the main window last. Staying in any of them ends it.
  bool closing_app = false;

 private:
  static void on_window_destroyed(GtkWidget* window, gpointer app);
  static void count_gestures(GdkEvent* event, gpointer browser);
  // app_cookies.cpp
  struct RulesCompilation;
  void start_cookie_rules(const std::string& cache_folder);
  void stop_cookie_rules();

  // Where the compiled content rules are kept, the port that the session's rules keep the cookies to (-1
  // before the first), the compilation under way, and the app's page that waits for it.
  GObject* store_ = nullptr;
  int rules_port_ = -1;
  RulesCompilation* compiling_ = nullptr;
  GtkWidget* waiting_view_ = nullptr;
  std::string waiting_url_;
  GObject* settings_ = nullptr;
  GObject* policies_ = nullptr;
  GtkWidget* warm_view_ = nullptr;
};

// notices.cpp: the notice at the bottom right of app's window, with a button that opens folder when it is
// not empty.
void show_corner_notice(AppWindow& app, const std::string& text, const std::string& folder = std::string());

// closing.cpp: the user's close asks the page first (beforeunload), as a browser tab does; a page whose
// process ends is loaded again once, and a window that only downloaded goes.
void watch_closing(AppWindow& app);
// While the main window's close goes on, asks the next window's page: called once a window has gone.
void ask_next_window(Browser& browser);

// new_windows.cpp: window.open, link targets and "Open Link in New Window" open windows of the launcher for
// the app's own pages, and every other address outside it; window.close() closes a window it opened.
void watch_new_windows(AppWindow& app);

// The work area of the monitor that shows window (of the main monitor while it is not on screen yet), in
// GTK's logical pixels.
ScreenBox work_area_of(GtkWindow* window);
// The work area of the monitor at point, or nearest to it.
ScreenBox work_area_at(const GdkPoint& point);
// Hands address to the program the user has for it, asking first where its destination says so; an address
// of the app or of nowhere opens nothing. The window tells when no program took it.
void open_outside(const std::string& address, Destination destination, AppWindow& app);
// The window that shows a download closes when its first navigation became that download.
void close_if_only_downloaded(AppWindow& app);

// first_show.cpp: the window's first show, off screen until its page has painted its first frame (at most a
// second), then on screen with that frame in it; at once where the display cannot do that. At position when
// given, else where the window manager puts it.
void show_first_time(AppWindow& app, const GdkPoint* position = nullptr);
// A window still waiting off screen comes on screen at once.
void show_on_screen(AppWindow& app);
// Brings app's window to the front with the token that the desktop gave the launch that asked (empty when it
// gave none); a window still off screen comes to the front as it comes on screen.
void present_window(AppWindow& app, const std::string& activation_token);
// Brings a window of the launcher to the front with the activation token of the launch that asked for it
// (none: empty).
void present_with_token(GtkWindow* window, const std::string& activation_token);

// keys.cpp: reload, zoom and history keys, as in a browser tab.
void watch_keys(AppWindow& app);

// prompts.cpp: the user answers a page's permission requests.
void watch_permissions(AppWindow& app);
// A modal question for parent; calls answer with the user's choice (false when the window goes first).
void ask(GtkWindow* parent, const std::string& question, const char* no, const char* yes,
         std::function<void(bool)> answer);

// downloads.cpp: where downloads go, and the notice that tells of each.
void watch_downloads(Browser& browser);
// The user's folder for downloads (XDG's), else the home folder.
std::string download_folder();

// find_bar.cpp: Ctrl+F opens a bar of the window's own that finds text in the page, as a browser tab does,
// unless the page answers Ctrl+F itself; F3 and Shift+F3 (Enter and Shift+Enter in the bar) go to the next
// and the previous match, and Escape closes the bar and gives the keys back to the page.
void watch_find_keys(AppWindow& app);

// printing.cpp: "Print to File" offers a PDF named after the page's title in the download folder, as a
// browser tab does, and never a file in the launcher's working folder.
void watch_printing(AppWindow& app);
// Stops the downloads that still run and removes their partial files.
void stop_downloads(Browser& browser);

}  // namespace lumenfold
