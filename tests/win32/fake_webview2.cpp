// A WebView2 runtime of our own for tests, built from the launcher's declarations: its browser is a plain
// child window. It asks the options object what a runtime asks, frees what it gets, and writes what the
// launcher did to webview2-log.txt beside this DLL: options, bounds, visibility, focus moves with their
// reason, position notices, reloads, closes and the order of a browser's close and its window's end, new
// windows, and any later interface the launcher asks a browser for. fail-environment.txt beside it makes
// environment creation fail: a number N fails the first N attempts, "always" fails every one,
// "invalid-state" fails with HRESULT_FROM_WIN32(ERROR_INVALID_STATE). runtime-command.txt raises events (see
// run_command). Built twice: as WebView2Loader.dll (FAKE_LOADER) and as the installed runtime's
// EmbeddedBrowserWebView.dll.
//
// It proves what the launcher calls, not what the real runtime does with it; the loader here is plain and
// tries each creation once, where Microsoft's own loader may try again by itself.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "win32/webview2.h"

using namespace lumenfold;

namespace {

std::wstring beside_this_library(const wchar_t* name) {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&beside_this_library), &self);
  wchar_t path[32768] = {};
  GetModuleFileNameW(self, path, 32768);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

std::string utf8(const wchar_t* text) {
  if (!text) return "(null)";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::string hex(HRESULT value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

void log(const std::string& line) {
  std::ofstream file(beside_this_library(L"webview2-log.txt").c_str(), std::ios::app | std::ios::binary);
  file << line << "\n";
}

// Callbacks run later from the thread's message loop, as a real runtime's do.
std::vector<std::function<void()>> pending;
void CALLBACK run_pending(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  std::vector<std::function<void()>> now;
  now.swap(pending);
  for (auto& callback : now) callback();
}
void later(std::function<void()> callback) {
  pending.push_back(std::move(callback));
  SetTimer(nullptr, 0, 30, run_pending);
}

template <typename Interface, const IID& kIid>
class Object : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kIid)) return E_NOINTERFACE;
    *object = static_cast<Interface*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  virtual ~Object() = default;

 private:
  volatile LONG refs_ = 1;
};

class Settings : public Object<ICoreWebView2Settings, kIidSettings> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override { return get(value); }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override { return get(value); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) override { return get(value); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) override { return get(value); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = dev_tools_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
    dev_tools_ = enabled;
    log("devtools " + std::to_string(enabled));
    return S_OK;
  }

 private:
  static HRESULT get(BOOL* value) {
    if (!value) return E_POINTER;
    *value = TRUE;
    return S_OK;
  }
  BOOL dev_tools_ = TRUE;
};

// ICoreWebView2_4 (DownloadStarting) and ICoreWebView2_9 (the download dialog's settings): a launcher that
// asked for either could change or turn off the runtime's own download dialog.
// {20D02D59-6DF2-42DC-BD06-F98A694B1302}
constexpr IID kIidWebView4 = {0x20D02D59, 0x6DF2, 0x42DC, {0xBD, 0x06, 0xF9, 0x8A, 0x69, 0x4B, 0x13, 0x02}};
// {4D7B2EAB-9FDC-468D-B998-A9260B5ED651}
constexpr IID kIidWebView9 = {0x4D7B2EAB, 0x9FDC, 0x468D, {0xB9, 0x98, 0xA9, 0x26, 0x0B, 0x5E, 0xD6, 0x51}};

std::string guid_text(REFIID iid) {
  wchar_t text[64] = {};
  StringFromGUID2(iid, text, 64);
  return utf8(text);
}

// A copy of text in COM task memory for the caller, as the runtime hands out strings.
HRESULT give_string(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

template <typename Handler>
void add_handler(std::vector<Handler*>& handlers, Handler* handler, EventRegistrationToken* token) {
  handler->AddRef();
  handlers.push_back(handler);
  if (token) token->value = static_cast<__int64>(handlers.size());
}

class ProcessFailedArgs : public Object<ICoreWebView2ProcessFailedEventArgs, kIidProcessFailedArgs> {
 public:
  explicit ProcessFailedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  int kind_;
};

class WebView;

// A request for a new window. Once the launcher's handler has returned, or has completed its deferral, the
// runtime does what it was told: open the request in the browser it was given, or nothing when the request
// was handled, or else a pop-up window of the runtime's own.
// What window.open asked for: each part only where the page gave it.
struct AskedFeatures {
  bool has_position = false;
  UINT32 left = 0, top = 0;
  bool has_size = false;
  UINT32 width = 0, height = 0;
};

class WindowFeatures : public Object<ICoreWebView2WindowFeatures, kIidWindowFeatures> {
 public:
  explicit WindowFeatures(const AskedFeatures& asked) : asked_(asked) {}
  // "HasPosition: Specifies left and top values": TRUE only when window.open gave both.
  HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) override { return give(asked_.has_position, value); }
  // "HasSize: Specifies height and width values": TRUE only when window.open gave both.
  HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) override { return give(asked_.has_size, value); }
  HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) override { return give(asked_.left, value); }
  HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) override { return give(asked_.top, value); }
  HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override { return give(asked_.height, value); }
  HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override { return give(asked_.width, value); }

 private:
  template <typename Value, typename Out>
  static HRESULT give(Value value, Out* out) {
    if (!out) return E_POINTER;
    *out = static_cast<Out>(value);
    return S_OK;
  }
  AskedFeatures asked_;
};

class NewWindowArgs : public Object<ICoreWebView2NewWindowRequestedEventArgs, kIidNewWindowRequestedArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool by_user, const AskedFeatures& asked = {})
      : uri_(std::move(uri)), by_user_(by_user), asked_(asked) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* web_view) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** web_view) override {
    if (!web_view) return E_POINTER;
    *web_view = new_window_;
    if (new_window_) new_window_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    log("new window handled " + std::to_string(handled));
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  // "TRUE when the new window request was initiated through a user gesture ... The Microsoft Edge popup
  // blocker is disabled for WebView so the app is able to use this flag to block non-user initiated popups."
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override {
    if (!user_initiated) return E_POINTER;
    *user_initiated = by_user_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  // "The window features specified by the window.open call": a fresh object for each ask.
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) override {
    if (!value) return E_POINTER;
    *value = new WindowFeatures(asked_);
    return S_OK;
  }

  // The handler has returned.
  void handler_returned() {
    returned_ = true;
    if (!deferred_) finish();
  }
  void deferral_completed() {
    log("new window deferral complete");
    deferred_ = false;
    if (returned_) finish();
  }

 private:
  ~NewWindowArgs() override {
    if (new_window_) new_window_->Release();
  }
  void finish();

  std::wstring uri_;
  bool by_user_;
  AskedFeatures asked_;
  ICoreWebView2* new_window_ = nullptr;
  BOOL handled_ = FALSE;
  bool deferred_ = false;
  bool returned_ = false;
  bool finished_ = false;
};

class Deferral : public Object<ICoreWebView2Deferral, kIidDeferral> {
 public:
  explicit Deferral(NewWindowArgs* args) : args_(args) { args_->AddRef(); }
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (args_) args_->deferral_completed();
    if (args_) args_->Release();
    args_ = nullptr;
    return S_OK;
  }

 private:
  ~Deferral() override {
    if (args_) args_->Release();
  }
  NewWindowArgs* args_;
};

HRESULT NewWindowArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  if (!deferral) return E_POINTER;
  log("new window deferred");
  deferred_ = true;
  *deferral = new Deferral(this);
  return S_OK;
}

// Every browser of the runtime, in the order they were made; a browser leaves when its controller closes.
std::vector<WebView*>& live_web_views();

class WebView : public Object<ICoreWebView2, kIidWebView> {
 public:
  WebView(int id, HWND browser) : id_(id), browser_(browser) { live_web_views().push_back(this); }
  int id() const { return id_; }
  HWND browser() const { return browser_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    const HRESULT result = Object::QueryInterface(iid, object);
    if (FAILED(result))
      log("web view asked for " +
          std::string(IsEqualIID(iid, kIidWebView4)   ? "ICoreWebView2_4 "
                      : IsEqualIID(iid, kIidWebView9) ? "ICoreWebView2_9 "
                                                      : "") +
          guid_text(iid));
    return result;
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    settings_->AddRef();
    *settings = settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
  // "NavigationStarting runs when the WebView main frame is requesting permission to navigate to a different
  // URI", also for the host's own Navigate, from the runtime and never inside the host's call; the page's
  // beforeunload runs before it ("Yes this is the expected behavior", WebView2Feedback #635), and a page with
  // unsaved work gets the runtime's Leave/Stay dialog first, answered by the test's beforeunload-answer.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!uri) return E_INVALIDARG;
    log("navigate " + utf8(uri));
    if (unsaved_work_) {
      log("beforeunload asks");
      leaving_to_ = uri;
      return S_OK;
    }
    AddRef();
    later([this, target = std::wstring(uri)] {
      start_navigation(target, Navigation::kByHost);
      Release();
    });
    return S_OK;
  }
  void set_unsaved_work() { unsaved_work_ = true; }
  void answer_beforeunload(bool leave) {
    if (leaving_to_.empty()) return;
    const std::wstring target = leaving_to_;
    leaving_to_.clear();
    log(leave ? "beforeunload leaves" : "beforeunload stays");
    if (!leave) return;
    unsaved_work_ = false;
    start_navigation(target, Navigation::kByHost);
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    if (!handler) return E_POINTER;
    add_handler(navigation_starting_, handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  // "FrameNavigationStarting is raised when a child frame in the WebView requests permission to navigate to
  // a different URI", with the same arguments as NavigationStarting.
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                        EventRegistrationToken* token) override {
    if (!handler) return E_POINTER;
    add_handler(frame_navigation_starting_, handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown*, EventRegistrationToken*) override {
    log("permission handler added");
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    if (!handler) return E_POINTER;
    add_handler(process_failed_, handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR, IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, IUnknown*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reload() override {
    log("reload " + std::to_string(id_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    if (!handler) return E_POINTER;
    add_handler(new_window_requested_, handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(IUnknown*,
                                                                 EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    if (!handler) return E_POINTER;
    add_handler(window_close_requested_, handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }

  // What the runtime raises on this browser.
  void fail(int kind) {
    auto* args = new ProcessFailedArgs(kind);
    for (auto* handler : std::vector<ICoreWebView2ProcessFailedEventHandler*>(process_failed_))
      handler->Invoke(this, args);
    args->Release();
  }
  void request_new_window(const std::wstring& uri, bool by_user, const AskedFeatures& asked = {}) {
    auto* args = new NewWindowArgs(uri, by_user, asked);
    for (auto* handler : std::vector<ICoreWebView2NewWindowRequestedEventHandler*>(new_window_requested_))
      handler->Invoke(this, args);
    args->handler_returned();
    args->Release();
  }
  // A navigation the user started, to uri: the runtime goes on unless a handler cancels it.
  // How a navigation starts: a link the user followed, the page's own script or redirect, or a frame's.
  enum class Navigation { kByUser, kByPage, kFrameByPage, kByHost };
  void start_navigation(const std::wstring& uri, Navigation how);
  void request_close() {
    for (auto* handler : std::vector<ICoreWebView2WindowCloseRequestedEventHandler*>(window_close_requested_))
      handler->Invoke(this, nullptr);
  }
  // The controller closed: the runtime lets go of the launcher's handlers.
  void closed() {
    live_web_views().erase(std::remove(live_web_views().begin(), live_web_views().end(), this),
                           live_web_views().end());
    for (auto* handler : process_failed_) handler->Release();
    for (auto* handler : new_window_requested_) handler->Release();
    for (auto* handler : window_close_requested_) handler->Release();
    for (auto* handler : navigation_starting_) handler->Release();
    for (auto* handler : frame_navigation_starting_) handler->Release();
    navigation_starting_.clear();
    frame_navigation_starting_.clear();
    process_failed_.clear();
    new_window_requested_.clear();
    window_close_requested_.clear();
  }

 private:
  ~WebView() override {
    closed();
    settings_->Release();
  }
  int id_;
  HWND browser_;
  bool unsaved_work_ = false;
  std::wstring leaving_to_;
  Settings* settings_ = new Settings();
  std::vector<ICoreWebView2ProcessFailedEventHandler*> process_failed_;
  std::vector<ICoreWebView2NewWindowRequestedEventHandler*> new_window_requested_;
  std::vector<ICoreWebView2WindowCloseRequestedEventHandler*> window_close_requested_;
  std::vector<ICoreWebView2NavigationStartingEventHandler*> navigation_starting_;
  std::vector<ICoreWebView2NavigationStartingEventHandler*> frame_navigation_starting_;
};

class NavigationStartingArgs
    : public Object<ICoreWebView2NavigationStartingEventArgs, kIidNavigationStartingArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool by_user) : uri_(std::move(uri)), by_user_(by_user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  // "TRUE when the navigation was initiated through a user gesture as opposed to programmatic navigation by
  // page script": a redirect or a script's location change is FALSE.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override {
    if (!user_initiated) return E_POINTER;
    *user_initiated = by_user_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    if (!redirected) return E_POINTER;
    *redirected = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  BOOL cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  bool by_user_;
  BOOL cancel_ = FALSE;
};

void WebView::start_navigation(const std::wstring& uri, Navigation how) {
  auto* args = new NavigationStartingArgs(uri, how == Navigation::kByUser);
  const auto& handlers = how == Navigation::kFrameByPage ? frame_navigation_starting_ : navigation_starting_;
  for (auto* handler : std::vector<ICoreWebView2NavigationStartingEventHandler*>(handlers))
    handler->Invoke(this, args);
  const char* by = how == Navigation::kByUser        ? "navigation by the user"
                   : how == Navigation::kByPage      ? "navigation by the page"
                   : how == Navigation::kFrameByPage ? "frame navigation by the page"
                                                     : "navigation by the host";
  log(by + std::string(" to ") + utf8(uri.c_str()) + (args->cancelled() ? " cancelled" : " goes on"));
  // The page loads: the stand-in browser shows its address.
  if (!args->cancelled() && how != Navigation::kFrameByPage && IsWindow(browser_))
    SetWindowTextW(browser_, uri.c_str());
  args->Release();
}

std::vector<WebView*>& live_web_views() {
  static std::vector<WebView*> web_views;
  return web_views;
}

HRESULT NewWindowArgs::put_NewWindow(ICoreWebView2* web_view) {
  bool ours = false;
  for (WebView* each : live_web_views()) ours = ours || static_cast<ICoreWebView2*>(each) == web_view;
  const HWND browser = ours ? static_cast<WebView*>(web_view)->browser() : nullptr;
  const HWND top = browser ? GetAncestor(browser, GA_ROOT) : nullptr;
  log("new window given " +
      std::string(!ours ? "an unknown browser"
                        : "browser " + std::to_string(static_cast<WebView*>(web_view)->id()) +
                              (top && top != browser ? " in a top-level window" : "")));
  if (web_view) web_view->AddRef();
  if (new_window_) new_window_->Release();
  new_window_ = web_view;
  return S_OK;
}

void NewWindowArgs::finish() {
  if (finished_) return;
  finished_ = true;
  if (new_window_) {
    log("new window opens " + utf8(uri_.c_str()) + " in the given browser");
    new_window_->Navigate(uri_.c_str());
  } else if (handled_) {
    log("new window left to the launcher");
  } else {
    log("new window opens " + utf8(uri_.c_str()) + " in a runtime pop-up window");
  }
}

// The stand-in browser: a child window that notes its end, and whether its controller was closed first.
LRESULT CALLBACK browser_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                              DWORD_PTR id) {
  if (message == WM_NCDESTROY)
    log("browser window " + std::to_string(id) + " destroyed" +
        (GetPropW(window, L"closed") ? " after close" : " before close"));
  return DefSubclassProc(window, message, wparam, lparam);
}

int controllers = 0;

class Controller : public Object<ICoreWebView2Controller, kIidController> {
 public:
  explicit Controller(HWND parent)
      : id_(++controllers),
        browser_(CreateWindowExW(0, L"STATIC", L"fake browser", WS_CHILD | WS_BORDER | SS_CENTER, 0, 0, 10,
                                 10, parent, nullptr, nullptr, nullptr)),
        web_view_(new WebView(id_, browser_)) {
    SetWindowSubclass(browser_, browser_proc, 1, static_cast<DWORD_PTR>(id_));
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (!visible) return E_POINTER;
    *visible = IsWindowVisible(browser_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    log("visible " + std::to_string(visible));
    ShowWindow(browser_, visible ? SW_SHOW : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    bounds_ = bounds;
    log("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
        std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
    MoveWindow(browser_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
               TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  // Like the runtime, the focus goes into the browser's own window.
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    log("move focus " + std::to_string(id_) + " reason " + std::to_string(reason));
    SetFocus(browser_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, EventRegistrationToken*) override {
    log("accelerator key handler added");
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (!parent) return E_POINTER;
    *parent = GetParent(browser_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    RECT frame{};
    GetWindowRect(GetAncestor(browser_, GA_ROOT), &frame);
    log("position changed " + std::to_string(id_) + " to " + std::to_string(frame.left) + " " +
        std::to_string(frame.top));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    log("close " + std::to_string(id_));
    if (closed_) return S_OK;
    closed_ = true;
    web_view_->closed();
    if (IsWindow(browser_)) {
      SetPropW(browser_, L"closed", reinterpret_cast<HANDLE>(1));
      DestroyWindow(browser_);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    if (!web_view) return E_POINTER;
    web_view_->AddRef();
    *web_view = web_view_;
    return S_OK;
  }

 private:
  ~Controller() override { web_view_->Release(); }
  int id_;
  HWND browser_;
  bool unsaved_work_ = false;
  std::wstring leaving_to_;
  WebView* web_view_;
  RECT bounds_{};
  bool closed_ = false;
};

// Commands from the tests, one line in runtime-command.txt beside this library, read every 100 ms from the
// launcher's own loop:
//   process-failed KIND           ProcessFailed of that kind: 0 (browser process) on every browser, others on
//                                 the first
//   dpi-changed DPI L T R B       WM_DPICHANGED to the first browser's top-level window, with that rectangle
//   new-window URI [L T W H]      NewWindowRequested on the first browser; window.open's left, top, width and
//                                 height when given (- for a part not given)
//   close-request N               WindowCloseRequested (window.close()) on browser N
//   navigate-by-user URI          NavigationStarting for a link the user followed, on the first browser
//   navigate-by-page URI          NavigationStarting for the page's script or a redirect, on the first
//   browser frame-navigate-by-page URI    FrameNavigationStarting for a frame the page loads, on the first
//   browser new-window-by-page URI        NewWindowRequested without a user gesture, on the first browser
void CALLBACK run_command(HWND, UINT, UINT_PTR, DWORD) {
  const std::wstring file = beside_this_library(L"runtime-command.txt");
  std::string command;
  if (!std::getline(std::ifstream(file.c_str()), command)) return;
  DeleteFileW(file.c_str());
  while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) command.pop_back();
  log("command " + command);
  std::istringstream words(command);
  std::string verb;
  words >> verb;
  std::vector<WebView*> web_views = live_web_views();
  if (web_views.empty()) return;
  for (WebView* web_view : web_views) web_view->AddRef();
  if (verb == "process-failed") {
    int kind = 0;
    words >> kind;
    if (kind == 0) {
      for (WebView* web_view : web_views) web_view->fail(kind);
    } else {
      web_views.front()->fail(kind);
    }
  } else if (verb == "dpi-changed") {
    UINT dpi = 96;
    RECT suggested{};
    words >> dpi >> suggested.left >> suggested.top >> suggested.right >> suggested.bottom;
    SendMessageW(GetAncestor(web_views.front()->browser(), GA_ROOT), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
  } else if (verb == "new-window") {
    std::string uri, left, top, width, height;
    words >> uri >> left >> top >> width >> height;
    AskedFeatures asked;
    asked.has_position = !left.empty() && left != "-" && !top.empty() && top != "-";
    asked.has_size = !width.empty() && width != "-" && !height.empty() && height != "-";
    if (asked.has_position) {
      asked.left = static_cast<UINT32>(std::strtoul(left.c_str(), nullptr, 10));
      asked.top = static_cast<UINT32>(std::strtoul(top.c_str(), nullptr, 10));
    }
    if (asked.has_size) {
      asked.width = static_cast<UINT32>(std::strtoul(width.c_str(), nullptr, 10));
      asked.height = static_cast<UINT32>(std::strtoul(height.c_str(), nullptr, 10));
    }
    web_views.front()->request_new_window(std::wstring(uri.begin(), uri.end()), true, asked);
  } else if (verb == "unsaved-work") {
    web_views.front()->set_unsaved_work();
  } else if (verb == "beforeunload-answer") {
    std::string answer;
    words >> answer;
    for (WebView* web_view : web_views) web_view->answer_beforeunload(answer == "leave");
  } else if (verb == "new-window-by-page") {
    std::string uri;
    words >> uri;
    web_views.front()->request_new_window(std::wstring(uri.begin(), uri.end()), false);
  } else if (verb == "navigate-by-user" || verb == "navigate-by-page" || verb == "frame-navigate-by-page") {
    std::string uri;
    words >> uri;
    web_views.front()->start_navigation(std::wstring(uri.begin(), uri.end()),
                                        verb == "navigate-by-user"   ? WebView::Navigation::kByUser
                                        : verb == "navigate-by-page" ? WebView::Navigation::kByPage
                                                                     : WebView::Navigation::kFrameByPage);
  } else if (verb == "close-request") {
    int id = 0;
    words >> id;
    for (WebView* web_view : web_views)
      if (web_view->id() == id) web_view->request_close();
  }
  for (WebView* web_view : web_views) web_view->Release();
}

class Environment : public Object<ICoreWebView2Environment, kIidEnvironment> {
 public:
  // Like a runtime, the environment keeps the options it was created with.
  explicit Environment(ICoreWebView2EnvironmentOptions* options) : options_(options) { options_->AddRef(); }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    log("controller for " + std::string(IsWindow(parent) && !GetParent(parent) ? "a top-level window" : "?"));
    handler->AddRef();
    static const UINT_PTR commands = SetTimer(nullptr, 0, 100, run_command);
    (void)commands;
    later([parent, handler] {
      auto* controller = new Controller(parent);
      handler->Invoke(S_OK, controller);
      controller->Release();
      handler->Release();
    });
    return S_OK;
  }

 private:
  ~Environment() override {
    log("options references left when the environment ends " + std::to_string(options_->Release()));
  }
  ICoreWebView2EnvironmentOptions* options_;
};

int attempts = 0;

std::string read_option(ICoreWebView2EnvironmentOptions* options,
                        HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
  LPWSTR value = nullptr;
  const HRESULT result = (options->*getter)(&value);
  IMalloc* allocator = nullptr;
  CoGetMalloc(1, &allocator);
  const SIZE_T bytes = value && allocator ? allocator->GetSize(value) : 0;
  if (allocator) allocator->Release();
  const std::string text = "\"" + utf8(value) + "\" " + std::to_string(bytes) + " bytes " + hex(result);
  CoTaskMemFree(value);
  return text;
}

HRESULT create_environment(PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* given_options,
                           IUnknown* given_handler) {
  const int attempt = ++attempts;
  log("attempt " + std::to_string(attempt));
  log("browser folder " + utf8(browser_folder));
  log("user data folder " + utf8(user_data_folder));
  ICoreWebView2EnvironmentOptions* options = nullptr;
  if (!given_options ||
      FAILED(given_options->QueryInterface(kIidEnvironmentOptions, reinterpret_cast<void**>(&options))))
    return E_INVALIDARG;
  // AddRef tells the count: the launcher's reference, this query's, and the one AddRef adds.
  log("options references after query " + std::to_string(options->AddRef() - 1));
  options->Release();
  log("arguments " + read_option(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments));
  log("language " + read_option(options, &ICoreWebView2EnvironmentOptions::get_Language));
  log("version " +
      read_option(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion));
  BOOL single_sign_on = TRUE;
  options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on);
  log("single sign-on " + std::to_string(single_sign_on));
  IUnknown* later_options = reinterpret_cast<IUnknown*>(1);
  const HRESULT refused =
      options->QueryInterface(kIidEnvironmentOptions2, reinterpret_cast<void**>(&later_options));
  log("options2 " + hex(refused) + (later_options ? " not null" : " null"));

  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler = nullptr;
  if (!given_handler || FAILED(given_handler->QueryInterface(kIidEnvironmentCompletedHandler,
                                                             reinterpret_cast<void**>(&handler)))) {
    options->Release();
    return E_INVALIDARG;
  }
  std::string failing;
  std::getline(std::ifstream(beside_this_library(L"fail-environment.txt").c_str()), failing);
  HRESULT outcome = S_OK;
  if (failing == "always" ||
      (!failing.empty() && failing != "invalid-state" && attempt <= std::atoi(failing.c_str())))
    outcome = E_FAIL;
  if (failing == "invalid-state") outcome = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  log("attempt " + std::to_string(attempt) + (SUCCEEDED(outcome) ? " succeeds" : " fails " + hex(outcome)));

  Environment* environment = SUCCEEDED(outcome) ? new Environment(options) : nullptr;
  options->Release();
  later([handler, outcome, environment] {
    handler->Invoke(outcome, environment);
    if (environment) environment->Release();
    handler->Release();
  });
  return S_OK;
}

}  // namespace

#ifdef FAKE_LOADER
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             IUnknown* options, IUnknown* handler) {
  log("entry WebView2Loader.dll");
  return create_environment(browser_folder, user_data_folder, options, handler);
}
#else
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool check_running_instance, int runtime_type,
                                                PCWSTR user_data_folder, IUnknown* options,
                                                IUnknown* handler) {
  log("entry EmbeddedBrowserWebView.dll check " + std::to_string(check_running_instance) + " type " +
      std::to_string(runtime_type));
  return create_environment(nullptr, user_data_folder, options, handler);
}
#endif
