// A WebView2 runtime of our own for tests, built from the launcher's declarations: its browser is a plain
// child window. It asks the options object what a runtime asks, frees what it gets, and writes what the
// launcher did to webview2-log.txt beside this DLL. fail-environment.txt beside it makes environment creation
// fail: a number N fails the first N attempts, "always" fails every one, "invalid-state" fails with
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE). Built twice: as WebView2Loader.dll (FAKE_LOADER) and as the
// installed runtime's EmbeddedBrowserWebView.dll.
#include <windows.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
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

class WebView : public Object<ICoreWebView2, kIidWebView> {
 public:
  explicit WebView(HWND browser) : browser_(browser) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    settings_->AddRef();
    *settings = settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    log("navigate " + utf8(uri));
    if (IsWindow(browser_)) SetWindowTextW(browser_, uri);
    return S_OK;
  }

 private:
  ~WebView() override { settings_->Release(); }
  HWND browser_;
  Settings* settings_ = new Settings();
};

class Controller : public Object<ICoreWebView2Controller, kIidController> {
 public:
  explicit Controller(HWND parent)
      : browser_(CreateWindowExW(0, L"STATIC", L"fake browser", WS_CHILD | WS_BORDER | SS_CENTER, 0, 0, 10,
                                 10, parent, nullptr, nullptr, nullptr)),
        web_view_(new WebView(browser_)) {}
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
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, EventRegistrationToken*) override {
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
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    log("close");
    if (IsWindow(browser_)) DestroyWindow(browser_);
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
  HWND browser_;
  WebView* web_view_;
  RECT bounds_{};
};

class Environment : public Object<ICoreWebView2Environment, kIidEnvironment> {
 public:
  // Like a runtime, the environment keeps the options it was created with.
  explicit Environment(ICoreWebView2EnvironmentOptions* options) : options_(options) { options_->AddRef(); }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    log("controller for " + std::string(IsWindow(parent) && !GetParent(parent) ? "a top-level window" : "?"));
    handler->AddRef();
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
