// Windows only: what WinMain settles for the whole process before anything else runs: where DLLs may come
// from, and the identity under which the taskbar groups the launcher's windows.
#pragma once

#include <string>

namespace lumenfold {

// From here on, a DLL loaded by name comes only from Windows' own folder: nothing planted in the working
// folder, a folder on PATH or beside the executable loads by accident. Looked up at run time (Windows 8, and
// Windows 7 with KB2533623); without it the search stays as it was.
void restrict_dll_search();

// dir folded to lower case, as Windows compares paths: what names the install, whatever the letter case it
// was started with.
std::wstring folded_case(const std::wstring& dir);

// "Lumenfold." and the install's digits (install_digits of folded_case(dir)): one taskbar group per install
// directory.
std::wstring app_user_model_id(const std::wstring& dir);

// Sets the process's explicit AppUserModelID for the install directory dir, so that the taskbar groups this
// install's windows under an ID of the launcher's own and the browser runtime does not give them one it made
// up. Looked up at run time (Windows 7).
void declare_app_identity(const std::wstring& dir);

}  // namespace lumenfold
