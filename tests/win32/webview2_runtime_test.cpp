#include "win32/webview2_runtime.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

using lumenfold::installed_engine_path;
using lumenfold::runtime_version_supported;

const wchar_t kKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Writes the runtime's version folder where an installer would, and removes it again.
class RegisteredRuntime {
 public:
  RegisteredRuntime(HKEY root, const std::wstring& folder) : root_(root) {
    HKEY key = nullptr;
    RegCreateKeyExW(root, kKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~RegisteredRuntime() { RegDeleteKeyExW(root_, kKey, KEY_WOW64_32KEY, 0); }

 private:
  HKEY root_;
};

TEST(RuntimeVersion, NeedsBuild1150OrNewer) {
  EXPECT_TRUE(runtime_version_supported(
      L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.40"));
  EXPECT_TRUE(runtime_version_supported(L"C:\\Runtime\\86.0.1150.0\\"));
  EXPECT_FALSE(runtime_version_supported(L"C:\\Runtime\\86.0.1149.99"));
  EXPECT_FALSE(runtime_version_supported(L"C:\\Runtime\\Application"));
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
    const RegisteredRuntime user(HKEY_CURRENT_USER, L"C:\\User\\Application\\131.0.2903.40");
    EXPECT_EQ(installed_engine_path(),
              L"C:\\User\\Application\\131.0.2903.40\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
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
  EXPECT_FALSE(lumenfold::find_webview2_runtime().found());
}

}  // namespace
