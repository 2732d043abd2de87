/*
 * Each string getter goes through get_string to copy, which fills a new block from allocate, so
 * every caller owns its string; the setters store nothing.
 */
#include "autoplay_options.h"

#include <cstring>
#include <cwchar>

namespace lumenfold {

void* AutoplayOptions::allocate(SIZE_T bytes) {
  return CoTaskMemAlloc(bytes);
}

LPWSTR AutoplayOptions::copy(const wchar_t* text) {
  // The terminator counts too: the 13 characters of 131.0.2903.40 take (13 + 1) * 2 = 28 bytes.
  const SIZE_T bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  auto* block = static_cast<LPWSTR>(allocate(bytes));
  if (block) std::memcpy(block, text, bytes);
  return block;
}

HRESULT AutoplayOptions::get_string(const wchar_t* constant, LPWSTR* value) {
  if (!value) return E_POINTER;
  *value = copy(constant);
  // When memory runs out, the caller's pointer has already been set to null, so it holds no stale
  // address.
  return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT AutoplayOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  return get_string(kAutoplayArguments, value);
}
HRESULT AutoplayOptions::get_Language(LPWSTR* value) {
  return get_string(L"", value);
}
HRESULT AutoplayOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return get_string(kTargetBrowserVersion, value);
}

HRESULT AutoplayOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  // Nothing is allocated for a BOOL, so a null pointer is the only failure here.
  if (!allow) return E_POINTER;
  *allow = FALSE;
  return S_OK;
}

// The options are constants: what a caller puts changes nothing.
HRESULT AutoplayOptions::put_AdditionalBrowserArguments(LPCWSTR) {
  return S_OK;
}
HRESULT AutoplayOptions::put_Language(LPCWSTR) {
  return S_OK;
}
HRESULT AutoplayOptions::put_TargetCompatibleBrowserVersion(LPCWSTR) {
  return S_OK;
}
HRESULT AutoplayOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) {
  return S_OK;
}

}  // namespace lumenfold
