// Windows only: the steps that create a WebView2 browser, through our own WebView2 declarations.
#include "browser.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "../os.h"
#include "../paths.h"
#include "autoplay_options.h"
#include "com_object.h"

namespace lumenfold {

namespace {

// A runtime's completion callback: remembers the result and takes a reference to what it delivers.
template <typename Handler, typename Result, const IID& kHandlerIid>
class Completion final : public ComObject<Handler, kHandlerIid> {
 public:
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Result* value) override {
    result_ = result;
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
  HRESULT result_ = E_PENDING;
  Result* value_ = nullptr;
};

using EnvironmentCompletion = Completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                         ICoreWebView2Environment, kIidEnvironmentCompletedHandler>;
using ControllerCompletion = Completion<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                        ICoreWebView2Controller, kIidControllerCompletedHandler>;

// What a wait for the runtime ended with, beside the runtime's own results.
constexpr HRESULT kQuit = HRESULT_FROM_WIN32(ERROR_CANCELLED);  // the loop was told to quit
constexpr HRESULT kTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

bool passed(DWORD deadline) {
  return static_cast<LONG>(deadline - GetTickCount()) <= 0;
}

// Runs the thread's messages until done() or the deadline. The quit request that ends the wait is put back
// for whoever runs the loop next.
template <typename Done>
HRESULT pump_until(const Done& done, DWORD deadline) {
  MSG message;
  while (!done()) {
    if (passed(deadline)) return kTimedOut;
    MsgWaitForMultipleObjectsEx(0, nullptr, deadline - GetTickCount(), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return kQuit;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return S_OK;
}

DWORD earlier(DWORD a, DWORD b) {
  return static_cast<LONG>(a - b) < 0 ? a : b;
}

// "The app should retry CreateCoreWebView2Controller upon failure, unless the error code is
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE) ... it is recommended that the app restarts from creating a new
// WebView2 Environment" (WebView2.idl): a browser process of an earlier run still shutting down holds the
// profile folder, a runtime update may have removed the version an environment used. So each attempt makes
// both, 250 ms apart, for about 5 s.
constexpr int kCreationAttempts = 20;
constexpr DWORD kPauseBetweenAttempts = 250;
// A runtime that never calls back: the window step fails with its message instead of waiting unseen.
constexpr DWORD kCreationDeadline = 60000;

HRESULT create_environment(const WebView2Runtime& runtime, const std::wstring& folder,
                           ICoreWebView2EnvironmentOptions* options, DWORD deadline,
                           ICoreWebView2Environment** environment) {
  auto* handler = new EnvironmentCompletion();
  HRESULT result = runtime.loader
                       ? runtime.loader(nullptr, folder.c_str(), options, handler)
                       : runtime.engine(true, runtime.engine_type, folder.c_str(), options, handler);
  if (SUCCEEDED(result)) result = pump_until([handler] { return handler->done(); }, deadline);
  if (SUCCEEDED(result)) result = handler->result();
  if (SUCCEEDED(result)) *environment = handler->take();
  handler->Release();
  return SUCCEEDED(result) && !*environment ? E_POINTER : result;
}

HRESULT create_controller(ICoreWebView2Environment* environment, HWND parent, DWORD deadline,
                          ICoreWebView2Controller** controller) {
  auto* handler = new ControllerCompletion();
  HRESULT result = environment->CreateCoreWebView2Controller(parent, handler);
  if (SUCCEEDED(result)) result = pump_until([handler] { return handler->done(); }, deadline);
  if (SUCCEEDED(result)) result = handler->result();
  if (SUCCEEDED(result)) *controller = handler->take();
  handler->Release();
  return SUCCEEDED(result) && !*controller ? E_POINTER : result;
}

}  // namespace

std::wstring user_data_folder() {
  wchar_t app_data[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, app_data)))
    return std::wstring();
  wchar_t folder[MAX_PATH] = {};
  if (!PathCombineW(folder, app_data, file_name(exe_path()).c_str())) return std::wstring();
  return folder;
}

NewBrowser create_browser(const WebView2Runtime& runtime, const std::wstring& folder, HWND parent) {
  const DWORD deadline = GetTickCount() + kCreationDeadline;
  // One options object for every attempt; the runtime takes its own references to it.
  auto* options = new AutoplayOptions();
  NewBrowser browser;
  for (int attempt = 0; attempt < kCreationAttempts; ++attempt) {
    if (attempt > 0) {
      const HRESULT paused =
          pump_until([] { return false; }, earlier(GetTickCount() + kPauseBetweenAttempts, deadline));
      if (paused == kQuit) browser.abandoned = true;
      if (paused == kQuit || passed(deadline)) break;
    }
    HRESULT result = create_environment(runtime, folder, options, deadline, &browser.environment);
    if (SUCCEEDED(result))
      result = create_controller(browser.environment, parent, deadline, &browser.controller);
    if (SUCCEEDED(result)) break;
    release_once(browser.environment);
    browser.abandoned = result == kQuit || result == E_ABORT;
    if (browser.abandoned || result == kTimedOut || result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) break;
  }
  options->Release();
  return browser;
}

namespace {

// A controller that the runtime delivers later, to a function.
class ControllerDelivery final : public ComObject<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                                  kIidControllerCompletedHandler> {
 public:
  explicit ControllerDelivery(std::function<void(ICoreWebView2Controller*)> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) override {
    deliver(SUCCEEDED(result) ? controller : nullptr);
    return S_OK;
  }

 private:
  // A request the runtime let go of without an answer still gets one: whoever waits for it (a new window's
  // deferral) is not left waiting.
  ~ControllerDelivery() override { deliver(nullptr); }
  void deliver(ICoreWebView2Controller* controller) {
    std::function<void(ICoreWebView2Controller*)> done = std::move(done_);
    done_ = nullptr;
    if (done) done(controller);
  }
  std::function<void(ICoreWebView2Controller*)> done_;
};

}  // namespace

void create_controller_later(ICoreWebView2Environment* environment, HWND parent,
                             std::function<void(ICoreWebView2Controller*)> done) {
  auto* delivery = new ControllerDelivery(std::move(done));
  if (FAILED(environment->CreateCoreWebView2Controller(parent, delivery))) delivery->Invoke(E_FAIL, nullptr);
  delivery->Release();
}

ICoreWebView2* web_view_of(ICoreWebView2Controller* controller) {
  ICoreWebView2* web_view = nullptr;
  if (FAILED(controller->get_CoreWebView2(&web_view))) release_once(web_view);
  return web_view;
}

void BrowserProcesses::watch(ICoreWebView2Environment* environment) {
  ICoreWebView2Environment5* later_environment = nullptr;
  if (!environment ||
      FAILED(environment->QueryInterface(kIidEnvironment5, reinterpret_cast<void**>(&later_environment))) ||
      !later_environment)
    return;
  auto watched = std::make_shared<Watched>();
  auto* ended = new BrowserProcessExitedHandler([watched](IUnknown*) { watched->ended = true; });
  EventRegistrationToken token{};
  if (SUCCEEDED(later_environment->add_BrowserProcessExited(ended, &token))) {
    environment->AddRef();
    watched->environment = environment;
    watched_.push_back(watched);
  }
  ended->Release();
  later_environment->Release();
}

void BrowserProcesses::wait_for_ends(DWORD timeout_ms) {
  const auto all_ended = [this] {
    for (const auto& watched : watched_)
      if (!watched->ended) return false;
    return true;
  };
  // A quit request left over from the window's end does not cut the wait short.
  const DWORD deadline = GetTickCount() + timeout_ms;
  MSG message;
  while (!all_ended() && !passed(deadline)) {
    MsgWaitForMultipleObjectsEx(0, nullptr, deadline - GetTickCount(), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  forget();
}

void BrowserProcesses::forget() {
  for (const auto& watched : watched_) release_once(watched->environment);
  watched_.clear();
}

bool turn_off_dev_tools(ICoreWebView2* web_view) {
  ICoreWebView2Settings* settings = nullptr;
  if (FAILED(web_view->get_Settings(&settings)) || !settings) {
    release_once(settings);
    return false;
  }
  const HRESULT result = settings->put_AreDevToolsEnabled(FALSE);
  settings->Release();
  return SUCCEEDED(result);
}

}  // namespace lumenfold
