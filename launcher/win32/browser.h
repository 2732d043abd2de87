// Windows only, inside the window layer: creating a WebView2 browser, one step per COM object. Each step
// pumps the thread's messages while the runtime works, and gives null when it failed.
#pragma once

#include <string>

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

// The controller's browser.
ICoreWebView2* web_view_of(ICoreWebView2Controller* controller);

// False when the browser's developer tools could not be turned off.
bool turn_off_dev_tools(ICoreWebView2* web_view);

template <typename Interface>
void release_once(Interface*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace lumenfold
