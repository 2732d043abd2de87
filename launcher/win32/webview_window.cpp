// Windows only: the launcher window on Win32 and WebView2, through our own WebView2 declarations.
#include "webview_window.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "autoplay_options.h"
#include "com_object.h"
#include "desktop.h"
#include "../os.h"
#include "../paths.h"
#include "os_win32.h"

namespace lumenfold {

namespace {

// Creates a native window, hosts a WebView2 browser in it and runs the thread's message loop.
// Construction is one synchronous pass in build(), which waits for the runtime's asynchronous
// callbacks by pumping messages through Completion and pump_until_done. release() undoes that
// work, both for the destructor and for a build that failed halfway. The window procedure reaches
// the object through the window's user data and clears window_ when the window dies, which turns
// later calls such as set_size into no-ops and ends run().
constexpr wchar_t kWindowClass[] = L"LumenfoldWindow";

// A runtime's completion callback: remembers the result and takes a reference to what it delivers.
template <typename Handler, typename Result, const IID& kHandlerIid>
class Completion final : public ComObject<Handler, kHandlerIid> {
 public:
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Result* value) override {
    result_ = result;
    // The new reference is taken before the old one is dropped, so a repeated delivery of the same
    // object cannot destroy it in between.
    if (value) value->AddRef();
    if (value_) value_->Release();
    value_ = value;
    done_ = true;
    return S_OK;
  }

  bool done() const { return done_; }
  HRESULT result() const { return result_; }
  // Hands over the delivered object's reference, or null when it failed.
  Result* take() {
    // The caller now owns the reference, and clearing value_ keeps the destructor from releasing
    // it again. An object that came with a failed result is released here.
    Result* value = SUCCEEDED(result_) ? value_ : nullptr;
    if (!value && value_) value_->Release();
    value_ = nullptr;
    return value;
  }

 private:
  ~Completion() override {
    if (value_) value_->Release();
  }
  bool done_ = false;
  // A failure code until Invoke runs, so take() after an interrupted wait returns null.
  HRESULT result_ = E_PENDING;
  Result* value_ = nullptr;
};

using EnvironmentCompletion = Completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         ICoreWebView2Environment, kIidEnvironmentCompletedHandler>;
using ControllerCompletion = Completion<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                        ICoreWebView2Controller, kIidControllerCompletedHandler>;

// Runs the thread's messages until the runtime has called back. False when the loop was told to quit first;
// the quit request is put back for whoever runs the loop next.
template <typename Handler>
bool pump_until_done(const Handler& handler) {
  MSG message;
  // The callback arrives through this thread's own messages, so a plain blocking wait would never
  // end. Testing done() first also covers a callback that has already run.
  while (!handler.done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the wait, but only the quit
    // is posted again, with its exit code.
    if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
    if (got <= 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

template <typename Interface>
void release_once(Interface*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

// Returns a reference that the caller must release, or null once the attempts are used up or
// retrying is pointless.
ICoreWebView2Environment* create_environment(const WebView2Runtime& runtime,
                                             const std::wstring& user_data_folder) {
  auto* options = new AutoplayOptions();
  ICoreWebView2Environment* environment = nullptr;
  for (int attempt = 0; attempt < kEnvironmentAttempts && !environment; ++attempt) {
    auto* handler = new EnvironmentCompletion();
    HRESULT result = runtime.loader ? runtime.loader(nullptr, user_data_folder.c_str(), options, handler)
                                    : runtime.engine(true, 0, user_data_folder.c_str(), options, handler);
    bool quit = false;
    if (SUCCEEDED(result)) {
      quit = !pump_until_done(*handler);
      result = handler->result();
      environment = handler->take();
    }
    handler->Release();
    // After a quit, the reposted WM_QUIT would end the next wait too. ERROR_INVALID_STATE means a
    // running browser already uses this profile folder with different options, which another
    // attempt would not change.
    if (quit || result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) break;
  }
  options->Release();
  return environment;
}

// The folder is named after the executable, extension included: app.exe gives app.exe under the
// roaming application data. Executables with the same file name therefore share a profile. Empty
// on failure, which build() turns into an error.
std::wstring user_data_folder() {
  wchar_t app_data[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, app_data)))
    return std::wstring();
  wchar_t folder[MAX_PATH] = {};
  if (!PathCombineW(folder, app_data, file_name(exe_path()).c_str())) return std::wstring();
  return folder;
}

WebViewWindow::WebViewWindow() {
  try {
    build();
  } catch (...) {
    // A constructor that throws gets no destructor call, so the partial build is undone here.
    release();
    throw;
  }
}

WebViewWindow::~WebViewWindow() {
  release();
}

void WebViewWindow::build() {
  // WebView2 needs a single-threaded apartment. Only a successful call, S_FALSE included, may be
  // balanced by CoUninitialize, hence the flag.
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
  // Passing this lets window_proc find the object while CreateWindowExW is still running and
  // window_ is still null. The window starts hidden; set_size shows it.
  window_ = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (!window_) throw WindowError("the window could not be created");

  const WebView2Runtime runtime = find_webview2_runtime();
  if (!runtime.found()) throw WindowError("no WebView2 runtime");
  const std::wstring folder = user_data_folder();
  if (folder.empty()) throw WindowError("no folder for the browser profile");
  environment_ = create_environment(runtime, folder);
  if (!environment_) throw WindowError("the browser environment could not be created");

  auto* handler = new ControllerCompletion();
  HRESULT result = environment_->CreateCoreWebView2Controller(window_, handler);
  if (SUCCEEDED(result) && pump_until_done(*handler)) controller_ = handler->take();
  handler->Release();
  if (!controller_) throw WindowError("the browser could not be created");
  if (FAILED(controller_->get_CoreWebView2(&web_view_)) || !web_view_)
    throw WindowError("no browser in the controller");

  ICoreWebView2Settings* settings = nullptr;
  result = web_view_->get_Settings(&settings);
  if (FAILED(result) || !settings) throw WindowError("no browser settings");
  result = settings->put_AreDevToolsEnabled(FALSE);
  // Released before the result is tested, so the throw below leaks nothing.
  settings->Release();
  if (FAILED(result)) throw WindowError("developer tools could not be turned off");

  // Earlier WM_SIZE messages found no controller, so the browser gets its first bounds here.
  fit_browser();
  controller_->put_IsVisible(TRUE);
}

// Copes with any partly built state. The browser is closed before its host window goes, and COM
// ends last because the interfaces must be released first.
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
  // The requested size is for the client area at 96 DPI: 800 x 600 at 144 DPI becomes 1200 x 900,
  // and the frame is then added around it. The long long product avoids overflow before the
  // division.
  RECT frame{0, 0, static_cast<LONG>(width * static_cast<long long>(dpi) / 96),
             static_cast<LONG>(height * static_cast<long long>(dpi) / 96)};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)), dpi);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  // Shown on the first call only, after resizing, so the window first appears at the requested
  // size.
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
  // Closing the window clears window_ during dispatch, so the loop stops without waiting for
  // another message. A window already gone before run() ends it at once.
  while (window_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

LRESULT CALLBACK WebViewWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Some messages arrive before WM_NCCREATE, while the user data is still null, so self is tested
  // below.
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<WebViewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && message == WM_SIZE) self->fit_browser();
  if (self && message == WM_DESTROY) {
    // The handle is dead after this message; clearing it keeps release() from destroying the
    // window twice.
    self->window_ = nullptr;
    if (!self->releasing_) PostQuitMessage(0);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace lumenfold
