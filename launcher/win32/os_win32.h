// Windows only: helpers of the Windows layer that its other files and the tests share.
#pragma once

#include <string>

namespace lumenfold {

// The full path of the launcher's executable, starting with a buffer of initial_capacity UTF-16 units and
// doubling it until the whole path fits. Empty when the system cannot tell.
std::wstring module_path(unsigned long initial_capacity);

// UTF-8 to UTF-16 for texts handed to Windows.
std::wstring widen(const std::string& text);

}  // namespace lumenfold
