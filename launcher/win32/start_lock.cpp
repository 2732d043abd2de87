// Windows only: the start lock as a named mutex in the session's local namespace. Windows releases it when
// the owning process ends, however it ends (the next owner sees it abandoned, which is just as good).
#include <windows.h>

#include "../os.h"
#include "../paths.h"
#include "os_win32.h"

namespace lumenfold {

StartLock::StartLock(const PathString& dir) : name_(start_lock_name(dir)) {
  handle_ = reinterpret_cast<long long>(CreateMutexW(nullptr, FALSE, (L"Local\\" + widen(name_)).c_str()));
}

StartLock::~StartLock() {
  release();
  if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool StartLock::take() {
  if (held_ || !handle_) return true;
  const DWORD result = WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0);
  held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  return held_ || result == WAIT_FAILED;
}

void StartLock::release() {
  if (held_) ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
  held_ = false;
}

}  // namespace lumenfold
