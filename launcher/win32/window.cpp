// Windows only: the launcher window on Win32 and WebView2, and the window procedure of all its windows.
#include "window.h"

#include <utility>

#include "../texts.h"
#include "frame.h"
#include "os_win32.h"

namespace lumenfold {

namespace {

constexpr UINT_PTR kTickTimer = 1;

}  // namespace

WebViewWindow::WebViewWindow(BrowserProcesses& browser_processes, System& system,
                             const std::function<bool()>& stop_early)
    : browser_processes_(browser_processes), system_(system) {
  main_.owner = this;
  main_.main = true;
  main_.on_shown = [this] { main_window_shown(); };
  try {
    com_started_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (!make_frame(main_)) throw WindowError("the window could not be created");
    // Loading the runtime is the step that a busy machine (an antivirus scan of its DLL) makes long.
    runtime_ = find_webview2_runtime();
    if (!runtime_.found()) throw WindowError("no WebView2 runtime");
    if (stop_early && stop_early()) throw WindowError("the host failed while the runtime loaded");
    profile_folder_ = user_data_folder();
    if (profile_folder_.empty()) throw WindowError("no folder for the browser profile");
    creation_ = std::make_unique<BrowserCreation>(runtime_, profile_folder_, main_.frame);
  } catch (...) {
    release();
    throw;
  }
}

WebViewWindow::~WebViewWindow() {
  release();
  *alive_ = false;
}

bool WebViewWindow::make_frame(FramedBrowser& window) {
  window.frame = create_frame(window_proc, &window, window.main ? L"" : widen(kProductName).c_str());
  return window.frame != nullptr;
}

void WebViewWindow::set_title(const std::string& title) {
  if (main_.frame) SetWindowTextW(main_.frame, widen(title).c_str());
}

void WebViewWindow::set_size(int width, int height) {
  if (!main_.frame) return;
  size_window(main_.frame, width, height);
  show_soon(main_);
}

void WebViewWindow::navigate(const std::string& url) {
  url_ = widen(url);
  navigate_own(main_, url_.c_str());
}

void WebViewWindow::run(const std::function<void()>& tick) {
  if (session_has_ended()) return;
  tick_ = &tick;
  if (main_.frame) SetTimer(main_.frame, kTickTimer, kTickMilliseconds, nullptr);
  const std::exception_ptr error = loop_.run([this] { pump_messages(); });
  tick_ = nullptr;
  if (error) std::rethrow_exception(error);
  if (life_ == BrowserLife::kFailed) throw WindowError("the browser process ended and did not come back");
}

// Windows has no token: the launch that asked allowed this process to come to the foreground.
void WebViewWindow::present(const std::string&) {
  if (!main_.frame) return;
  if (main_.show != ShowLife::kShown) {
    present_when_shown_ = true;
    return;
  }
  if (IsIconic(main_.frame)) ShowWindow(main_.frame, SW_RESTORE);
  SetForegroundWindow(main_.frame);
}

void WebViewWindow::main_window_shown() {
  if (std::exchange(present_when_shown_, false)) SetForegroundWindow(main_.frame);
  if (on_shown_) std::exchange(on_shown_, nullptr)();
}

void WebViewWindow::show_notice(const std::string& text, const char*, std::function<void()> act) {
  ask_later(main_, Question{Question::kAppStopped, text + "\n\n" + kHostNoticeTexts.ask_restart,
                            [act = std::move(act)](bool yes) {
                              if (yes && act) act();
                            }});
}

// One tick at a time: a tick that waits (a restart) lets the loop run meanwhile.
bool WebViewWindow::on_tick_message(FramedBrowser& window, UINT message, WPARAM wparam, LPARAM,
                                    LRESULT* result) {
  if (message != WM_TIMER || wparam != kTickTimer || !window.main || !tick_) return false;
  const std::function<void()>* tick = tick_;
  tick_ = nullptr;
  (*tick)();
  if (main_.frame) tick_ = tick;
  *result = 0;
  return true;
}

LRESULT WebViewWindow::handle(FramedBrowser& window, HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  if (on_frame_message(window, message, wparam, lparam, &result) ||
      on_show_message(window, message, wparam, lparam, &result) ||
      on_page_message(window, message, wparam, lparam, &result) ||
      on_tick_message(window, message, wparam, lparam, &result) ||
      on_session_message(window, message, wparam, lparam, &result) ||
      on_close_message(window, message, wparam, lparam, &result) ||
      on_question_message(window, message, wparam, lparam, &result))
    return result;
  return DefWindowProcW(frame, message, wparam, lparam);
}

LRESULT CALLBACK WebViewWindow::window_proc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* window = reinterpret_cast<FramedBrowser*>(GetWindowLongPtrW(frame, GWLP_USERDATA));
  if (!window || !window->owner || message == WM_NCCREATE)
    return DefWindowProcW(frame, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // The last message of the window: a window the app opened is forgotten with it.
    SetWindowLongPtrW(frame, GWLP_USERDATA, 0);
    const LRESULT result = DefWindowProcW(frame, message, wparam, lparam);
    if (!window->main) window->owner->forget(*window);
    return result;
  }
  return window->owner->handle(*window, frame, message, wparam, lparam);
}

}  // namespace lumenfold
