// Windows only: the launcher window, a Win32 top-level window filled by a WebView2 browser, with the windows
// it opens for the app, and what a real desktop asks of such windows: the browser learns of focus, moves, DPI
// changes and minimising, closes before its window, and comes back once after its process crashes.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "../addresses.h"
#include "../desktop.h"
#include "../page_crashes.h"
#include "../placement.h"
#include "browser.h"
#include "webview2.h"
#include "webview2_runtime.h"

namespace lumenfold {

class WebViewWindow;

// A question for the user that a runtime handler could not ask itself: no modal loop may run inside one.
struct Question {
  enum Kind {
    kOpenElsewhere,  // text: the address
    kPageNotResponding,
    kTell,        // text: what the window says
    kAppStopped,  // text: what the window says; yes does act
  } kind;
  std::string text;
  std::function<void()> act;
};

// One top-level window of the app and the browser that fills it.
struct FramedBrowser {
  WebViewWindow* owner = nullptr;
  bool main = false;
  HWND frame = nullptr;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> web_view;
  bool minimized = false;
  // The window is shown once it was asked to be (its size given) and its page has loaded, or by a timer.
  bool shown = false;
  bool show_asked = false;
  bool page_loaded = false;
  // The user asked to close the window: the page was sent to about:blank so that its beforeunload runs.
  bool leaving = false;
  bool closing = false;  // its frame is being destroyed
  // Navigations the launcher started (its page, reloads) whose NavigationStarting has not come yet, and the
  // NavigationId of the last one that came: its redirects are the launcher's too.
  // One entry each, in the order started; true for the reload after a crashed page.
  std::deque<bool> own_navigations_pending;
  UINT64 own_navigation = 0;
  bool has_own_navigation = false;
  // The page's renderer ended: it is loaded again once per load.
  PageCrashes crashes{};
  // The page has not responded since unresponsive_since (0: it responds), last reported at last_unresponsive.
  DWORD unresponsive_since = 0;
  DWORD last_unresponsive = 0;
  bool hang_question_pending = false;
  std::deque<Question> questions;
  bool asking = false;
};

// Posted to an app window to close it without asking its page (the page itself asked). Its wparam is
// kPageLetGo when the page was asked and let go of its work.
inline constexpr UINT kCloseNowMessage = WM_APP + 20;
inline constexpr WPARAM kPageLetGo = 1;

// Where the main window's browser is in its life.
enum class BrowserLife {
  kRunning,
  // The session is ending (WM_QUERYENDSESSION): the runtime ends its processes with it, which is no crash.
  kSessionEnding,
  // It ended with the ending session; it comes back, uncounted, if the end is called off.
  kGoneWithSession,
  kReturningUncounted,
  // Its process ended on its own: the loop brings it back, once per run.
  kCrashed,
  // It could not come back, or it ended a second time: the window step fails.
  kFailed,
  // The window is going (the user closed it, or the session ended): nothing is made any more.
  kReleasing,
};

class WebViewWindow : public Window {
 public:
  // A hidden top-level window whose browser is being made meanwhile, from the thread's messages. Throws
  // WindowError. The browser processes of the window's environments are told to browser_processes. While the
  // host starts, stop_early is asked once the runtime is loaded: true gives up before the browser is asked
  // for (WindowError), so that a host that failed meanwhile is told without waiting for it.
  explicit WebViewWindow(BrowserProcesses& browser_processes,
                         const std::function<bool()>& stop_early = nullptr);
  ~WebViewWindow() override;
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

  // Runs the thread's messages until the browser is made and ready, developer tools off. Throws WindowError
  // when it could not be made.
  void finish_browser();

  void set_title(const std::string& title) override;
  void set_size(int width, int height) override;
  void navigate(const std::string& url) override;
  // Runs the message loop until the user has closed the window, or the user's session has ended, calling
  // tick every kTickMilliseconds. Throws WindowError when the browser process ended a second time, or could
  // not be brought back after the first.
  void run(const std::function<void()>& tick) override;
  // A window not on screen yet is brought to the front as it comes.
  void present() override;
  bool closed() const override { return main_.frame == nullptr; }
  // The main window's frame, null once it has gone.
  HWND frame() const { return main_.frame; }
  // Called once when the main window has come on screen.
  void when_shown(std::function<void()> shown) { on_shown_ = std::move(shown); }
  // Asked as a question from the window's loop, after any question before it: yes does what the button
  // would.
  void show_notice(const std::string& text, const char* action, std::function<void()> act) override;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(FramedBrowser& app, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool create_frame(FramedBrowser& app);
  // A new environment with the main window's browser in it; abandoned when the window went meanwhile.
  bool start_browser(bool* abandoned);
  // The main window's browser from browser, each reference the creation's; false when there is none.
  bool adopt_browser(const NewBrowser& browser, bool* abandoned);
  bool set_up_browser(FramedBrowser& app, ICoreWebView2Controller* controller);
  void release_browser(FramedBrowser& app);
  void fit_browser(FramedBrowser& app);
  void close(FramedBrowser& app);
  void destroy_frame(FramedBrowser& app);
  void navigate_own(FramedBrowser& app, const wchar_t* url);
  void reload_own(FramedBrowser& app, bool after_crash = false);
  // True for a navigation the launcher started itself, or a redirect of one; notes what a load is.
  bool note_navigation(FramedBrowser& app, ICoreWebView2NavigationStartingEventArgs* args);
  void on_unresponsive(FramedBrowser& app);
  // Puts question to the user once the runtime's handler has returned, from the window's own loop.
  static void ask_later(FramedBrowser& app, Question question);
  void ask(FramedBrowser& app);
  // Sends app's page to about:blank so that its beforeunload runs; false when there is no page to ask.
  bool ask_to_leave(FramedBrowser& app);
  // While the main window's close goes on: asks the page of the next window the app opened, or the main
  // window's once none is left.
  void ask_next_window();
  void close_second_windows();
  void forget(FramedBrowser& app);
  void on_process_failed(FramedBrowser& app, int kind);
  void bring_browser_back();
  bool releasing() const { return life_ == BrowserLife::kReleasing || life_ == BrowserLife::kFailed; }
  bool browser_to_bring_back() const {
    return life_ == BrowserLife::kCrashed || life_ == BrowserLife::kReturningUncounted;
  }
  // The window comes on screen once its page has loaded, or kShowAtTheLatest after this, so that it is never
  // seen empty when the page comes quickly.
  void show_soon(FramedBrowser& app);
  void show_when_ready(FramedBrowser& app);
  void show(FramedBrowser& app);
  void release();
  // Sign-out and shutdown.
  static void CALLBACK loop_fiber_main(void* self);
  void pump_messages();
  void end_session();

  // new_windows.cpp
  void listen_for_new_windows(FramedBrowser& app);
  void on_new_window_requested(FramedBrowser& opener, ICoreWebView2NewWindowRequestedEventArgs* args);
  void on_navigation_starting(FramedBrowser& app, ICoreWebView2NavigationStartingEventArgs* args, bool frame);
  void on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  // Shows text in a message box owned by app's window once the runtime's call has returned.
  void tell_later(FramedBrowser& app, const std::string& text);
  void open_outside(FramedBrowser& app, const std::string& address, Destination destination);
  void ask_to_open(FramedBrowser& app, const std::string& address);

  bool com_started_ = false;
  BrowserLife life_ = BrowserLife::kRunning;
  // Times the browser came back after its process ended by itself; one is all a run gets.
  int crash_returns_ = 0;
  // The message loop runs on a fiber of its own; run()'s caller goes on on its own fiber once the loop ends.
  void* caller_fiber_ = nullptr;
  void* loop_fiber_ = nullptr;
  std::exception_ptr loop_error_;
  int browser_generation_ = 0;
  // New windows whose browser the runtime is still making.
  int windows_being_made_ = 0;
  BrowserProcesses& browser_processes_;
  WebView2Runtime runtime_;
  std::wstring profile_folder_;
  std::wstring url_;
  ComPtr<ICoreWebView2Environment> environment_;
  // The main window's first browser until it is made.
  std::unique_ptr<BrowserCreation> creation_;
  FramedBrowser main_;
  // Windows the app opened; each goes when the user or the page closes it, all of them with the main window.
  std::vector<std::unique_ptr<FramedBrowser>> second_windows_;
  // The user closed the main window: the pages of the windows the app opened are asked one at a time, then
  // the main window's. Staying in one of them stalls it; the user's own close of one of them ends it.
  bool closing_app_ = false;
  const std::function<void()>* tick_ = nullptr;
  std::function<void()> on_shown_;
  // Another launch asked for the window before it was on screen.
  bool present_when_shown_ = false;
  // False once this object has gone: for the runtime's answers that come later.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// True once the user's session has ended (WM_ENDSESSION) while a launcher window was open: the run ends
// without a word.
bool session_has_ended();

// Gives window a client area of width x height device-independent pixels at its DPI, without moving it,
// where that fits the work area of its monitor; otherwise the largest size that does, inside the work area.
void size_window(HWND window, int width, int height);

// Gives window, opened by the page in opener, the size and position that window.open asked for (in
// device-independent pixels at the opener's DPI), fitted to the work area of the monitor there.
void place_as_asked(HWND window, HWND opener, const OpenedWindowFeatures& asked);

}  // namespace lumenfold
