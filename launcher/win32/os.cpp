// Windows only: the executable's path, its files, pauses, and UTF-16 texts.
#include <windows.h>
#include <io.h>

#include "../os.h"
#include "os_win32.h"

namespace lumenfold {

std::wstring module_path(unsigned long initial_capacity) {
  // Paths on Windows are at most 32767 units; a buffer twice that is never filled by a whole path.
  constexpr unsigned long kLargest = 65536;
  std::wstring path;
  for (unsigned long capacity = initial_capacity < 1 ? 1 : initial_capacity;; capacity *= 2) {
    path.resize(capacity);
    const DWORD count = GetModuleFileNameW(nullptr, path.data(), capacity);
    // A count equal to the capacity means the path was cut to fit.
    if (count < capacity || capacity >= kLargest) {
      path.resize(count < capacity ? count : 0);
      return path;
    }
  }
}

PathString exe_path() {
  static const PathString path = module_path(MAX_PATH);
  return path;
}

// Only a file on disk: a named pipe or a device given that name is no port file.
std::FILE* open_for_reading(const PathString& path) {
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// Any failure to tell, access denied among them, counts as absent, so that the fallback is tried.
bool path_exists(const PathString& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void pause_milliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
                    L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

}  // namespace lumenfold
