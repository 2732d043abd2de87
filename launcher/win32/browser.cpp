// Windows only: the steps that create a WebView2 browser, through our own WebView2 declarations.
#include "browser.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "../os.h"
#include "../paths.h"
#include "autoplay_options.h"
#include "process_setup.h"
#include "com_object.h"

namespace lumenfold {

namespace {

// A runtime's answer to a creation request, handed to a function with its result. A request the runtime lets
// go of without an answer still gets one, a failure: whoever waits for it (a new window's deferral, a
// creation's next attempt) is not left waiting.
template <typename Handler, typename Result, const IID& kHandlerIid>
class Delivery final : public ComObject<Handler, kHandlerIid> {
 public:
  explicit Delivery(std::function<void(HRESULT, Result*)> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, Result* value) override {
    deliver(result, value);
    return S_OK;
  }

 private:
  ~Delivery() override { deliver(E_FAIL, nullptr); }
  void deliver(HRESULT result, Result* value) {
    std::function<void(HRESULT, Result*)> done = std::move(done_);
    done_ = nullptr;
    if (done) done(result, value);
  }
  std::function<void(HRESULT, Result*)> done_;
};

using EnvironmentDelivery = Delivery<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     ICoreWebView2Environment, kIidEnvironmentCompletedHandler>;
using ControllerDelivery = Delivery<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    ICoreWebView2Controller, kIidControllerCompletedHandler>;

bool passed(DWORD deadline) {
  return static_cast<LONG>(deadline - GetTickCount()) <= 0;
}

// "The app should retry CreateCoreWebView2Controller upon failure, unless the error code is
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE) ... it is recommended that the app restarts from creating a new
// WebView2 Environment" (WebView2.idl): a browser process of an earlier run still shutting down holds the
// profile folder, a runtime update may have removed the version an environment used. So each attempt makes
// both, 250 ms apart, for about 5 s.
constexpr int kCreationAttempts = 20;
constexpr UINT kPauseBetweenAttempts = 250;
// A runtime that never calls back: the window step fails with its message instead of waiting unseen.
constexpr DWORD kCreationDeadline = 60000;

}  // namespace

// What a creation has come to; the runtime's answers and the pause's timer reach it through shared
// references, so an answer that comes after the creation was given up finds it and is let go.
struct BrowserCreation::State {
  const WebView2Runtime* runtime = nullptr;
  std::wstring folder;
  HWND parent = nullptr;
  DWORD deadline = 0;
  // One options object for every attempt; the runtime takes its own references to it.
  ComPtr<AutoplayOptions> options;
  int attempt = 0;
  UINT_PTR pause = 0;
  bool ended = false;
  NewBrowser browser;
};

namespace {

using CreationState = std::shared_ptr<BrowserCreation::State>;

// The creations pausing between attempts, by their thread timer.
std::vector<std::pair<UINT_PTR, std::weak_ptr<BrowserCreation::State>>>& pausing() {
  static std::vector<std::pair<UINT_PTR, std::weak_ptr<BrowserCreation::State>>> creations;
  return creations;
}

void try_once(const CreationState& state);

void end(BrowserCreation::State& state, bool abandoned) {
  state.ended = true;
  // What an abandoned creation made goes with it.
  if (abandoned) state.browser = NewBrowser{};
  state.browser.abandoned = abandoned;
  if (!state.pause) return;
  KillTimer(nullptr, state.pause);
  auto& creations = pausing();
  creations.erase(std::remove_if(creations.begin(), creations.end(),
                                 [&state](const auto& each) { return each.first == state.pause; }),
                  creations.end());
  state.pause = 0;
}

void CALLBACK after_pause(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto& creations = pausing();
  for (auto each = creations.begin(); each != creations.end(); ++each) {
    if (each->first != timer) continue;
    const CreationState state = each->second.lock();
    creations.erase(each);
    if (state && !state->ended && state->pause == timer) {
      state->pause = 0;
      try_once(state);
    }
    return;
  }
}

// An attempt failed with result: the next one after a pause, unless it cannot help.
void failed(const CreationState& state, HRESULT result) {
  state->browser.environment.Reset();
  if (state->ended) return;
  if (result == E_ABORT) {
    end(*state, true);
    return;
  }
  if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) || state->attempt >= kCreationAttempts ||
      passed(state->deadline)) {
    end(*state, false);
    return;
  }
  state->pause = SetTimer(nullptr, 0, kPauseBetweenAttempts, after_pause);
  if (!state->pause) {
    end(*state, false);
    return;
  }
  pausing().emplace_back(state->pause, state);
}

void controller_made(const CreationState& state, int attempt, HRESULT result, ICoreWebView2Controller* made) {
  if (state->ended || attempt != state->attempt) {
    // A browser made for a creation given up meanwhile closes at once.
    if (SUCCEEDED(result) && made) made->Close();
    return;
  }
  if (FAILED(result) || !made) {
    failed(state, FAILED(result) ? result : E_POINTER);
    return;
  }
  state->browser.controller = made;
  // Its ProcessFailed is heard from the start: the browser process may end before the window takes the
  // browser.
  if (const ComPtr<ICoreWebView2> web_view = web_view_of(made)) {
    const auto process_failed = make_com<ProcessFailedHandler>(
        [ended = state->browser.ended_before_taken](ICoreWebView2ProcessFailedEventArgs* args) {
          int kind = -1;
          if (args && SUCCEEDED(args->get_ProcessFailedKind(&kind)) && kind == kBrowserProcessExited)
            *ended = true;
        });
    EventRegistrationToken token{};
    web_view->add_ProcessFailed(process_failed.Get(), &token);
  }
  end(*state, false);
}

void environment_made(const CreationState& state, int attempt, HRESULT result,
                      ICoreWebView2Environment* made) {
  if (state->ended || attempt != state->attempt) return;
  if (FAILED(result) || !made) {
    failed(state, FAILED(result) ? result : E_POINTER);
    return;
  }
  state->browser.environment = made;
  // The browser is asked for from the environment's answer, as Microsoft's sample host does it.
  const auto delivery =
      make_com<ControllerDelivery>([state, attempt](HRESULT answer, ICoreWebView2Controller* controller) {
        controller_made(state, attempt, answer, controller);
      });
  const HRESULT asked = made->CreateCoreWebView2Controller(state->parent, delivery.Get());
  // A request refused at once is answered through the same delivery, so that it is answered once.
  if (FAILED(asked)) delivery->Invoke(asked, nullptr);
}

void try_once(const CreationState& state) {
  const int attempt = ++state->attempt;
  const WebView2Runtime& runtime = *state->runtime;
  const auto delivery =
      make_com<EnvironmentDelivery>([state, attempt](HRESULT answer, ICoreWebView2Environment* made) {
        environment_made(state, attempt, answer, made);
      });
  const HRESULT asked =
      runtime.loader ? runtime.loader(nullptr, state->folder.c_str(), state->options.Get(), delivery.Get())
                     : runtime.engine(true, runtime.engine_type, state->folder.c_str(), state->options.Get(),
                                      delivery.Get());
  if (FAILED(asked)) delivery->Invoke(asked, nullptr);
}

}  // namespace

std::wstring user_data_folder() {
  wchar_t app_data[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, app_data)))
    return std::wstring();
  wchar_t folder[MAX_PATH] = {};
  if (!PathCombineW(folder, app_data, file_name(exe_path()).c_str())) return std::wstring();
  return app_profile_folder(folder, folded_case(exe_dir()));
}

BrowserCreation::BrowserCreation(const WebView2Runtime& runtime, const std::wstring& folder, HWND parent)
    : state_(std::make_shared<State>()) {
  state_->runtime = &runtime;
  state_->folder = folder;
  state_->parent = parent;
  state_->deadline = GetTickCount() + kCreationDeadline;
  state_->options = make_com<AutoplayOptions>();
  try_once(state_);
}

BrowserCreation::~BrowserCreation() {
  if (!state_->ended) end(*state_, true);
}

NewBrowser BrowserCreation::finish() {
  const State& state = *state_;
  const bool not_quit = run_messages_until(
      state.deadline, [&state] { return state.ended; }, OnQuit::kEndTheWait);
  // A creation that did not end by itself ran out of time, or the loop was told to quit meanwhile.
  if (!state_->ended) end(*state_, !not_quit);
  NewBrowser browser = std::move(state_->browser);
  state_->browser = NewBrowser{};
  if (!browser.controller) browser.environment.Reset();
  return browser;
}

void create_controller_later(ICoreWebView2Environment* environment, HWND parent,
                             std::function<void(ICoreWebView2Controller*)> done) {
  const auto delivery = make_com<ControllerDelivery>(
      [done = std::move(done)](HRESULT result, ICoreWebView2Controller* controller) {
        done(SUCCEEDED(result) ? controller : nullptr);
      });
  if (FAILED(environment->CreateCoreWebView2Controller(parent, delivery.Get())))
    delivery->Invoke(E_FAIL, nullptr);
}

ComPtr<ICoreWebView2> web_view_of(ICoreWebView2Controller* controller) {
  ComPtr<ICoreWebView2> web_view;
  if (FAILED(controller->get_CoreWebView2(web_view.GetAddressOf()))) web_view.Reset();
  return web_view;
}

void BrowserProcesses::watch(ICoreWebView2Environment* environment) {
  ComPtr<ICoreWebView2Environment5> later_environment;
  if (!environment ||
      FAILED(environment->QueryInterface(kIidEnvironment5,
                                         reinterpret_cast<void**>(later_environment.GetAddressOf()))) ||
      !later_environment)
    return;
  auto watched = std::make_shared<Watched>();
  const auto ended = make_com<BrowserProcessExitedHandler>([watched](IUnknown*) { watched->ended = true; });
  EventRegistrationToken token{};
  if (SUCCEEDED(later_environment->add_BrowserProcessExited(ended.Get(), &token))) {
    watched->environment = environment;
    watched_.push_back(watched);
  }
}

void BrowserProcesses::wait_for_ends(DWORD timeout_ms) {
  const auto all_ended = [this] {
    for (const auto& watched : watched_)
      if (!watched->ended) return false;
    return true;
  };
  // A quit request left over from the window's end does not cut the wait short.
  run_messages_until(GetTickCount() + timeout_ms, all_ended, OnQuit::kIgnore);
  forget();
}

void BrowserProcesses::forget() {
  for (const auto& watched : watched_) watched->environment.Reset();
  watched_.clear();
}

bool turn_off_dev_tools(ICoreWebView2* web_view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(web_view->get_Settings(settings.GetAddressOf())) || !settings) return false;
  return SUCCEEDED(settings->put_AreDevToolsEnabled(FALSE));
}

}  // namespace lumenfold
