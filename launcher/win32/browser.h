// Windows only, inside the window layer: creating a WebView2 browser, and what the window needs of its COM
// objects. The runtime answers from the thread's messages, so whoever waits for it runs them.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com_object.h"
#include "webview2.h"
#include "os_win32.h"
#include "webview2_runtime.h"

namespace lumenfold {

// The per-user folder of this app's browser profile: in the roaming application-data folder, the folder
// named after the executable's file name, and in it the app's own (app_profile_folder). A user data folder of
// its own keeps each app's cookies, storage, cache and permissions apart: Microsoft's page on multiple
// profiles names a different user data folder per WebView2 as the way to separate browsing data, at the cost
// of a browser process each, which apps in launchers of their own pay anyway. A named profile
// (ICoreWebView2ControllerOptions) would need a newer runtime than the launcher asks for. Empty when it
// cannot be determined.
std::wstring user_data_folder();

// A browser environment for the profile folder and a browser in it filling a part of parent that the caller
// sets with put_Bounds; each reference is the caller's. Both null when creation failed, abandoned too when it
// stopped because parent went or the thread's loop was told to quit meanwhile.
struct NewBrowser {
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  bool abandoned = false;
  // Set when the browser's process ended after the browser was made, before the window took it (while the
  // host still started): the window hears it as if it had been listening.
  std::shared_ptr<bool> ended_before_taken = std::make_shared<bool>(false);
};

// Makes them through runtime with the launcher's options, as Microsoft asks of a host: after a failed
// attempt, a new environment and a new browser, after a pause, for about 5 s; at once no more after
// ERROR_INVALID_STATE (another browser holds the folder with other options) or E_ABORT (parent went). It
// starts at once and goes on from the thread's messages, whoever runs them: so a launcher that waits for its
// host meanwhile gets its browser made during that wait.
class BrowserCreation {
 public:
  BrowserCreation(const WebView2Runtime& runtime, const std::wstring& folder, HWND parent);
  // Gives up a creation that has not ended: what the runtime delivers later is let go.
  ~BrowserCreation();
  BrowserCreation(const BrowserCreation&) = delete;
  BrowserCreation& operator=(const BrowserCreation&) = delete;

  // Runs the thread's messages until the creation has ended, and gives what it made. A runtime that never
  // answers fails it about a minute after its start; a quit request ends it as abandoned, and is put back for
  // whoever runs the loop next.
  NewBrowser finish();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A browser of an environment that is already there, without waiting: done gets the controller (or null) once
// the runtime has made it, from the thread's message loop, and keeps its own reference only for as long as it
// runs. done gets null too when the runtime lets go of the request without an answer.
void create_controller_later(ICoreWebView2Environment* environment, HWND parent,
                             std::function<void(ICoreWebView2Controller*)> done);

// The controller's browser.
ComPtr<ICoreWebView2> web_view_of(ICoreWebView2Controller* controller);

// False when the browser's developer tools could not be turned off.
bool turn_off_dev_tools(ICoreWebView2* web_view);

// A handler of a browser event that hands the event's arguments to a function.
template <typename Interface, const IID& kIid, typename Args, typename Sender = ICoreWebView2>
class EventHandler final : public ComObject<Interface, kIid> {
 public:
  explicit EventHandler(std::function<void(Args*)> on_event) : on_event_(std::move(on_event)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Sender*, Args* args) override {
    on_event_(args);
    return S_OK;
  }

 private:
  ~EventHandler() override = default;
  std::function<void(Args*)> on_event_;
};

using NavigationStartingHandler =
    EventHandler<ICoreWebView2NavigationStartingEventHandler, kIidNavigationStartingHandler,
                 ICoreWebView2NavigationStartingEventArgs>;
using NavigationCompletedHandler =
    EventHandler<ICoreWebView2NavigationCompletedEventHandler, kIidNavigationCompletedHandler,
                 ICoreWebView2NavigationCompletedEventArgs>;
using ProcessFailedHandler = EventHandler<ICoreWebView2ProcessFailedEventHandler, kIidProcessFailedHandler,
                                          ICoreWebView2ProcessFailedEventArgs>;
using NewWindowRequestedHandler =
    EventHandler<ICoreWebView2NewWindowRequestedEventHandler, kIidNewWindowRequestedHandler,
                 ICoreWebView2NewWindowRequestedEventArgs>;
using BrowserProcessExitedHandler =
    EventHandler<ICoreWebView2BrowserProcessExitedEventHandler, kIidBrowserProcessExitedHandler, IUnknown,
                 ICoreWebView2Environment>;
using WebResourceRequestedHandler =
    EventHandler<ICoreWebView2WebResourceRequestedEventHandler, kIidWebResourceRequestedHandler,
                 ICoreWebView2WebResourceRequestedEventArgs>;
using WindowCloseRequestedHandler =
    EventHandler<ICoreWebView2WindowCloseRequestedEventHandler, kIidWindowCloseRequestedHandler, IUnknown>;
using FullScreenChangedHandler = EventHandler<ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                                              kIidFullScreenChangedHandler, IUnknown>;

// The end of a script the launcher ran in a page, with its error or S_OK.
class ScriptCompletedHandler final
    : public ComObject<ICoreWebView2ExecuteScriptCompletedHandler, kIidExecuteScriptCompletedHandler> {
 public:
  explicit ScriptCompletedHandler(std::function<void(HRESULT)> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR) override {
    done_(error);
    return S_OK;
  }

 private:
  ~ScriptCompletedHandler() override = default;
  std::function<void(HRESULT)> done_;
};

// The browser processes of the environments a run created. Each one ends some time after its last browser
// has closed, and only then gives the profile folder back: a run that waits for that before its process ends
// leaves the folder free for the next one.
class BrowserProcesses {
 public:
  BrowserProcesses() = default;
  BrowserProcesses(const BrowserProcesses&) = delete;
  BrowserProcesses& operator=(const BrowserProcesses&) = delete;
  ~BrowserProcesses() { forget(); }

  // Hears when environment's browser process ends (nothing on a runtime too old to tell), and keeps
  // environment until then.
  void watch(ICoreWebView2Environment* environment);
  // Runs the thread's messages until every watched browser process has ended, for at most timeout_ms, then
  // lets go of the environments.
  void wait_for_ends(DWORD timeout_ms);

 private:
  struct Watched {
    ComPtr<ICoreWebView2Environment> environment;
    bool ended = false;
  };
  void forget();
  std::vector<std::shared_ptr<Watched>> watched_;
};

}  // namespace lumenfold
