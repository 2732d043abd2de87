// Windows only, inside the window layer: creating a WebView2 browser, one step per COM object. Each step
// pumps the thread's messages while the runtime works, and gives null when it failed.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "com_object.h"
#include "webview2.h"
#include "webview2_runtime.h"

namespace lumenfold {

// The per-user folder of the browser's profile: the roaming application-data folder joined with the
// executable's file name. Empty when it cannot be determined.
std::wstring user_data_folder();

// The browser environment for the profile folder, created through runtime with the launcher's options.
ICoreWebView2Environment* create_environment(const WebView2Runtime& runtime, const std::wstring& folder);

// A browser filling a part of parent that the caller sets with put_Bounds.
ICoreWebView2Controller* create_controller(ICoreWebView2Environment* environment, HWND parent);

// The same without waiting: done gets the controller (or null) once the runtime has made it, from the
// thread's message loop, and keeps its own reference only for as long as it runs.
void create_controller_later(ICoreWebView2Environment* environment, HWND parent,
                             std::function<void(ICoreWebView2Controller*)> done);

// The controller's browser.
ICoreWebView2* web_view_of(ICoreWebView2Controller* controller);

// False when the browser's developer tools could not be turned off.
bool turn_off_dev_tools(ICoreWebView2* web_view);

// A handler of a browser event that hands the event's arguments to a function.
template <typename Interface, const IID& kIid, typename Args>
class EventHandler final : public ComObject<Interface, kIid> {
 public:
  explicit EventHandler(std::function<void(Args*)> on_event) : on_event_(std::move(on_event)) {}
  HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, Args* args) override {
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
using ProcessFailedHandler = EventHandler<ICoreWebView2ProcessFailedEventHandler, kIidProcessFailedHandler,
                                          ICoreWebView2ProcessFailedEventArgs>;
using NewWindowRequestedHandler =
    EventHandler<ICoreWebView2NewWindowRequestedEventHandler, kIidNewWindowRequestedHandler,
                 ICoreWebView2NewWindowRequestedEventArgs>;
using WindowCloseRequestedHandler =
    EventHandler<ICoreWebView2WindowCloseRequestedEventHandler, kIidWindowCloseRequestedHandler, IUnknown>;

template <typename Interface>
void release_once(Interface*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace lumenfold
