// Windows only: the WebView2 runtime lookup, from the published facts of the SDK's loader.
#include "webview2_runtime.h"

#include <cwchar>

#include "../paths.h"

namespace lumenfold {

namespace {

constexpr wchar_t kClientStateKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr unsigned kOldestBuild = 1150;

std::wstring registry_string(HKEY root, const wchar_t* key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS)
    return std::wstring();
  std::wstring value;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ) {
    value.resize(bytes / sizeof(wchar_t) + 1);
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) ==
        ERROR_SUCCESS)
      value.resize(wcsnlen(value.c_str(), value.size()));
    else
      value.clear();
  }
  RegCloseKey(opened);
  return value;
}

template <typename Function>
Function entry(HMODULE library, const char* name) {
  return library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)))
                 : nullptr;
}

}  // namespace

bool runtime_version_supported(const std::wstring& version_folder) {
  std::wstring folder = version_folder;
  while (!folder.empty() && is_separator(folder.back())) folder.pop_back();
  const std::wstring version = file_name(folder);
  unsigned parts[4] = {};
  wchar_t rest = 0;
  if (std::swscanf(version.c_str(), L"%u.%u.%u.%u%lc", &parts[0], &parts[1], &parts[2], &parts[3], &rest) !=
      4)
    return false;
  return parts[2] >= kOldestBuild;
}

std::wstring installed_engine_path() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const std::wstring folder = registry_string(root, kClientStateKey, L"EBWebView");
    if (!folder.empty() && runtime_version_supported(folder))
      return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  }
  return std::wstring();
}

WebView2Runtime find_webview2_runtime() {
  WebView2Runtime runtime;
  // The loader library never unloads: the browser environment lives as long as the process.
  HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
  runtime.loader = entry<CreateEnvironmentWithOptions>(loader, "CreateCoreWebView2EnvironmentWithOptions");
  if (runtime.loader) return runtime;
  if (loader) FreeLibrary(loader);
  const std::wstring engine_path = installed_engine_path();
  if (!engine_path.empty()) {
    HMODULE engine = LoadLibraryW(engine_path.c_str());
    runtime.engine =
        entry<CreateWebViewEnvironmentInternal>(engine, "CreateWebViewEnvironmentWithOptionsInternal");
    if (!runtime.engine && engine) FreeLibrary(engine);
  }
  return runtime;
}

}  // namespace lumenfold
