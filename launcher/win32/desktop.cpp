// Windows only: MessageBoxW for the messages, and the WebView2 window.
#include "desktop.h"

#include <windows.h>

#include "../texts.h"
#include "os_win32.h"
#include "window.h"

namespace lumenfold {

void Win32Desktop::show_error(const char* text) {
  MessageBoxW(nullptr, widen(text).c_str(), widen(kProductName).c_str(), MB_OK | MB_ICONERROR);
}

bool Win32Desktop::closing() const {
  return session_has_ended();
}

std::unique_ptr<Window> Win32Desktop::open_window() {
  return std::make_unique<WebViewWindow>();
}

}  // namespace lumenfold
