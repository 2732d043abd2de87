// A WebView2 runtime of our own for tests, built from the launcher's declarations: its browser is a plain
// child window. It asks the options object what a runtime asks, frees what it gets, and writes what the
// launcher did to webview2-log.txt beside this DLL: options, bounds, visibility, focus moves with their
// reason, position notices, navigations and their outcome, reloads, closes and the order of a browser's close
// and its window's end, new windows, the browser process's end, and any later interface the launcher asks a
// browser for. fail-environment.txt beside it makes environment creation fail: a number N fails the first N
// attempts, "always" fails every one, "invalid-state" fails with HRESULT_FROM_WIN32(ERROR_INVALID_STATE).
// runtime-behaviour.txt switches on what the tests choose, a line each (see behaviour()); runtime-command.txt
// raises events (see run_command). Compiled once and linked twice: as WebView2Loader.dll and as the
// installed runtime's EmbeddedBrowserWebView.dll, each exporting its own entry.
//
// It models what Microsoft documents of the runtime (WebView2.idl's comments, the concept pages, the sample
// host), adversarially where the documentation allows it; each such behaviour names the statement it models.
// It proves what the launcher calls, not what the real runtime does with it; the loader here is plain and
// tries each creation once, where Microsoft's own loader may try again by itself.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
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

// A switch of the tests: the words after key on its line of runtime-behaviour.txt, or "" when it is off.
//   controller-failures N CODE   the first N controller creations of the process fail with CODE (hex)
//   environment-delay MS         an environment takes MS to create (30)
//   controller-delay MS          a controller takes MS more than the 30 it takes to create
//   load-delay MS                a page takes MS to load once its navigation goes on (30)
//   navigation-start-delay MS    a navigation through the API begins MS after the call (30)
//   browser-exit-delay MS        the browser process takes MS to end once its last browser closed (1000)
//   refuse-new-window N          the first N put_NewWindow calls fail, as the runtime may refuse one
std::string behaviour(const std::string& key) {
  std::ifstream file(beside_this_library(L"runtime-behaviour.txt").c_str());
  std::string line;
  while (std::getline(file, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::string();
}

int behaviour_number(const std::string& key, int otherwise) {
  const std::string value = behaviour(key);
  return value.empty() ? otherwise : std::atoi(value.c_str());
}

// How many of the launcher's handlers are running now, nested; and how many calls into them there have been.
int inside_launcher = 0;
int launcher_calls = 0;

// Every call into a handler of the launcher's goes through here.
template <typename Call>
void call_launcher(Call call) {
  ++inside_launcher;
  ++launcher_calls;
  call();
  --inside_launcher;
}

// "If a WebView2 app tries to create a nested message loop or modal UI synchronously within a WebView2 event
// handler, this approach leads to attempted reentrancy. Such reentrancy isn't supported" (threading model):
// a callback of the runtime's that falls due while a handler runs the thread's messages is noted, once per
// call, and waits.
void note_loop_inside_handler() {
  static int noted_call = 0;
  if (noted_call == launcher_calls) return;
  noted_call = launcher_calls;
  log("a handler of the launcher's ran the thread's messages");
}

// Callbacks run later from the thread's message loop, as a real runtime's do.
struct Pending {
  DWORD due;
  std::function<void()> run;
};
std::vector<Pending> pending;

void CALLBACK run_pending(HWND, UINT, UINT_PTR, DWORD) {
  // "Callbacks ... run serially ... cannot be run in a re-entrant manner", and a nested loop or modal UI
  // inside a handler is not supported (threading model): while a handler of the launcher's runs, even one
  // that runs a message box, every other callback of the thread waits.
  if (inside_launcher > 0) {
    note_loop_inside_handler();
    return;
  }
  const DWORD now = GetTickCount();
  for (size_t i = 0; i < pending.size(); ++i) {
    if (static_cast<LONG>(now - pending[i].due) < 0) continue;
    std::function<void()> run = std::move(pending[i].run);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    run();
    return;  // one at a time; the next one on the next tick
  }
}

void later(std::function<void()> callback, DWORD delay = 30) {
  static const UINT_PTR timer = SetTimer(nullptr, 0, 10, run_pending);
  (void)timer;
  pending.push_back({GetTickCount() + delay, std::move(callback)});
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

// A property's value for the caller.
template <typename Value>
HRESULT give_value(Value value, Value* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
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
class Environment;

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

// A request for a new window. Once the launcher's handler has returned, or has completed its deferral, the
// runtime does what it was told: open the request in the browser it was given, or nothing when the request
// was handled, or else a pop-up window of the runtime's own.
class NewWindowArgs : public Object<ICoreWebView2NewWindowRequestedEventArgs, kIidNewWindowRequestedArgs> {
 public:
  NewWindowArgs(std::wstring uri, const Environment* environment, bool by_user, const AskedFeatures& asked)
      : uri_(std::move(uri)), environment_(environment), by_user_(by_user), asked_(asked) {}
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
  const Environment* environment_;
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

// What the runtime makes for CreateWebResourceResponse: its status and reason, for the log.
class WebResourceResponse : public Object<IUnknown, kIidWebResourceResponse> {
 public:
  WebResourceResponse(int status, std::string reason) : status_(status), reason_(std::move(reason)) {
    live().push_back(this);
  }
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  // A response of this runtime's, or null for any other object.
  static WebResourceResponse* ours(IUnknown* object) {
    for (WebResourceResponse* each : live())
      if (static_cast<IUnknown*>(each) == object) return each;
    return nullptr;
  }

 private:
  ~WebResourceResponse() override {
    live().erase(std::remove(live().begin(), live().end(), this), live().end());
  }
  static std::vector<WebResourceResponse*>& live() {
    static std::vector<WebResourceResponse*> responses;
    return responses;
  }
  int status_;
  std::string reason_;
};

class WebResourceRequest : public Object<ICoreWebView2WebResourceRequest, kIidWebResourceRequest> {
 public:
  explicit WebResourceRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }

 private:
  std::wstring uri_;
};

class WebResourceRequestedArgs
    : public Object<ICoreWebView2WebResourceRequestedEventArgs, kIidWebResourceRequestedArgs> {
 public:
  WebResourceRequestedArgs(const std::wstring& uri, int context)
      : request_(new WebResourceRequest(uri)), context_(context) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (!request) return E_POINTER;
    request_->AddRef();
    *request = request_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(IUnknown** response) override {
    if (!response) return E_POINTER;
    *response = response_;
    if (response_) response_->AddRef();
    return S_OK;
  }
  // The host may "provide a response in a similar pattern to HTTP, in which case the request immediately
  // completed" (WebResourceRequested); the response is one that CreateWebResourceResponse made.
  HRESULT STDMETHODCALLTYPE put_Response(IUnknown* response) override {
    if (response && !WebResourceResponse::ours(response)) return E_INVALIDARG;
    if (response) response->AddRef();
    if (response_) response_->Release();
    response_ = response;
    return S_OK;
  }
  // The launcher answers at once; a deferred answer is not modelled.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(int* context) override {
    if (!context) return E_POINTER;
    *context = context_;
    return S_OK;
  }
  WebResourceResponse* response() const { return WebResourceResponse::ours(response_); }

 private:
  ~WebResourceRequestedArgs() override {
    request_->Release();
    if (response_) response_->Release();
  }
  WebResourceRequest* request_;
  int context_;
  IUnknown* response_ = nullptr;
};

// The filter's wildcard: "* matches zero or more characters and ? matches exactly one character"
// (AddWebResourceRequestedFilter).
bool wildcard_matches(const wchar_t* pattern, const wchar_t* text) {
  if (*pattern == L'\0') return *text == L'\0';
  if (*pattern == L'*')
    return wildcard_matches(pattern + 1, text) || (*text && wildcard_matches(pattern, text + 1));
  return *text && (*pattern == L'?' || *pattern == *text) && wildcard_matches(pattern + 1, text + 1);
}

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT: the kinds of request the tests make, by the enumeration's values.
struct ResourceKind {
  const char* name;
  int context;
};
constexpr ResourceKind kResourceKinds[] = {
    {"document", 1},      {"stylesheet", 2}, {"image", 3}, {"media", 4},
    {"font", 5},          {"script", 6},     {"xhr", 7},   {"fetch", 8},
    {"event-source", 10}, {"websocket", 11}, {"ping", 14}, {"service-worker", 8},
};
constexpr int kLastResourceContext = 16;  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER

// Every browser of the runtime, in the order they were made; a browser leaves when its controller closes.
std::vector<WebView*>& live_web_views();

class WebView : public Object<ICoreWebView2, kIidWebView> {
 public:
  WebView(int id, HWND browser, const Environment* environment)
      : id_(id), browser_(browser), environment_(environment) {
    live_web_views().push_back(this);
  }
  int id() const { return id_; }
  HWND browser() const { return browser_; }
  const Environment* environment() const { return environment_; }
  bool navigated() const { return navigated_; }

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
  // "The URI of the current top level document. This value potentially changes as a part of the
  // SourceChanged event", which comes as the new document arrives: here once its navigation has completed.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return give_string(source_, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!uri) return E_INVALIDARG;
    log("navigate " + utf8(uri));
    leave_for(uri);
    return S_OK;
  }
  void set_unsaved_work() { unsaved_work_ = true; }
  void answer_beforeunload(bool leave) {
    if (leaving_to_.empty() || hung_) return;
    const std::wstring target = leaving_to_;
    leaving_to_.clear();
    log(leave ? "beforeunload leaves" : "beforeunload stays");
    finish_scripts_later();
    if (!leave) return;
    unsaved_work_ = false;
    start_navigation(target, TRUE);
  }
  // What the browser's window shows: the page's address once it is drawn, nothing while it is blank.
  void draw() {
    if (!IsWindow(browser_)) return;
    log("browser " + std::to_string(id_) + " draws " + utf8(current_uri_.c_str()));
    SetWindowTextW(browser_, current_uri_.c_str());
  }
  void leave_blank() {
    if (!IsWindow(browser_)) return;
    log("browser " + std::to_string(id_) + " left blank: its page loaded while its window was hidden");
    SetWindowTextW(browser_, L"");
  }
  // RENDER_PROCESS_UNRESPONSIVE: the page's renderer stops responding, or responds again.
  void set_hung(bool hung) {
    hung_ = hung;
    if (hung) return;
    if (!leaving_to_.empty()) log("beforeunload asks");
    finish_scripts_later();
  }
  bool hung() const { return hung_; }
  // A renderer that does not respond runs no script; nor does a page whose beforeunload dialog is up: "the
  // subsequent scripts are blocked" until a dialog is done with (ScriptDialogOpening).
  bool scripts_wait() const { return hung_ || !leaving_to_.empty(); }
  void finish_scripts_later() {
    AddRef();
    later([this] {
      std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> done;
      if (!scripts_wait()) done.swap(scripts_);
      for (auto* handler : done) {
        if (!closed_) {
          log("script " + std::to_string(id_) + " ends");
          call_launcher([&] { handler->Invoke(S_OK, L"0"); });
        }
        handler->Release();
      }
      Release();
    });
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
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    if (!handler) return E_POINTER;
    add_handler(navigation_completed_, handler, token);
    return S_OK;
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
  // "Run JavaScript code from the javascript parameter in the current top-level document rendered in the
  // WebView" (ExecuteScript), "applied asynchronously": a renderer that does not respond runs nothing, so the
  // script's end waits until it responds again. Its result here is always 0.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!script) return E_INVALIDARG;
    log("script " + std::to_string(id_) + (scripts_wait() ? " waits for the page" : ""));
    if (handler) {
      handler->AddRef();
      scripts_.push_back(handler);
    }
    if (!scripts_wait()) finish_scripts_later();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(int, IUnknown*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    log("reload " + std::to_string(id_));
    // "This is similar to navigating to the URI of current top level document including all navigation
    // events firing" (Reload): a navigation of its own, with a NavigationId of its own, started through the
    // API, and the page's beforeunload first, as for Navigate.
    // (Before its first document, the stand-in reloads the navigation under way.)
    leave_for(source_.empty() ? current_uri_ : source_);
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
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
                                       EventRegistrationToken* token) override {
    if (!handler) return E_POINTER;
    add_handler(full_screen_changed_, handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override {
    return give_value(full_screen_, contains);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    if (!handler) return E_POINTER;
    add_handler(web_resource_requested_, handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  // "Adds a URI and resource context filter for the WebResourceRequested event"; the context is one of
  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT's values.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    if (!uri || context < 0 || context > kLastResourceContext) return E_INVALIDARG;
    log("resource filter " + utf8(uri) + " " + std::to_string(context));
    filters_.push_back({uri, context});
    return S_OK;
  }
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
    if (kind == kRenderProcessExited) {
      // The renderer that ended is no longer there to be hung. What becomes of a script it never ran the IDL
      // does not say: here it never ends.
      hung_ = false;
      for (auto* handler : scripts_) handler->Release();
      scripts_.clear();
    }
    AddRef();
    auto* args = new ProcessFailedArgs(kind);
    for (auto* handler : std::vector<ICoreWebView2ProcessFailedEventHandler*>(process_failed_))
      call_launcher([&] { handler->Invoke(this, args); });
    args->Release();
    Release();
  }
  void request_new_window(const std::wstring& uri, bool by_user, const AskedFeatures& asked = {});
  // "An HTML element inside the WebView may enter fullscreen to the size of the WebView or leave fullscreen
  // ... The listener of ContainsFullScreenElementChanged may resize the WebView in response": the runtime
  // makes the page's element fill the browser, and nothing more.
  void change_full_screen(bool full_screen) {
    if (full_screen_ == (full_screen ? TRUE : FALSE)) return;
    full_screen_ = full_screen ? TRUE : FALSE;
    log("full screen " + std::to_string(full_screen_));
    AddRef();
    for (auto* handler :
         std::vector<ICoreWebView2ContainsFullScreenElementChangedEventHandler*>(full_screen_changed_))
      call_launcher([&] { handler->Invoke(this, nullptr); });
    Release();
  }
  // A navigation the user started, to uri: the runtime goes on unless a handler cancels it.
  void navigate_by_user(const std::wstring& uri) { navigation(uri, ++navigations, TRUE, FALSE); }
  // The page's own script or a form sends the main frame, or a child frame, to uri.
  void navigate_by_page(const std::wstring& uri, bool frame) {
    navigation(uri, ++navigations, FALSE, FALSE, frame);
  }
  // The server answered the current navigation with a redirect to uri: "the same NavigationId" with
  // IsRedirected (NavigationStarting), and the same IsUserInitiated as the navigation it continues.
  void redirect(const std::wstring& uri) {
    if (current_navigation_) navigation(uri, current_navigation_, current_by_user_, TRUE);
  }
  // The page asks for a resource of kind at uri: the launcher may answer it before it is sent.
  void request_resource(const std::string& kind, const std::wstring& uri) {
    int context = -1;
    for (const ResourceKind& each : kResourceKinds)
      if (kind == each.name) context = each.context;
    if (context < 0) return;
    // "A web resource request with a resource context that matches this filter's resource context and a URI
    // that matches this filter's URI wildcard string will be raised via the WebResourceRequested event"
    // (AddWebResourceRequestedFilter). WebSockets are not: "WebResourceRequested doesn't work with
    // non-http/https requests" (WebView2Feedback #685, and #4303); nor is a service worker's fetch
    // (WebView2Feedback #1114: only ICoreWebView2_22's filters with request source kinds name service
    // workers).
    bool raised = false;
    if (kind != "websocket" && kind != "service-worker")
      for (const auto& filter : filters_)
        raised = raised || ((filter.second == kWebResourceContextAll || filter.second == context) &&
                            wildcard_matches(filter.first.c_str(), uri.c_str()));
    AddRef();
    auto* args = new WebResourceRequestedArgs(uri, context);
    if (raised)
      for (auto* handler :
           std::vector<ICoreWebView2WebResourceRequestedEventHandler*>(web_resource_requested_))
        call_launcher([&] { handler->Invoke(this, args); });
    const WebResourceResponse* answer = args->response();
    log("request " + kind + " to " + utf8(uri.c_str()) +
        (answer ? " answered by the app with " + std::to_string(answer->status()) + " " + answer->reason()
                : " sent"));
    args->Release();
    Release();
  }
  // The page the runtime opens in a browser the launcher gave for a new window.
  void open_for_new_window(const std::wstring& uri) { navigation(uri, ++navigations, TRUE, FALSE); }
  void request_close() {
    AddRef();
    for (auto* handler : std::vector<ICoreWebView2WindowCloseRequestedEventHandler*>(window_close_requested_))
      call_launcher([&] { handler->Invoke(this, nullptr); });
    Release();
  }
  // The controller closed: the runtime lets go of the launcher's handlers.
  void closed() {
    closed_ = true;
    live_web_views().erase(std::remove(live_web_views().begin(), live_web_views().end(), this),
                           live_web_views().end());
    for (auto* handler : process_failed_) handler->Release();
    for (auto* handler : new_window_requested_) handler->Release();
    for (auto* handler : window_close_requested_) handler->Release();
    for (auto* handler : navigation_starting_) handler->Release();
    for (auto* handler : frame_navigation_starting_) handler->Release();
    for (auto* handler : navigation_completed_) handler->Release();
    for (auto* handler : web_resource_requested_) handler->Release();
    for (auto* handler : full_screen_changed_) handler->Release();
    full_screen_changed_.clear();
    web_resource_requested_.clear();
    navigation_completed_.clear();
    navigation_starting_.clear();
    frame_navigation_starting_.clear();
    process_failed_.clear();
    new_window_requested_.clear();
    window_close_requested_.clear();
  }

 private:
  ~WebView() override {
    closed();
    for (auto* handler : scripts_) handler->Release();
    settings_->Release();
  }
  static inline UINT64 navigations = 0;

  // The page's beforeunload runs before NavigationStarting ("Yes this is the expected behavior",
  // WebView2Feedback #635): a page with unsaved work gets the runtime's Leave/Stay dialog first, answered by
  // the test's beforeunload-answer. "Navigations initiated via WebView2 APIs are considered as user
  // initiated" (IsUserInitiated), and NavigationStarting comes for them too, after the call has returned.
  //
  // A hung page's beforeunload cannot run either: its renderer runs nothing until it responds again, so the
  // navigation waits. (A page with no beforeunload has nothing to run, and its navigation goes on.)
  void leave_for(const std::wstring& uri) {
    if (unsaved_work_) {
      log(hung_ ? "beforeunload waits for the page to respond" : "beforeunload asks");
      leaving_to_ = uri;
      return;
    }
    start_navigation(uri, TRUE);
  }
  // A navigation through the API begins once the call has returned.
  // "Navigation events with different instances of NavigationId event may overlap" (the navigation events
  // page): the user's may begin while one of the API's has not yet, when the tests give the API's a delay.
  void start_navigation(std::wstring uri, BOOL by_user) {
    AddRef();
    later(
        [this, uri, by_user] {
          if (!closed_) navigation(uri, ++navigations, by_user, FALSE);
          Release();
        },
        static_cast<DWORD>(behaviour_number("navigation-start-delay", 30)));
  }
  // NavigationStarting, then the navigation goes on unless a handler cancelled it.
  void navigation(const std::wstring& uri, UINT64 id, BOOL by_user, BOOL redirected, bool frame = false);
  // NavigationCompleted for navigation id, with its outcome; logs whether the launcher's window was on
  // screen.
  void completed(UINT64 id, BOOL success, int status);

  int id_;
  HWND browser_;
  const Environment* environment_;
  bool closed_ = false;
  bool navigated_ = false;
  std::wstring current_uri_;
  std::wstring source_;
  bool unsaved_work_ = false;
  std::wstring leaving_to_;
  bool hung_ = false;
  std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> scripts_;
  UINT64 current_navigation_ = 0;
  BOOL current_by_user_ = FALSE;
  bool loading_ = false;
  Settings* settings_ = new Settings();
  std::vector<ICoreWebView2ProcessFailedEventHandler*> process_failed_;
  std::vector<ICoreWebView2NewWindowRequestedEventHandler*> new_window_requested_;
  std::vector<ICoreWebView2WindowCloseRequestedEventHandler*> window_close_requested_;
  std::vector<ICoreWebView2NavigationStartingEventHandler*> navigation_starting_;
  std::vector<ICoreWebView2NavigationStartingEventHandler*> frame_navigation_starting_;
  std::vector<ICoreWebView2NavigationCompletedEventHandler*> navigation_completed_;
  std::vector<ICoreWebView2WebResourceRequestedEventHandler*> web_resource_requested_;
  std::vector<ICoreWebView2ContainsFullScreenElementChangedEventHandler*> full_screen_changed_;
  BOOL full_screen_ = FALSE;
  std::vector<std::pair<std::wstring, int>> filters_;
};

class NavigationCompletedArgs
    : public Object<ICoreWebView2NavigationCompletedEventArgs, kIidNavigationCompletedArgs> {
 public:
  NavigationCompletedArgs(UINT64 id, BOOL success, int status)
      : id_(id), success_(success), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override { return give_value(success_, success); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* status) override { return give_value(status_, status); }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give_value(id_, id); }

 private:
  UINT64 id_;
  BOOL success_;
  int status_;
};

class NavigationStartingArgs
    : public Object<ICoreWebView2NavigationStartingEventArgs, kIidNavigationStartingArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 id, BOOL by_user, BOOL redirected)
      : uri_(std::move(uri)), id_(id), by_user_(by_user), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override {
    return give_value(by_user_, user_initiated);
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    return give_value(redirected_, redirected);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give_value(id_, id); }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give_value(cancel_, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  BOOL cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  UINT64 id_;
  BOOL by_user_;
  BOOL redirected_;
  BOOL cancel_ = FALSE;
};

void WebView::navigation(const std::wstring& uri, UINT64 id, BOOL by_user, BOOL redirected, bool frame) {
  AddRef();
  auto* args = new NavigationStartingArgs(uri, id, by_user, redirected);
  const auto& handlers = frame ? frame_navigation_starting_ : navigation_starting_;
  for (auto* handler : std::vector<ICoreWebView2NavigationStartingEventHandler*>(handlers))
    call_launcher([&] { handler->Invoke(this, args); });
  log("navigation " + std::to_string(id) + (frame ? " of a frame" : "") + (by_user ? " by the user" : "") +
      " to " + utf8(uri.c_str()) + (redirected ? " redirected" : "") +
      (args->cancelled() ? " cancelled" : " goes on"));
  if (!args->cancelled() && !frame) {
    // "For original navigation if the app navigates the WebView2 in a rapid succession away after the load
    // for original navigation commenced, but before it completed"
    // (COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED): the navigation this one replaces completes,
    // cancelled. A redirect continues its navigation.
    if (current_navigation_ && current_navigation_ != id && loading_) {
      const UINT64 replaced = current_navigation_;
      AddRef();
      later([this, replaced] {
        completed(replaced, FALSE, kWebErrorOperationCanceled);
        Release();
      });
    }
    navigated_ = true;
    current_uri_ = uri;
    current_navigation_ = id;
    current_by_user_ = by_user;
    loading_ = true;
    // "NavigationCompleted is raised when the WebView has completely loaded (body.onload has been raised) or
    // loading stopped with error": after the time the tests give the page to load.
    AddRef();
    later(
        [this, id] {
          if (current_navigation_ == id && loading_) {
            loading_ = false;
            completed(id, TRUE, 0);
          }
          Release();
        },
        static_cast<DWORD>(behaviour_number("load-delay", 30)));
  } else if (!frame) {
    // "When the app cancels a navigation via NavigationStarting event" the status is OPERATION_CANCELED
    // (COREWEBVIEW2_WEB_ERROR_STATUS): a cancelled navigation completes too.
    AddRef();
    later([this, id] {
      completed(id, FALSE, kWebErrorOperationCanceled);
      Release();
    });
  }
  args->Release();
  Release();
}

void WebView::completed(UINT64 id, BOOL success, int status) {
  if (closed_) return;
  const HWND top = IsWindow(browser_) ? GetAncestor(browser_, GA_ROOT) : nullptr;
  const bool shown = top && IsWindowVisible(top);
  if (success) source_ = current_uri_;
  log("completed navigation " + std::to_string(id) + (success ? "" : " cancelled") + " while the window is " +
      (shown ? "shown" : "hidden"));
  if (success) {
    // "If IsVisible is set to FALSE, the WebView2 is transparent and is not rendered" (IsVisible): such a
    // page is drawn once the browser is made visible. A visible browser whose page loads while its top-level
    // window is hidden stays blank when the window is shown afterwards (WebView2Feedback #4763, "Blank window
    // after navigate in hidden state", open).
    const bool visible = IsWindow(browser_) && IsWindowVisible(browser_);
    if (visible && shown)
      draw();
    else if (visible)
      leave_blank();
  }
  auto* args = new NavigationCompletedArgs(id, success, status);
  for (auto* handler : std::vector<ICoreWebView2NavigationCompletedEventHandler*>(navigation_completed_))
    call_launcher([&] { handler->Invoke(this, args); });
  args->Release();
}

void WebView::request_new_window(const std::wstring& uri, bool by_user, const AskedFeatures& asked) {
  AddRef();
  auto* args = new NewWindowArgs(uri, environment_, by_user, asked);
  for (auto* handler : std::vector<ICoreWebView2NewWindowRequestedEventHandler*>(new_window_requested_))
    call_launcher([&] { handler->Invoke(this, args); });
  args->handler_returned();
  args->Release();
  Release();
}

std::vector<WebView*>& live_web_views() {
  static std::vector<WebView*> web_views;
  return web_views;
}

int new_window_refusals = 0;

HRESULT NewWindowArgs::put_NewWindow(ICoreWebView2* web_view) {
  bool ours = false;
  for (WebView* each : live_web_views()) ours = ours || static_cast<ICoreWebView2*>(each) == web_view;
  WebView* given = ours ? static_cast<WebView*>(web_view) : nullptr;
  const HWND browser = given ? given->browser() : nullptr;
  const HWND top = browser ? GetAncestor(browser, GA_ROOT) : nullptr;
  const std::string what = !ours ? "an unknown browser"
                                 : "browser " + std::to_string(given->id()) +
                                       (top && top != browser ? " in a top-level window" : "");
  // "After setting new window it cannot be changed and error will be return otherwise"; the browser "must be
  // on the same Environment as the opener WebView and should not have been navigated previously" (NewWindow).
  // The codes are ours: the IDL names none.
  HRESULT refusal = S_OK;
  if (new_window_)
    refusal = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  else if (web_view && (!given || given->environment() != environment_ || given->navigated()))
    refusal = E_INVALIDARG;
  else if (new_window_refusals < behaviour_number("refuse-new-window", 0))
    refusal = E_FAIL;  // a call the runtime may refuse like any other: the opener's page may have gone
  if (FAILED(refusal)) {
    ++new_window_refusals;
    log("new window refused " + what + " " + hex(refusal));
    return refusal;
  }
  log("new window given " + what);
  if (web_view) web_view->AddRef();
  new_window_ = web_view;
  return S_OK;
}

void NewWindowArgs::finish() {
  if (finished_) return;
  finished_ = true;
  if (new_window_) {
    log("new window opens " + utf8(uri_.c_str()) + " in the given browser");
    static_cast<WebView*>(new_window_)->open_for_new_window(uri_);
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
  // browser: the child window that the environment added to the parent when creation began.
  Controller(HWND browser, Environment* environment);
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    if (!visible) return E_POINTER;
    *visible = IsWindowVisible(browser_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    log("visible " + std::to_string(visible));
    const bool was_visible = IsWindowVisible(browser_);
    ShowWindow(browser_, visible ? SW_SHOW : SW_HIDE);
    // A browser made visible in a window on screen renders its page again, as a minimised window's browser
    // does when the host sets IsVisible "back to TRUE when the app window is restored" (IsVisible).
    const HWND top = GetAncestor(browser_, GA_ROOT);
    if (visible && !was_visible && top && IsWindowVisible(top) && web_view_->navigated()) web_view_->draw();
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
    // "After calling Close, most methods will fail" (Close); the code is ours.
    if (closing_ || closed_) {
      log("move focus " + std::to_string(id_) + (closing_ ? " inside close" : " after close"));
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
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
  // "Close is synchronous": the browser's window is gone when it returns, the launcher's handlers are let go
  // ("the WebView releases the associated references to event handlers when closed"), and "the browser
  // instance is shut down if no other WebViews are using it" (Close).
  HRESULT STDMETHODCALLTYPE Close() override {
    log("close " + std::to_string(id_));
    if (closed_ || closing_) return S_OK;
    closing_ = true;
    web_view_->closed();
    if (IsWindow(browser_)) {
      SetPropW(browser_, L"closed", reinterpret_cast<HANDLE>(1));
      DestroyWindow(browser_);
    }
    closing_ = false;
    closed_ = true;
    browser_closed(environment_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
    if (!web_view) return E_POINTER;
    web_view_->AddRef();
    *web_view = web_view_;
    return S_OK;
  }

 private:
  // "Close is implicitly called when the CoreWebView2Controller loses the final reference" (Close).
  ~Controller() override {
    if (!closed_) {
      log("controller " + std::to_string(id_) + " released without close");
      Close();
    }
    web_view_->Release();
    release_environment(environment_);
  }
  static void browser_closed(Environment* environment);
  static void release_environment(Environment* environment);
  int id_;
  HWND browser_;
  Environment* environment_;
  WebView* web_view_;
  RECT bounds_{};
  bool closing_ = false;
  bool closed_ = false;
};

void browser_process_crashed();

// Commands from the tests, one line in runtime-command.txt beside this library, read every 100 ms from the
// launcher's own loop:
//   process-failed KIND           ProcessFailed of that kind: 0 (browser process) on every browser, others on
//                                 the first
//   dpi-changed DPI L T R B       WM_DPICHANGED to the first browser's top-level window, with that rectangle
//   new-window URI [L T W H]      NewWindowRequested on the first browser; window.open's left, top, width and
//                                 height when given (- for a part not given)
//   new-window-by-page URI        NewWindowRequested without a user gesture, on the first browser
//   navigate-by-page URI          NavigationStarting for the page's script or form, on the first browser
//   frame-navigate-by-page URI    FrameNavigationStarting for a frame the page loads, on the first browser
//   unsaved-work [N]              browser N's page (the first's when not given) has a beforeunload that asks
//   beforeunload-answer WHAT      the user answers its Leave/Stay dialog: leave or stay
//   close-request N               WindowCloseRequested (window.close()) on browser N
//   navigate-by-user URI          NavigationStarting for a link the user followed, on the first browser
//   redirect URI                  the server redirects the first browser's current navigation to URI
//   request KIND URI              the first browser's page asks for a resource of KIND (image, fetch,
//                                 websocket, service-worker... see kResourceKinds) at URI
//   hang [MS [FIRST]]             the first browser's page stops responding: RENDER_PROCESS_UNRESPONSIVE
//                                 after FIRST ms (MS when not given), then every MS (15000 when not given)
//                                 until responsive
//   responsive                    it responds again
//   full-screen 1|0               an element of the first browser's page enters full screen, or leaves it
// Like every other callback, a command waits while a handler of the launcher's runs.
UINT_PTR hang_timer = 0;
UINT hang_interval = 15000;
WebView* hung_web_view = nullptr;

void CALLBACK report_unresponsive(HWND, UINT, UINT_PTR, DWORD) {
  // "will run every few seconds until the process becomes responsive again" (ProcessFailed), each report
  // waiting like any other callback while a handler of the launcher's runs.
  if (inside_launcher > 0 || live_web_views().empty() || live_web_views().front() != hung_web_view ||
      !hung_web_view->hung())
    return;
  // After the first report, one every hang_interval.
  hang_timer = SetTimer(nullptr, hang_timer, hang_interval, report_unresponsive);
  log("unresponsive report");
  live_web_views().front()->fail(kRenderProcessUnresponsive);
}

void CALLBACK run_command(HWND, UINT, UINT_PTR, DWORD) {
  if (inside_launcher > 0) return;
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
      // "The WebView automatically moves to the Closed state. The app has to recreate a new WebView to
      // recover from this failure" (BROWSER_PROCESS_EXITED): its methods fail and its handlers stop.
      for (WebView* web_view : web_views) web_view->closed();
      browser_process_crashed();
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
  } else if (verb == "new-window-by-page") {
    std::string uri;
    words >> uri;
    web_views.front()->request_new_window(std::wstring(uri.begin(), uri.end()), false);
  } else if (verb == "unsaved-work") {
    int id = 0;
    words >> id;
    for (WebView* web_view : web_views)
      if (id == 0 ? web_view == web_views.front() : web_view->id() == id) web_view->set_unsaved_work();
  } else if (verb == "beforeunload-answer") {
    std::string answer;
    words >> answer;
    for (WebView* web_view : web_views) web_view->answer_beforeunload(answer == "leave");
  } else if (verb == "navigate-by-page" || verb == "frame-navigate-by-page") {
    std::string uri;
    words >> uri;
    web_views.front()->navigate_by_page(std::wstring(uri.begin(), uri.end()),
                                        verb == "frame-navigate-by-page");
  } else if (verb == "request") {
    std::string kind, uri;
    words >> kind >> uri;
    web_views.front()->request_resource(kind, std::wstring(uri.begin(), uri.end()));
  } else if (verb == "navigate-by-user") {
    std::string uri;
    words >> uri;
    web_views.front()->navigate_by_user(std::wstring(uri.begin(), uri.end()));
  } else if (verb == "redirect") {
    std::string uri;
    words >> uri;
    web_views.front()->redirect(std::wstring(uri.begin(), uri.end()));
  } else if (verb == "hang") {
    // "raised repeatedly (for example, every 15 seconds)" (the process events page).
    UINT interval = 15000, first = 0;
    words >> interval >> first;
    hang_interval = interval ? interval : 15000;
    if (hang_timer) KillTimer(nullptr, hang_timer);
    hang_timer = SetTimer(nullptr, 0, first ? first : hang_interval, report_unresponsive);
    hung_web_view = web_views.front();
    hung_web_view->set_hung(true);
  } else if (verb == "responsive") {
    if (hang_timer) KillTimer(nullptr, hang_timer);
    hang_timer = 0;
    for (WebView* web_view : web_views)
      if (web_view == hung_web_view) web_view->set_hung(false);
    hung_web_view = nullptr;
  } else if (verb == "full-screen") {
    int full_screen = 0;
    words >> full_screen;
    web_views.front()->change_full_screen(full_screen != 0);
  } else if (verb == "close-request") {
    int id = 0;
    words >> id;
    for (WebView* web_view : web_views)
      if (web_view->id() == id) web_view->request_close();
  }
  for (WebView* web_view : web_views) web_view->Release();
}

ULONGLONG now_in_100ns() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// A browser process that is ending still holds its user data folder: BrowserProcessExited comes "after all
// resources have been released (including the user data folder)" (ICoreWebView2Environment5). Until then a
// note in the folder says how long it holds it, for the next run of the launcher, a process of its own.
std::wstring ending_note(const std::wstring& folder) {
  return folder + L"\\stand-in browser ending " + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

bool held_by_an_ending_browser(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"\\stand-in browser ending *.txt").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool held = false;
  do {
    const std::wstring note = folder + L"\\" + found.cFileName;
    unsigned long long until = 0;
    std::ifstream(note.c_str()) >> until;
    if (until > now_in_100ns())
      held = true;
    else
      DeleteFileW(note.c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return held;
}

std::vector<Environment*>& live_environments() {
  static std::vector<Environment*> environments;
  return environments;
}

// A controller on its way: "The WebView adds a child window to the provided window before this function
// returns" (CreateCoreWebView2Controller), and the controller comes later.
struct Creation {
  HWND parent;
  HWND browser;
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler;
  Environment* environment;
  bool done = false;
};

void finish_creation(Creation& creation, HRESULT result, ICoreWebView2Controller* controller);

LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                             DWORD_PTR data) {
  auto* creation = reinterpret_cast<Creation*>(data);
  // A parent window destroyed while its browser is being created ends the creation with E_ABORT, from inside
  // DestroyWindow (the IDL on CreateCoreWebView2Controller: "The creation will fail with E_ABORT if
  // parentWindow is destroyed before the creation is finished", its handler "invoked before DestroyWindow
  // returns").
  if (message == WM_DESTROY && !creation->done) {
    log("controller creation aborted: its window is being destroyed");
    finish_creation(*creation, E_ABORT, nullptr);
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

int controller_attempts = 0;

class Environment : public Object<ICoreWebView2Environment5, kIidEnvironment5> {
 public:
  // Like a runtime, the environment keeps the options it was created with.
  Environment(ICoreWebView2EnvironmentOptions* options, std::wstring folder)
      : options_(options), folder_(std::move(folder)) {
    options_->AddRef();
    live_environments().push_back(this);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object && IsEqualIID(iid, kIidEnvironment)) {
      *object = static_cast<ICoreWebView2Environment5*>(this);
      AddRef();
      return S_OK;
    }
    return Object::QueryInterface(iid, object);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    log("controller for " + std::string(IsWindow(parent) && !GetParent(parent) ? "a top-level window" : "?"));
    static const UINT_PTR commands = SetTimer(nullptr, 0, 100, run_command);
    (void)commands;
    handler->AddRef();
    AddRef();
    auto creation = std::make_shared<Creation>(
        Creation{parent,
                 CreateWindowExW(0, L"STATIC", L"fake browser", WS_CHILD | WS_BORDER | SS_CENTER, 0, 0, 10,
                                 10, parent, nullptr, nullptr, nullptr),
                 handler, this});
    SetWindowSubclass(parent, parent_proc, reinterpret_cast<UINT_PTR>(creation.get()),
                      reinterpret_cast<DWORD_PTR>(creation.get()));
    // "The app should retry CreateCoreWebView2Controller upon failure" (CreateCoreWebView2Controller): it
    // fails, as hosts report after a runtime update or beside a browser still ending, when the tests say.
    const int attempt = ++controller_attempts;
    std::istringstream failures(behaviour("controller-failures"));
    int failing = 0;
    std::string code;
    failures >> failing >> code;
    const HRESULT outcome =
        attempt <= failing ? static_cast<HRESULT>(std::strtoul(code.c_str(), nullptr, 16)) : S_OK;
    // "A common performance bottleneck is the time to create the WebView2 control" (the performance guide):
    // the controller comes later by as much as the tests say.
    later(
        [creation, attempt, outcome] {
          if (creation->done) return;
          if (FAILED(outcome)) {
            log("controller attempt " + std::to_string(attempt) + " fails " + hex(outcome));
            DestroyWindow(creation->browser);
            finish_creation(*creation, outcome, nullptr);
            return;
          }
          auto* controller = new Controller(creation->browser, creation->environment);
          log("controller " + std::to_string(attempt) + " made");
          finish_creation(*creation, S_OK, controller);
          controller->Release();
        },
        static_cast<DWORD>(30 + behaviour_number("controller-delay", 0)));
    return S_OK;
  }
  // "Create a new web resource response object": a response the launcher can give a WebResourceRequested.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown*, int status, LPCWSTR reason, LPCWSTR,
                                                      IUnknown** response) override {
    if (!response) return E_POINTER;
    *response = new WebResourceResponse(status, reason ? utf8(reason) : std::string());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return give_string(L"131.0.2903.40", version);
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IUnknown*, LPCWSTR,
                                                     IUnknown**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(HWND, IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    if (!handler) return E_POINTER;
    add_handler(exited_, handler, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken) override { return E_NOTIMPL; }

  void browser_added() { ++browsers_; }
  void browser_closed() {
    if (--browsers_ == 0 && !crashed_) browser_process_ends();
  }
  // The browser process crashed: it is gone at once, and holds nothing.
  void crashed() {
    if (crashed_) return;
    crashed_ = true;
    browser_process_exited();
  }

 private:
  ~Environment() override {
    *alive_ = false;
    live_environments().erase(std::remove(live_environments().begin(), live_environments().end(), this),
                              live_environments().end());
    for (auto* handler : exited_) handler->Release();
    log("options references left when the environment ends " + std::to_string(options_->Release()));
  }
  // The last browser closed: the browser process shuts down, which takes a while, and then tells the
  // environment, if the launcher still holds it.
  void browser_process_ends() {
    const int delay = behaviour_number("browser-exit-delay", 1000);
    CreateDirectoryW(folder_.c_str(), nullptr);
    std::ofstream(ending_note(folder_).c_str()) << now_in_100ns() + static_cast<ULONGLONG>(delay) * 10000;
    log("browser process ending");
    later(
        [this, alive = alive_, note = ending_note(folder_)] {
          DeleteFileW(note.c_str());
          if (*alive)
            browser_process_exited();
          else
            log("browser process exited");
        },
        static_cast<DWORD>(delay));
  }
  void browser_process_exited() {
    log("browser process exited");
    AddRef();
    auto* sender = reinterpret_cast<ICoreWebView2Environment*>(static_cast<ICoreWebView2Environment5*>(this));
    for (auto* handler : std::vector<ICoreWebView2BrowserProcessExitedEventHandler*>(exited_))
      call_launcher([&] { handler->Invoke(sender, nullptr); });
    Release();
  }

  ICoreWebView2EnvironmentOptions* options_;
  std::wstring folder_;
  int browsers_ = 0;
  bool crashed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<ICoreWebView2BrowserProcessExitedEventHandler*> exited_;
};

void finish_creation(Creation& creation, HRESULT result, ICoreWebView2Controller* controller) {
  creation.done = true;
  RemoveWindowSubclass(creation.parent, parent_proc, reinterpret_cast<UINT_PTR>(&creation));
  call_launcher([&] { creation.handler->Invoke(result, controller); });
  creation.handler->Release();
  creation.environment->Release();
}

Controller::Controller(HWND browser, Environment* environment)
    : id_(++controllers),
      browser_(browser),
      environment_(environment),
      web_view_(new WebView(id_, browser_, environment)) {
  environment_->AddRef();
  environment_->browser_added();
  SetWindowSubclass(browser_, browser_proc, 1, static_cast<DWORD_PTR>(id_));
}

void Controller::browser_closed(Environment* environment) {
  environment->browser_closed();
}

void Controller::release_environment(Environment* environment) {
  environment->Release();
}

void browser_process_crashed() {
  for (Environment* environment : std::vector<Environment*>(live_environments())) environment->crashed();
}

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
  const std::wstring folder = user_data_folder ? user_data_folder : L"";
  if (held_by_an_ending_browser(folder)) {
    // The code is ours; hosts report 0x800700AA (busy) and others when they start beside a browser that is
    // still ending.
    outcome = HRESULT_FROM_WIN32(ERROR_BUSY);
    log("folder held by a browser process still ending at attempt " + std::to_string(attempt));
  }
  if (failing == "always" ||
      (!failing.empty() && failing != "invalid-state" && attempt <= std::atoi(failing.c_str())))
    outcome = E_FAIL;
  if (failing == "invalid-state") outcome = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  log("attempt " + std::to_string(attempt) + (SUCCEEDED(outcome) ? " succeeds" : " fails " + hex(outcome)));

  Environment* environment = SUCCEEDED(outcome) ? new Environment(options, folder) : nullptr;
  options->Release();
  // "On a cold launch, WebView2 must start its processes and disk cache, which can introduce noticeable
  // delay" (the performance guide): the environment comes when its browser process has started.
  later(
      [handler, outcome, environment] {
        call_launcher([&] {
          handler->Invoke(outcome, reinterpret_cast<ICoreWebView2Environment*>(
                                       static_cast<ICoreWebView2Environment5*>(environment)));
        });
        if (environment) environment->Release();
        handler->Release();
      },
      static_cast<DWORD>(behaviour_number("environment-delay", 30)));
  return S_OK;
}

}  // namespace

// The loader's entry; only WebView2Loader.dll exports it (fake_loader.def).
extern "C" HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder,
                                                                              PCWSTR user_data_folder,
                                                                              IUnknown* options,
                                                                              IUnknown* handler) {
  log("entry WebView2Loader.dll");
  return create_environment(browser_folder, user_data_folder, options, handler);
}

// The installed runtime's entry, which its loader calls; only EmbeddedBrowserWebView.dll exports it
// (fake_engine.def).
extern "C" HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(bool check_running_instance,
                                                                                 int runtime_type,
                                                                                 PCWSTR user_data_folder,
                                                                                 IUnknown* options,
                                                                                 IUnknown* handler) {
  log("entry EmbeddedBrowserWebView.dll check " + std::to_string(check_running_instance) + " type " +
      std::to_string(runtime_type));
  return create_environment(nullptr, user_data_folder, options, handler);
}
