// Windows only: the launcher window on Win32 and WebView2.
#include "window.h"

#include "browser.h"
#include "os_win32.h"
#include "webview2_runtime.h"

namespace lumenfold {

namespace {

constexpr wchar_t kWindowClass[] = L"LumenfoldWindow";

}  // namespace

WebViewWindow::WebViewWindow() {
  try {
    build();
  } catch (...) {
    release();
    throw;
  }
}

WebViewWindow::~WebViewWindow() {
  release();
}

void WebViewWindow::build() {
  com_started_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // Sizes are in device-independent pixels for the window's own DPI, so the process handles DPI itself.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  window_ = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (!window_) throw WindowError("the window could not be created");

  const WebView2Runtime runtime = find_webview2_runtime();
  if (!runtime.found()) throw WindowError("no WebView2 runtime");
  const std::wstring folder = user_data_folder();
  if (folder.empty()) throw WindowError("no folder for the browser profile");
  environment_ = create_environment(runtime, folder);
  if (!environment_) throw WindowError("the browser environment could not be created");
  controller_ = create_controller(environment_, window_);
  if (!controller_) throw WindowError("the browser could not be created");
  web_view_ = web_view_of(controller_);
  if (!web_view_) throw WindowError("no browser in the controller");
  if (!turn_off_dev_tools(web_view_)) throw WindowError("developer tools could not be turned off");

  fit_browser();
  controller_->put_IsVisible(TRUE);
}

void WebViewWindow::release() {
  if (controller_) controller_->Close();
  release_once(web_view_);
  release_once(controller_);
  release_once(environment_);
  if (window_) {
    // Our own teardown: the window's end must not ask the thread's loop to quit.
    releasing_ = true;
    DestroyWindow(window_);
    window_ = nullptr;
  }
  if (com_started_) CoUninitialize();
  com_started_ = false;
}

void WebViewWindow::fit_browser() {
  if (!controller_ || !window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  controller_->put_Bounds(client);
}

void WebViewWindow::set_title(const std::string& title) {
  if (window_) SetWindowTextW(window_, widen(title).c_str());
}

void WebViewWindow::set_size(int width, int height) {
  if (!window_) return;
  const UINT dpi = GetDpiForWindow(window_);
  RECT frame{0, 0, static_cast<LONG>(width * static_cast<long long>(dpi) / 96),
             static_cast<LONG>(height * static_cast<long long>(dpi) / 96)};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)), dpi);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  if (!shown_) {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetFocus(window_);
    shown_ = true;
  }
}

void WebViewWindow::navigate(const std::string& url) {
  if (web_view_) web_view_->Navigate(widen(url).c_str());
}

void WebViewWindow::run() {
  MSG message;
  while (window_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

LRESULT CALLBACK WebViewWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<WebViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == WM_SIZE) self->fit_browser();
  if (self && message == WM_DESTROY) {
    self->window_ = nullptr;
    if (!self->releasing_) PostQuitMessage(0);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace lumenfold
