// Windows only: the start lock and the one launcher of an install directory, as named objects in the
// session's local namespace with the user's SID in their names. Windows releases a mutex when the owning
// process ends, however it ends (the next owner sees it abandoned, which is just as good).
#include <windows.h>
#include <sddl.h>

#include "../os.h"
#include "../paths.h"
#include "os_win32.h"

namespace lumenfold {

namespace {

// The user's SID as text, read once; empty when it cannot be read.
std::wstring user_sid() {
  static const std::wstring sid = [] {
    std::wstring text;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return text;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    wchar_t* string_sid = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &string_sid)) {
      text = string_sid;
      LocalFree(string_sid);
    }
    CloseHandle(token);
    return text;
  }();
  return sid;
}

std::wstring object_name(const std::string& name) {
  return L"Local\\" + widen(name) + L"-" + user_sid();
}

}  // namespace

StartLock::StartLock(const PathString& dir) : name_(start_lock_name(dir)) {
  handle_ = CreateMutexW(nullptr, FALSE, object_name(name_).c_str());
}

StartLock::~StartLock() {
  release();
  if (handle_) CloseHandle(handle_);
}

bool StartLock::take() {
  if (held_ || !handle_) return true;
  const DWORD result = WaitForSingleObject(handle_, 0);
  held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  return held_ || result == WAIT_FAILED;
}

void StartLock::release() {
  if (held_) ReleaseMutex(handle_);
  held_ = false;
}

Instance::Instance(const PathString& dir) : name_(lock_name("instance", dir)) {}

Instance::~Instance() {
  release();
}

bool Instance::claim() {
  if (handle_) return true;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, object_name(name_).c_str());
  if (!mutex) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    handle_ = mutex;
    requests_ = CreateEventW(nullptr, FALSE, FALSE, object_name(name_ + "-show").c_str());
    return true;
  }
  CloseHandle(mutex);
  HANDLE requests = OpenEventW(EVENT_MODIFY_STATE, FALSE, object_name(name_ + "-show").c_str());
  if (!requests) return true;
  // The running launcher may bring its window to the front: this launch, which the user just started, has
  // the right to let it.
  AllowSetForegroundWindow(ASFW_ANY);
  SetEvent(requests);
  CloseHandle(requests);
  return false;
}

bool Instance::show_requested() {
  return requests_ && WaitForSingleObject(requests_, 0) == WAIT_OBJECT_0;
}

void Instance::release() {
  if (requests_) CloseHandle(requests_);
  if (handle_) CloseHandle(handle_);
  requests_ = nullptr;
  handle_ = nullptr;
}

}  // namespace lumenfold
