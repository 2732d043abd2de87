// Windows only: finding a WebView2 runtime to create the browser environment with.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <string>

namespace lumenfold {

// WebView2Loader.dll's entry: (browser folder, user-data folder, ICoreWebView2EnvironmentOptions*,
// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*).
using CreateEnvironmentWithOptions = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, IUnknown*, IUnknown*);
// The installed runtime's entry in EmbeddedBrowserWebView.dll: (check for a running instance, runtime type
// (0: installed), user-data folder, options, environment-completed handler).
using CreateWebViewEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*, IUnknown*);

struct WebView2Runtime {
  CreateEnvironmentWithOptions loader = nullptr;      // WebView2Loader.dll beside the executable
  CreateWebViewEnvironmentInternal engine = nullptr;  // the installed Evergreen runtime
  bool found() const { return loader || engine; }
};

// WebView2Loader.dll when it can be loaded and has its entry, otherwise the installed runtime.
WebView2Runtime find_webview2_runtime();

// The engine library of the installed stable runtime named in the registry (HKLM, then HKCU, 32-bit view),
// when its version is new enough; empty otherwise.
std::wstring installed_engine_path();

// True for a version folder whose last component is a version with a build number of at least 1150.
bool runtime_version_supported(const std::wstring& version_folder);

}  // namespace lumenfold
