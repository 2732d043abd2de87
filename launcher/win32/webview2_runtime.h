// Windows only: finding a WebView2 runtime to create the browser environment with.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <string>
#include <vector>

namespace lumenfold {

// WebView2Loader.dll's entry: (browser folder, user-data folder, ICoreWebView2EnvironmentOptions*,
// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*).
using CreateEnvironmentWithOptions = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, IUnknown*, IUnknown*);
// A runtime's entry in EmbeddedBrowserWebView.dll: (check for a running instance, runtime type, user-data
// folder, options, environment-completed handler).
using CreateWebViewEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*, IUnknown*);

// The runtime types that the engine's entry takes: the installed Evergreen runtime, or the runtime in a
// browser folder of its own (a Fixed Version runtime).
inline constexpr int kInstalledRuntime = 0;
inline constexpr int kRuntimeInFolder = 1;

struct WebView2Runtime {
  CreateEnvironmentWithOptions loader = nullptr;      // WebView2Loader.dll beside the executable
  CreateWebViewEnvironmentInternal engine = nullptr;  // a runtime's engine library, loaded by full path
  int engine_type = kInstalledRuntime;                // what engine is called with
  bool found() const { return loader || engine; }
};

// An engine library to try, by full path, and the runtime type to call it with.
struct EngineCandidate {
  std::wstring path;
  int type;
  bool operator==(const EngineCandidate& other) const { return path == other.path && type == other.type; }
};

// Where the engine may come from when no loader ships beside the executable, in the order that Microsoft's
// loader documents: the folder in WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (relative to exe_dir when relative), the
// BrowserExecutableFolder policy (per machine, then per user; its value named exe_name, app_id or "*"), then
// the installed stable runtime (per machine, then per user) when its version is new enough.
std::vector<EngineCandidate> engine_candidates(const std::wstring& exe_dir, const std::wstring& exe_name,
                                               const std::wstring& app_id);

// WebView2Loader.dll beside the executable, and only there, when it loads and has its entry; otherwise the
// first of engine_candidates whose library loads and has its entry.
WebView2Runtime find_webview2_runtime();

// The engine library of the installed stable runtime named in the registry (HKLM, then HKCU, 32-bit view),
// when its version is new enough; empty otherwise.
std::wstring installed_engine_path();

// True for a version folder whose last component is a version with a build number of at least 1150.
bool runtime_version_supported(const std::wstring& version_folder);

}  // namespace lumenfold
