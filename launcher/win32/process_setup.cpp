// Windows only: the DLL search and the AppUserModelID, through functions found at run time.
#include "process_setup.h"

#include <windows.h>

#include "../paths.h"

namespace lumenfold {

namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD flags);
using SetAppIdFunction = HRESULT(WINAPI*)(PCWSTR id);

template <typename Function>
Function system_function(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

void restrict_dll_search() {
  if (auto set =
          system_function<SetDefaultDllDirectoriesFunction>(L"kernel32.dll", "SetDefaultDllDirectories"))
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::wstring folded_case(const std::wstring& dir) {
  std::wstring folded = dir;
  if (!folded.empty()) CharLowerBuffW(folded.data(), static_cast<DWORD>(folded.size()));
  return folded;
}

std::wstring app_user_model_id(const std::wstring& dir) {
  const std::string digits = install_digits(folded_case(dir));
  return L"Lumenfold." + std::wstring(digits.begin(), digits.end());
}

void declare_app_identity(const std::wstring& dir) {
  // shell32 is one of the launcher's imports, so it is loaded already.
  if (auto set = system_function<SetAppIdFunction>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID"))
    set(app_user_model_id(dir).c_str());
}

}  // namespace lumenfold
