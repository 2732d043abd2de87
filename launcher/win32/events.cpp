// Windows only: waits that keep the thread's messages going, so that the windows stay alive and the
// browser's creation goes on meanwhile.
#include <windows.h>

#include "../os.h"
#include "os_win32.h"

namespace lumenfold {

bool run_messages_until(DWORD deadline, const std::function<bool()>& done, OnQuit on_quit) {
  MSG message;
  while (!done()) {
    const LONG left = static_cast<LONG>(deadline - GetTickCount());
    if (left <= 0) break;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        if (on_quit == OnQuit::kIgnore) continue;
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// Nothing is watched: the host's port is found at the next attempt, a pause later at most.
FileWatch::FileWatch(const PathString& path) : path_(path) {}

FileWatch::~FileWatch() = default;

bool wait_for_events(int milliseconds, FileWatch*, const std::function<bool()>& stop) {
  // A quit request means a window's loop has ended: the wait ends, and the loop that runs next sees it too.
  return run_messages_until(GetTickCount() + static_cast<DWORD>(milliseconds), stop, OnQuit::kEndTheWait);
}

}  // namespace lumenfold
