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

// The install directory's identity: 16 upper-case hex digits of an FNV-1a hash of dir's code units (UTF-16
// units on Windows, bytes on Linux). It names the app's own browser profile, and on Windows is part of its
// AppUserModelID. The caller first folds what the platform's paths ignore (letter case on Windows).
std::string install_digits(const PathString& dir);

// The app's own browser profile under root, the launcher's folder for all of them: one per install directory,
// named by its install_digits, so that two apps never share cookies or storage. Moving an install starts a
// new one.
PathString app_profile_folder(const PathString& root, const PathString& folded_dir);

// A short name that stands for dir where a path cannot (the name of a lock): "lumenfold-", kind, "-" and 16
// hex digits of a hash of the path's code units.
std::string lock_name(const char* kind, const PathString& dir);
// The start lock's: lock_name("start", dir).
std::string start_lock_name(const PathString& dir);

}  // namespace lumenfold
