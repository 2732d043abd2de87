// Paths as plain strings in the platform's own form, joined and split the way the standard path library does
// for the paths the launcher meets (absolute, with a drive or share root on Windows).
#pragma once

#include <string>

#include "platform.h"

namespace lumenfold {

bool is_separator(PathChar c);

// dir and name as one path: a separator between them unless dir is empty or already ends in one (a root).
PathString join_path(const PathString& dir, const PathString& name);

// The path without its last component and without trailing separators; a root keeps its separator (C:\, /).
PathString parent_directory(const PathString& path);

// The last component of path.
PathString file_name(const PathString& path);

// The directory of the launcher's own executable: the parent of its full path.
PathString exe_dir();

// A short name that stands for dir where a path cannot (the name of a lock): "lumenfold-", kind, "-" and 16
// hex digits of a hash of the path's code units.
std::string lock_name(const char* kind, const PathString& dir);
// The start lock's: lock_name("start", dir).
std::string start_lock_name(const PathString& dir);

}  // namespace lumenfold
