#include "win32/webview2_runtime.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "os.h"
#include "paths.h"
#include "support.h"
#include "win32/process_setup.h"

namespace {

namespace fs = std::filesystem;
using lumenfold::engine_candidates;
using lumenfold::EngineCandidate;
using lumenfold::installed_engine_path;
using lumenfold::kInstalledRuntime;
using lumenfold::kRuntimeInFolder;
using lumenfold::runtime_version_supported;

const wchar_t kKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Writes the runtime's version folder where an installer would, and removes it again.
class RegisteredRuntime {
 public:
  // The key goes into the 32-bit view of the registry, which for a 64-bit program under
  // HKEY_LOCAL_MACHINE is a separate branch; written without the flag, it would land in the other
  // one.
  RegisteredRuntime(HKEY root, const std::wstring& folder) : root_(root) {
    HKEY key = nullptr;
    RegCreateKeyExW(root, kKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    // The size is in bytes and includes the terminating null: a folder of 4 characters gives (4 +
    // 1) * 2 = 10.
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // Needs the same view flag as the creation to reach the same key. The whole key goes, so two of
  // these objects on one root would remove each other's entry.
  ~RegisteredRuntime() { RegDeleteKeyExW(root_, kKey, KEY_WOW64_32KEY, 0); }

 private:
  HKEY root_;
};

const wchar_t kPolicyKey[] = L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";

// One value of the BrowserExecutableFolder policy, as Group Policy writes it, removed again.
class BrowserFolderPolicy {
 public:
  BrowserFolderPolicy(HKEY root, const std::wstring& name, const std::wstring& folder)
      : root_(root), name_(name) {
    HKEY key = nullptr;
    RegCreateKeyExW(root, kPolicyKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // Only this object's value is removed, so several policies can share the key on one root; the
  // key itself stays behind.
  ~BrowserFolderPolicy() { RegDeleteKeyValueW(root_, kPolicyKey, name_.c_str()); }

 private:
  HKEY root_;
  std::wstring name_;
};

// The environment variable set for the test's length.
class BrowserFolderVariable {
 public:
  explicit BrowserFolderVariable(const wchar_t* folder) {
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder);
  }
  // A null value deletes the variable. What it held before the test is not put back.
  ~BrowserFolderVariable() { SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr); }
};

// Expects a folder without a trailing separator, as one is added here.
std::wstring engine_in(const std::wstring& folder) {
  return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

// The stand-in runtime's engine library in folder, laid out as a runtime's is.
void install_engine(const fs::path& folder) {
  fs::create_directories(folder / "EBWebView/x64");
  fs::copy_file(fs::path(lumenfold::exe_dir()) / "fake_engine.dll",
                folder / "EBWebView/x64/EmbeddedBrowserWebView.dll");
}

// Asks for the full path, so a library of the same file name loaded from another folder does not
// count. GetModuleHandleW neither loads the library nor adds a reference to it.
bool loaded(const fs::path& library) {
  return GetModuleHandleW(library.wstring().c_str()) != nullptr;
}

// The third number decides at the boundary: 86.0.1150.0 passes and 86.0.1149.99 does not. The
// version is the folder's last part, with or without a trailing separator.
TEST(RuntimeVersion, NeedsBuild1150OrNewer) {
  EXPECT_TRUE(runtime_version_supported(
      L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.40"));
  EXPECT_TRUE(runtime_version_supported(L"C:\\Runtime\\86.0.1150.0\\"));
  EXPECT_FALSE(runtime_version_supported(L"C:\\Runtime\\86.0.1149.99"));
  EXPECT_FALSE(runtime_version_supported(L"C:\\Runtime\\Application"));
  // Build 2903 would be new enough, but three numbers, or text after the fourth, do not count as a
  // version.
  EXPECT_FALSE(runtime_version_supported(L"C:\\Runtime\\131.0.2903"));
  EXPECT_FALSE(runtime_version_supported(L"C:\\Runtime\\131.0.2903.40beta"));
  EXPECT_FALSE(runtime_version_supported(L""));
}

TEST(InstalledRuntime, NoneInAFreshPrefix) {
  EXPECT_EQ(installed_engine_path(), L"");
  const lumenfold::WebView2Runtime runtime = lumenfold::find_webview2_runtime();
  EXPECT_FALSE(runtime.found());
}

TEST(InstalledRuntime, TheMachineEntryComesFirstThenTheUsers) {
  {
    // None of these folders exist: installed_engine_path goes by the registered text and its
    // version, and does not look for the library.
    const RegisteredRuntime user(HKEY_CURRENT_USER, L"C:\\User\\Application\\131.0.2903.40");
    EXPECT_EQ(installed_engine_path(),
              L"C:\\User\\Application\\131.0.2903.40\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    // Registered second and with the lower version, yet it wins: neither the order of writing nor
    // the newer version matters, only the root.
    const RegisteredRuntime machine(HKEY_LOCAL_MACHINE, L"C:\\Machine\\Application\\120.0.2210.91");
    EXPECT_EQ(installed_engine_path(),
              L"C:\\Machine\\Application\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  }
  {
    // A machine runtime too old to use leaves the user's.
    const RegisteredRuntime machine(HKEY_LOCAL_MACHINE, L"C:\\Machine\\Application\\80.0.361.48");
    const RegisteredRuntime user(HKEY_CURRENT_USER, L"C:\\User\\Application\\131.0.2903.40");
    EXPECT_EQ(installed_engine_path(),
              L"C:\\User\\Application\\131.0.2903.40\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  }
  EXPECT_EQ(installed_engine_path(), L"");
  // Registered, but no engine library there: still no runtime.
  const RegisteredRuntime user(HKEY_CURRENT_USER, L"C:\\Nowhere\\131.0.2903.40");
  // The entry yields a path as above, but find_webview2_runtime also has to load the library, and
  // that fails here.
  EXPECT_FALSE(lumenfold::find_webview2_runtime().found());
}

TEST(RuntimeOverrides, TheVariableThenThePolicyPerMachineThenPerUserThenTheInstalledRuntime) {
  const std::wstring exe_dir = L"C:\\Apps\\Lumenfold";
  const std::wstring app_id = L"Lumenfold.0123456789ABCDEF";
  EXPECT_EQ(engine_candidates(exe_dir, L"Lumenfold.exe", app_id), std::vector<EngineCandidate>{});

  // The five sources are set up in the reverse of their expected rank, so the result cannot simply
  // follow the order in which they were written.
  const RegisteredRuntime installed_user(HKEY_CURRENT_USER, L"C:\\User\\131.0.2903.40");
  const RegisteredRuntime installed_machine(HKEY_LOCAL_MACHINE, L"C:\\Machine\\131.0.2903.40");
  const BrowserFolderPolicy user(HKEY_CURRENT_USER, L"*", L"C:\\Fixed\\User");
  // The trailing separator must not be doubled in the candidate's path.
  const BrowserFolderPolicy machine(HKEY_LOCAL_MACHINE, L"Lumenfold.exe", L"C:\\Fixed\\Machine\\");
  const BrowserFolderVariable variable(L"D:\\Runtime");
  EXPECT_EQ(engine_candidates(exe_dir, L"Lumenfold.exe", app_id),
            (std::vector<EngineCandidate>{{engine_in(L"D:\\Runtime"), kRuntimeInFolder},
                                          {engine_in(L"C:\\Fixed\\Machine"), kRuntimeInFolder},
                                          {engine_in(L"C:\\Fixed\\User"), kRuntimeInFolder},
                                          {engine_in(L"C:\\Machine\\131.0.2903.40"), kInstalledRuntime},
                                          {engine_in(L"C:\\User\\131.0.2903.40"), kInstalledRuntime}}));
}

struct PolicyCase {
  const char* name;
  std::vector<std::pair<std::wstring, std::wstring>> values;  // value name, folder
  std::wstring expected;                                      // the folder taken, or none
};

// One value or two are written per case, under the user's root only. In the case with both the
// star and the file name, the star is written first and still loses, so the rank comes from the
// kind of name. The relative folder "runtime" is joined to the executable's folder rather than the
// working folder.
TEST(RuntimeOverrides, ThePolicyNamesTheAppByItsFileNameItsIdOrStar) {
  const std::wstring app_id = L"Lumenfold.0123456789ABCDEF";
  const PolicyCase cases[] = {
      {"another app's value", {{L"Other.exe", L"C:\\Other"}}, L""},
      {"every app", {{L"*", L"C:\\All"}}, L"C:\\All"},
      {"the file name, in any case", {{L"LUMENFOLD.EXE", L"C:\\Ours"}}, L"C:\\Ours"},
      {"the file name before every app", {{L"*", L"C:\\All"}, {L"Lumenfold.exe", L"C:\\Ours"}}, L"C:\\Ours"},
      {"the AppUserModelID", {{app_id, L"C:\\ById"}, {L"*", L"C:\\All"}}, L"C:\\ById"},
      {"an empty value is none", {{L"Lumenfold.exe", L""}, {L"*", L"C:\\All"}}, L"C:\\All"},
      {"a relative folder is the executable's", {{L"*", L"runtime"}}, L"C:\\Apps\\Lumenfold\\runtime"},
  };
  for (const PolicyCase& each : cases) {
    SCOPED_TRACE(each.name);
    // Held by pointer because a growing vector would copy the objects themselves and destroy the
    // old ones, whose destructors delete the values from the registry. The vector ends with each
    // round, so no case sees the values of the one before.
    std::vector<std::unique_ptr<BrowserFolderPolicy>> policy;
    for (const auto& [name, folder] : each.values)
      policy.push_back(std::make_unique<BrowserFolderPolicy>(HKEY_CURRENT_USER, name, folder));
    const std::vector<EngineCandidate> found =
        engine_candidates(L"C:\\Apps\\Lumenfold", L"Lumenfold.exe", app_id);
    // No runtime is registered during this test, so without a matching policy the list has to be
    // empty.
    if (each.expected.empty()) {
      EXPECT_TRUE(found.empty());
    } else {
      EXPECT_EQ(found, (std::vector<EngineCandidate>{{engine_in(each.expected), kRuntimeInFolder}}));
    }
  }
}

// The runtime's folder named by the variable is used; a machine runtime whose library is gone (a key left by
// an uninstall) leaves the user's.
TEST(RuntimeOverrides, ARootWhoseLibraryDoesNotLoadLeavesTheNext) {
  const testing_support::TempDir temp;
  const fs::path fixed = temp.path() / "Fixed Runtime";
  const fs::path user = temp.path() / "User" / "131.0.2903.40";
  install_engine(fixed);
  install_engine(user);
  // This folder is never created, so the machine entry passes the version check but its library
  // cannot load, and the search has to move on to the user's.
  const RegisteredRuntime machine(HKEY_LOCAL_MACHINE,
                                  (temp.path() / "Uninstalled" / "131.0.2903.40").wstring());
  const RegisteredRuntime user_runtime(HKEY_CURRENT_USER, user.wstring());
  lumenfold::WebView2Runtime runtime = lumenfold::find_webview2_runtime();
  EXPECT_TRUE(runtime.found());
  EXPECT_EQ(runtime.engine_type, kInstalledRuntime);
  EXPECT_TRUE(loaded(user / "EBWebView/x64/EmbeddedBrowserWebView.dll"));

  // Set only after the first search, with both registry entries still in place, to show that the
  // variable outranks them. "Fixed Runtime" carries no version number, so the build rule does not
  // apply to a folder named this way.
  const BrowserFolderVariable variable(fixed.wstring().c_str());
  runtime = lumenfold::find_webview2_runtime();
  EXPECT_TRUE(runtime.found());
  EXPECT_EQ(runtime.engine_type, kRuntimeInFolder);
  EXPECT_TRUE(loaded(fixed / "EBWebView/x64/EmbeddedBrowserWebView.dll"));
}

// A WebView2Loader.dll in the working folder or in a folder on PATH is not the launcher's.
TEST(LoaderLookup, OnlyBesideTheExecutable) {
  const testing_support::TempDir temp;
  const fs::path planted = temp.path() / "Downloads";
  fs::create_directories(planted);
  fs::copy_file(fs::path(lumenfold::exe_dir()) / "fake_loader.dll", planted / "WebView2Loader.dll");
  wchar_t previous_folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous_folder);
  // If the folder did not change, the check below would pass without testing anything.
  ASSERT_TRUE(SetCurrentDirectoryW(planted.wstring().c_str()));
  EXPECT_FALSE(lumenfold::find_webview2_runtime().found());
  // Restored before the temporary folder goes: Windows does not remove a directory that is a
  // process's working folder.
  SetCurrentDirectoryW(previous_folder);
  EXPECT_FALSE(loaded(planted / "WebView2Loader.dll"));

  // 32767 characters is the longest value Windows allows for an environment variable.
  wchar_t path[32767] = {};
  GetEnvironmentVariableW(L"PATH", path, 32767);
  // Put in front, so that a search along PATH would meet this folder first.
  SetEnvironmentVariableW(L"PATH", (planted.wstring() + L";" + path).c_str());
  EXPECT_FALSE(lumenfold::find_webview2_runtime().found());
  SetEnvironmentVariableW(L"PATH", path);
  EXPECT_FALSE(loaded(planted / "WebView2Loader.dll"));
}

TEST(AppIdentity, OneIdPerInstallDirectoryWhateverItsCase) {
  using lumenfold::app_user_model_id;
  const std::wstring id = app_user_model_id(L"C:\\Program Files\\Lumenfold");
  EXPECT_EQ(id.rfind(L"Lumenfold.", 0), 0u) << id.c_str();
  // "Lumenfold." takes 10 characters, which leaves 16 for the part that differs between
  // directories.
  EXPECT_EQ(id.size(), 26u);
  // At most 128 characters, no spaces: what Windows accepts.
  EXPECT_EQ(id.find(L' '), std::wstring::npos);
  // Windows paths ignore case, so another spelling of the same directory must give the same id,
  // while another folder or drive gives a new one.
  EXPECT_EQ(app_user_model_id(L"c:\\program files\\LUMENFOLD"), id);
  EXPECT_NE(app_user_model_id(L"C:\\Program Files\\Lumenfold 2"), id);
  EXPECT_NE(app_user_model_id(L"D:\\Program Files\\Lumenfold"), id);
}

}  // namespace
