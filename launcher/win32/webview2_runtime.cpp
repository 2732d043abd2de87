// Windows only: the WebView2 runtime lookup, from the published facts of the SDK's loader.
#include "webview2_runtime.h"

#include <cwchar>

#include "../os.h"
#include "../paths.h"
#include "process_setup.h"

namespace lumenfold {

namespace {

constexpr wchar_t kClientStateKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kBrowserFolderPolicyKey[] =
    L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";
constexpr wchar_t kBrowserFolderVariable[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr wchar_t kEngineInFolder[] = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr unsigned kOldestBuild = 1150;

// A string value (REG_SZ, or REG_EXPAND_SZ with its variables expanded); empty when there is none.
std::wstring registry_string(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return std::wstring();
  std::wstring value;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    value.resize(bytes / sizeof(wchar_t) + 1);
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) ==
        ERROR_SUCCESS)
      value.resize(wcsnlen(value.c_str(), value.size()));
    else
      value.clear();
  }
  RegCloseKey(opened);
  if (type == REG_EXPAND_SZ && !value.empty()) {
    const DWORD size = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    std::wstring expanded(size, L'\0');
    if (size && ExpandEnvironmentStringsW(value.c_str(), expanded.data(), size) == size) {
      expanded.resize(size - 1);
      value = expanded;
    }
  }
  return value;
}

std::wstring environment_variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return value;
}

bool is_absolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && is_separator(path[2])) ||
         (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]));
}

// The engine library of the runtime in folder, a relative folder taken from the executable's.
std::wstring engine_in(std::wstring folder, const std::wstring& exe_dir) {
  if (!is_absolute(folder)) folder = join_path(exe_dir, folder);
  return join_path(folder, kEngineInFolder);
}

// Only the file named by its full path, its own folder for what it needs, and Windows' own folder: a DLL of
// the same name anywhere else on the search path never loads.
HMODULE load_by_full_path(const std::wstring& path) {
  HMODULE library =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  // A Windows 7 without KB2533623 knows none of these flags; the full path alone still names the file.
  if (!library && GetLastError() == ERROR_INVALID_PARAMETER)
    library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return library;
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
    const std::wstring folder = registry_string(root, kClientStateKey, L"EBWebView", KEY_WOW64_32KEY);
    if (!folder.empty() && runtime_version_supported(folder))
      return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  }
  return std::wstring();
}

std::vector<EngineCandidate> engine_candidates(const std::wstring& exe_dir, const std::wstring& exe_name,
                                               const std::wstring& app_id) {
  std::vector<EngineCandidate> candidates;
  const std::wstring variable = environment_variable(kBrowserFolderVariable);
  if (!variable.empty()) candidates.push_back({engine_in(variable, exe_dir), kRuntimeInFolder});
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    // The app by its executable's name or its AppUserModelID, else every app.
    for (const std::wstring& name : {exe_name, app_id, std::wstring(L"*")}) {
      const std::wstring folder = registry_string(root, kBrowserFolderPolicyKey, name.c_str(), 0);
      if (!folder.empty()) {
        candidates.push_back({engine_in(folder, exe_dir), kRuntimeInFolder});
        break;
      }
    }
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const std::wstring folder = registry_string(root, kClientStateKey, L"EBWebView", KEY_WOW64_32KEY);
    if (!folder.empty() && runtime_version_supported(folder))
      candidates.push_back({join_path(folder, kEngineInFolder), kInstalledRuntime});
  }
  return candidates;
}

WebView2Runtime find_webview2_runtime() {
  WebView2Runtime runtime;
  const std::wstring dir = exe_dir();
  // The loader library never unloads: the browser environment lives as long as the process.
  HMODULE loader = load_by_full_path(join_path(dir, L"WebView2Loader.dll"));
  runtime.loader = entry<CreateEnvironmentWithOptions>(loader, "CreateCoreWebView2EnvironmentWithOptions");
  if (runtime.loader) return runtime;
  if (loader) FreeLibrary(loader);
  // A root whose library is gone or broken (a key left behind by an uninstall) leaves the next one.
  for (const EngineCandidate& candidate :
       engine_candidates(dir, file_name(exe_path()), app_user_model_id(dir))) {
    HMODULE engine = load_by_full_path(candidate.path);
    runtime.engine =
        entry<CreateWebViewEnvironmentInternal>(engine, "CreateWebViewEnvironmentWithOptionsInternal");
    if (runtime.engine) {
      runtime.engine_type = candidate.type;
      return runtime;
    }
    if (engine) FreeLibrary(engine);
  }
  return runtime;
}

}  // namespace lumenfold
