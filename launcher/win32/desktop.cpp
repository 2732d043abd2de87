// Windows only: MessageBoxW for the messages, and the WebView2 window.
#include "desktop.h"

#include <windows.h>

#include "../discovery.h"
#include "../texts.h"
#include "os_win32.h"
#include "window.h"

namespace lumenfold {

namespace {

constexpr DWORD kBrowserEndWait = 2000;

}  // namespace

Win32Desktop::~Win32Desktop() {
  prepared_.reset();
  browser_processes_.wait_for_ends(0);
  if (com_started_) CoUninitialize();
}

void Win32Desktop::let_browsers_end() {
  browser_processes_.wait_for_ends(kBrowserEndWait);
}

void Win32Desktop::show_error(const char* text) {
  prepared_.reset();
  starting_.drop();
  MessageBoxW(nullptr, widen(text).c_str(), widen(kProductName).c_str(), MB_OK | MB_ICONERROR);
}

bool Win32Desktop::closing() const {
  return session_has_ended();
}

// COM from the first window on: a run that only shows a message creates none of COM's windows.
void Win32Desktop::start_com() {
  if (!com_started_) com_started_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void Win32Desktop::prepare_window(const std::function<bool()>& host_failed) {
  start_com();
  try {
    prepared_ = std::make_unique<WebViewWindow>(browser_processes_, system_, host_failed);
  } catch (const std::exception&) {
    // open_window tries again, and fails with its message.
  }
}

// On Windows the launch that asks lets the running one take the foreground (start_lock.cpp): no token.
void Win32Desktop::show_starting(const std::string&) {
  starting_.show();
}

std::unique_ptr<Window> Win32Desktop::open_window() {
  start_com();
  std::unique_ptr<WebViewWindow> window =
      prepared_ ? std::move(prepared_) : std::make_unique<WebViewWindow>(browser_processes_, system_);
  window->finish_browser();
  // The starting window stays until the page's window is on screen, so that the app is never out of sight.
  if (starting_.up()) {
    window->when_shown([this] { starting_.drop(); });
    // The user who closes it now closes the page's window, as the close button of that window would.
    starting_.when_closed([frame = window->frame()] { PostMessageW(frame, WM_CLOSE, 0, 0); });
  }
  return window;
}

}  // namespace lumenfold
