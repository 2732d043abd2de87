// Windows only: the launcher window, a Win32 top-level window filled by a WebView2 browser, with the windows
// it opens for the app, and what a real desktop asks of such windows: the browser learns of focus, moves, DPI
// changes and minimising, closes before its window, and comes back once after its process crashes.
//
// What each window does for itself is framed_browser.h's; what the windows of a run share is here, a file for
// each concern: window.cpp (the Window contract, and the window procedure that hands each message to the part
// that answers it), browser_life.cpp (the browsers made, set up, released and brought back),
// new_windows.cpp, close_sequence.cpp and session_end.cpp.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../addresses.h"
#include "../desktop.h"
#include "../os.h"
#include "browser.h"
#include "framed_browser.h"
#include "session_end.h"
#include "webview2.h"
#include "webview2_runtime.h"

namespace lumenfold {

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

// The user's close of the main window, which takes the windows the app opened with it.
enum class AppCloseLife {
  kOpen,
  // The pages of the windows the app opened are asked one at a time, then the main window's. Staying in one
  // of them stalls it; the user's own close of one of them ends it.
  kAskingEachWindow,
};

class WebViewWindow : public Window {
 public:
  // A hidden top-level window whose browser is being made meanwhile, from the thread's messages. Throws
  // WindowError. The browser processes of the window's environments are told to browser_processes; system
  // answers the owner checks of the page's requests. While the host starts, stop_early is asked once the
  // runtime is loaded: true gives up before the browser is asked for (WindowError), so that a host that
  // failed meanwhile is told without waiting for it.
  WebViewWindow(BrowserProcesses& browser_processes, System& system,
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
  void present(const std::string& activation_token) override;
  bool closed() const override { return main_.frame == nullptr; }
  // The main window's frame, null once it has gone.
  HWND frame() const { return main_.frame; }
  // Called once when the main window has come on screen.
  void when_shown(std::function<void()> shown) { on_shown_ = std::move(shown); }
  // Asked as a question from the window's loop, after any question before it: yes does what the button
  // would.
  void show_notice(const std::string& text, const char* action, std::function<void()> act) override;

 private:
  // window.cpp
  static LRESULT CALLBACK window_proc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(FramedBrowser& window, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
  bool on_tick_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  bool make_frame(FramedBrowser& window);
  void main_window_shown();

  // browser_life.cpp
  // A new environment with the main window's browser in it; abandoned when the window went meanwhile.
  bool start_browser(bool* abandoned);
  // The main window's browser from browser, each reference the creation's; false when there is none.
  bool adopt_browser(const NewBrowser& browser, bool* abandoned);
  bool set_up_browser(FramedBrowser& window, ICoreWebView2Controller* controller);
  void on_process_failed(FramedBrowser& window, int kind);
  void bring_browser_back();
  void release();
  bool releasing() const { return life_ == BrowserLife::kReleasing || life_ == BrowserLife::kFailed; }
  bool browser_to_bring_back() const {
    return life_ == BrowserLife::kCrashed || life_ == BrowserLife::kReturningUncounted;
  }

  // close_sequence.cpp
  bool on_close_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  void close(FramedBrowser& window);
  // Sends the window's page to about:blank so that its beforeunload runs; false when there is no page to
  // ask.
  bool ask_to_leave(FramedBrowser& window);
  // While the main window's close goes on: asks the page of the next window the app opened, or the main
  // window's once none is left.
  void ask_next_window();
  void close_second_windows();
  void forget(FramedBrowser& window);

  // session_end.cpp
  bool on_session_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);
  void pump_messages();
  void end_session();

  // new_windows.cpp
  void listen_for_new_windows(FramedBrowser& window);
  void on_new_window_requested(FramedBrowser& opener, ICoreWebView2NewWindowRequestedEventArgs* args);
  void open_second_window(FramedBrowser& opener, ICoreWebView2NewWindowRequestedEventArgs* args);
  void on_navigation_starting(FramedBrowser& window, ICoreWebView2NavigationStartingEventArgs* args,
                              bool frame);
  void on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  void open_outside(FramedBrowser& window, const std::string& address, Destination destination);

  bool com_started_ = false;
  BrowserLife life_ = BrowserLife::kRunning;
  // Times the browser came back after its process ended by itself; one is all a run gets.
  int crash_returns_ = 0;
  LoopFiber loop_;
  int browser_generation_ = 0;
  // New windows whose browser the runtime is still making.
  int windows_being_made_ = 0;
  BrowserProcesses& browser_processes_;
  System& system_;
  WebView2Runtime runtime_;
  std::wstring profile_folder_;
  std::wstring url_;
  ComPtr<ICoreWebView2Environment> environment_;
  // The main window's first browser until it is made.
  std::unique_ptr<BrowserCreation> creation_;
  FramedBrowser main_;
  // Windows the app opened; each goes when the user or the page closes it, all of them with the main window.
  std::vector<std::unique_ptr<FramedBrowser>> second_windows_;
  AppCloseLife app_close_ = AppCloseLife::kOpen;
  const std::function<void()>* tick_ = nullptr;
  std::function<void()> on_shown_;
  // Another launch asked for the window before it was on screen.
  bool present_when_shown_ = false;
  // False once this object has gone: for the runtime's answers that come later.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumenfold
