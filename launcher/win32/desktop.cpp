// Windows only: MessageBoxW for the messages; the window starts by finding a WebView2 runtime.
#include "desktop.h"

#include <windows.h>

#include "os_win32.h"
#include "webview2_runtime.h"

namespace lumenfold {

void Win32Desktop::show_error(const char* text) {
  MessageBoxW(nullptr, widen(text).c_str(), widen(kProductName).c_str(), MB_OK | MB_ICONERROR);
}

std::unique_ptr<Window> Win32Desktop::open_window() {
  const WebView2Runtime runtime = find_webview2_runtime();
  if (!runtime.found()) throw WindowError("no WebView2 runtime");
  throw WindowError("the WebView2 window is not built yet");
}

}  // namespace lumenfold
