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

// Runs the thread's messages until the runtime has called back. False when the loop was told to quit first;
// the quit request is put back for whoever runs the loop next.
template <typename Handler>
bool pump_until_done(const Handler& handler) {
  MSG message;
  while (!handler.done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
    if (got <= 0) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

// A browser process of an earlier run that is still shutting down holds the profile folder, and the runtime
// may be in the middle of an update: creation fails for a moment, so it is tried a few times.
constexpr int kEnvironmentAttempts = 5;

}  // namespace

std::wstring user_data_folder() {
  wchar_t app_data[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, app_data)))
    return std::wstring();
  wchar_t folder[MAX_PATH] = {};
  if (!PathCombineW(folder, app_data, file_name(exe_path()).c_str())) return std::wstring();
  return folder;
}

ICoreWebView2Environment* create_environment(const WebView2Runtime& runtime, const std::wstring& folder) {
  // One options object for every attempt; the runtime takes its own references to it.
  auto* options = new AutoplayOptions();
  ICoreWebView2Environment* environment = nullptr;
  for (int attempt = 0; attempt < kEnvironmentAttempts && !environment; ++attempt) {
    auto* handler = new EnvironmentCompletion();
    HRESULT result = runtime.loader
                         ? runtime.loader(nullptr, folder.c_str(), options, handler)
                         : runtime.engine(true, runtime.engine_type, folder.c_str(), options, handler);
    bool quit = false;
    if (SUCCEEDED(result)) {
      quit = !pump_until_done(*handler);
      result = handler->result();
      environment = handler->take();
    }
    handler->Release();
    // ERROR_INVALID_STATE: a browser already runs on this folder with other options. That is not a passing
    // state, so trying again cannot help.
    if (quit || result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) break;
  }
  options->Release();
  return environment;
}

ICoreWebView2Controller* create_controller(ICoreWebView2Environment* environment, HWND parent) {
  auto* handler = new ControllerCompletion();
  ICoreWebView2Controller* controller = nullptr;
  if (SUCCEEDED(environment->CreateCoreWebView2Controller(parent, handler)) && pump_until_done(*handler))
    controller = handler->take();
  handler->Release();
  return controller;
}

namespace {

// A controller that the runtime delivers later, to a function.
class ControllerDelivery final : public ComObject<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                                  kIidControllerCompletedHandler> {
 public:
  explicit ControllerDelivery(std::function<void(ICoreWebView2Controller*)> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) override {
    if (done_) done_(SUCCEEDED(result) ? controller : nullptr);
    done_ = nullptr;
    return S_OK;
  }

 private:
  ~ControllerDelivery() override = default;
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
