// The one place where the two builds differ in plain values: the string form of paths, where the bundled
// interpreter and host script lie, and the texts the user reads.
#pragma once

#include <string>

#include "texts.h"

namespace lumenfold {

#ifdef _WIN32
// A path in the platform's own form: UTF-16 on Windows, bytes on POSIX.
using PathString = std::wstring;
#define LUMENFOLD_PATH(text) L##text
// Paths have drive and share roots, and either slash separates.
inline constexpr bool kWindowsPaths = true;
inline constexpr const MessageTexts& kMessages = kWindowsMessages;
#elif defined(__linux__)
using PathString = std::string;
#define LUMENFOLD_PATH(text) text
inline constexpr bool kWindowsPaths = false;
inline constexpr const MessageTexts& kMessages = kLinuxMessages;
#else
#error "Lumenfold is built for Windows and Linux only."
#endif

using PathChar = PathString::value_type;
inline constexpr PathChar kPathSeparator = kWindowsPaths ? PathChar('\\') : PathChar('/');

// Where the bundled interpreter and host script lie, as suffixes of the install directory. Only the first
// choice of each pair is tested for existence.
struct HostLayout {
  const PathChar* interpreter;
  const PathChar* fallback_interpreter;
  const PathChar* script;
  const PathChar* fallback_script;
};

#ifdef _WIN32
inline constexpr HostLayout kHostLayout{L"\\python\\pythonw.exe", L"\\python\\python.exe",
                                        L"\\scripts\\launcher_host.py", L"\\launcher\\launcher_host.py"};
#else
inline constexpr HostLayout kHostLayout{"/python/bin/python3", "/python/bin/python",
                                        "/scripts/launcher_host.py", "/launcher/launcher_host.py"};
#endif

}  // namespace lumenfold
