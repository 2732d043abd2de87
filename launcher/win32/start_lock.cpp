// Windows only: the start lock and the one launcher of an install directory, as named objects in the
// session's local namespace with the user's SID in their names. Windows releases a mutex when the owning
// process ends, however it ends (the next owner sees it abandoned, which is just as good).
//
// Any program in the session may make an object of such a name first, another user's too. The launcher makes
// its objects owned by the user and open to the user alone, and takes an object of the name as its own only
// when the user owns it: another user's object neither holds the lock nor stands for a running launcher, so
// it cannot stall a start or send a launch away. (It may still make two launches of one app both the one.)
#include <windows.h>
#include <aclapi.h>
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

// Owned by the user, and open to the user alone; null when the SID could not be read (the system's default
// then, which is the user's too).
class UsersOwn {
 public:
  UsersOwn() {
    const std::wstring sid = user_sid();
    if (!sid.empty() &&
        ConvertStringSecurityDescriptorToSecurityDescriptorW(
            (L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")").c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
      attributes_ = {sizeof attributes_, descriptor_, FALSE};
  }
  ~UsersOwn() {
    if (descriptor_) LocalFree(descriptor_);
  }
  UsersOwn(const UsersOwn&) = delete;
  UsersOwn& operator=(const UsersOwn&) = delete;
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// True when the user owns object; false for another user's, and when its owner cannot be read.
bool users_own(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  PSID user = nullptr;
  const bool own = owner && ConvertStringSidToSidW(user_sid().c_str(), &user) && EqualSid(owner, user);
  if (user) LocalFree(user);
  LocalFree(descriptor);
  return own;
}

// The object that a create or open call gave, when it made it or found one of the user's (existed: it was
// there before); null when another user's object has the name.
HANDLE users_object(HANDLE object, bool existed) {
  if (object && existed && !users_own(object)) {
    CloseHandle(object);
    return nullptr;
  }
  return object;
}

// The user's mutex of that name, made when there is none; existed tells which.
HANDLE users_mutex(const std::wstring& name, bool* existed) {
  UsersOwn own;
  HANDLE mutex = CreateMutexW(own.attributes(), FALSE, name.c_str());
  const bool found = mutex && GetLastError() == ERROR_ALREADY_EXISTS;
  if (existed) *existed = found;
  return users_object(mutex, found);
}

}  // namespace

StartLock::StartLock(const PathString& dir) : name_(start_lock_name(dir)) {
  // Without a mutex of the user's, the start goes on without the lock.
  handle_ = users_mutex(object_name(name_), nullptr);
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
  bool running = false;
  HANDLE mutex = users_mutex(object_name(name_), &running);
  // No mutex of the user's: no launcher of the user's runs that this one could hand over to.
  if (!mutex) return true;
  if (!running) {
    handle_ = mutex;
    UsersOwn own;
    HANDLE requests = CreateEventW(own.attributes(), FALSE, FALSE, object_name(name_ + "-show").c_str());
    requests_ = users_object(requests, requests && GetLastError() == ERROR_ALREADY_EXISTS);
    return true;
  }
  CloseHandle(mutex);
  HANDLE requests = users_object(
      OpenEventW(EVENT_MODIFY_STATE | READ_CONTROL, FALSE, object_name(name_ + "-show").c_str()), true);
  if (!requests) return true;
  // The running launcher may bring its window to the front: this launch, which the user just started, has
  // the right to let it.
  AllowSetForegroundWindow(ASFW_ANY);
  SetEvent(requests);
  CloseHandle(requests);
  return false;
}

std::optional<ShowRequest> Instance::show_requested() {
  if (requests_ && WaitForSingleObject(requests_, 0) == WAIT_OBJECT_0) return ShowRequest{};
  return std::nullopt;
}

void Instance::release() {
  if (requests_) CloseHandle(requests_);
  if (handle_) CloseHandle(handle_);
  requests_ = nullptr;
  handle_ = nullptr;
}

}  // namespace lumenfold
