// Windows only: helpers of the Windows layer that its other files and the tests share.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace lumenfold {

// The full path of the launcher's executable, starting with a buffer of initial_capacity UTF-16 units and
// doubling it until the whole path fits. Empty when the system cannot tell.
std::wstring module_path(unsigned long initial_capacity);

// UTF-8 to UTF-16 for texts handed to Windows.
std::wstring widen(const std::string& text);

// What a wait that runs the thread's messages does with a request to quit the loop.
enum class OnQuit {
  kEndTheWait,  // the wait ends, and the request is put back for whoever runs the loop next
  kIgnore,      // the request is dropped: one left over from a window's end
};

// Runs the thread's messages until done() or deadline (a GetTickCount time). False when a quit request ended
// the wait (events.cpp).
bool run_messages_until(DWORD deadline, const std::function<bool()>& done, OnQuit on_quit);

}  // namespace lumenfold
