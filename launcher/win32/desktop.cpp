// Windows only: MessageBoxW for the messages, and the WebView2 window.
#include "desktop.h"

#include <windows.h>

#include "../texts.h"
#include "os_win32.h"
#include "window.h"

namespace lumenfold {

namespace {

constexpr DWORD kBrowserEndWait = 2000;

}  // namespace

Win32Desktop::~Win32Desktop() {
  browser_processes_.wait_for_ends(0);
  if (com_started_) CoUninitialize();
}

void Win32Desktop::let_browsers_end() {
  browser_processes_.wait_for_ends(kBrowserEndWait);
}

void Win32Desktop::show_error(const char* text) {
  MessageBoxW(nullptr, widen(text).c_str(), widen(kProductName).c_str(), MB_OK | MB_ICONERROR);
}

bool Win32Desktop::closing() const {
  return session_has_ended();
}

std::unique_ptr<Window> Win32Desktop::open_window() {
  // COM from the first window on: a run that only shows a message creates none of COM's windows.
  if (!com_started_) com_started_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  return std::make_unique<WebViewWindow>(browser_processes_);
}

}  // namespace lumenfold
