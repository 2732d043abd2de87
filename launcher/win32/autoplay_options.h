// Windows only: the options every browser environment of the launcher is created with. Media may start
// without a user gesture; no language and no single sign-on of the launcher's own.
#pragma once

#include "com_object.h"
#include "webview2.h"

namespace lumenfold {

inline constexpr wchar_t kAutoplayArguments[] = L"--autoplay-policy=no-user-gesture-required";
inline constexpr wchar_t kTargetBrowserVersion[] = L"131.0.2903.40";

// A COM object that answers every question with a constant.
class AutoplayOptions : public ComObject<ICoreWebView2EnvironmentOptions, kIidEnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

 protected:
  ~AutoplayOptions() override = default;
  // A fresh copy of text in COM task memory, which the caller frees with CoTaskMemFree; null when out of
  // memory.
  LPWSTR copy(const wchar_t* text);
  // Where copy takes its memory; tests make it fail.
  virtual void* allocate(SIZE_T bytes);

 private:
  HRESULT get_string(const wchar_t* constant, LPWSTR* value);
};

}  // namespace lumenfold
