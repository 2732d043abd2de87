#include "paths.h"

#include <type_traits>

#include "os.h"

namespace lumenfold {

namespace {

// How much of path is its root: "/" on POSIX; on Windows a drive (C: or C:\), a share (two separators and a
// server name, with the separator after it) or a leading separator.
size_t root_length(const PathString& path) {
  if constexpr (kWindowsPaths) {
    if (path.size() >= 2 && path[1] == PathChar(':')) return path.size() > 2 && is_separator(path[2]) ? 3 : 2;
    if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
      size_t end = 2;
      while (end < path.size() && !is_separator(path[end])) ++end;
      return end < path.size() ? end + 1 : end;
    }
  }
  return !path.empty() && is_separator(path[0]) ? 1 : 0;
}

// FNV-1a over the code units, each in full (UTF-16 units on Windows, bytes on Linux).
unsigned long long path_hash(const PathString& path) {
  unsigned long long hash = 14695981039346656037ull;
  for (PathChar unit : path) {
    hash ^= static_cast<unsigned long long>(static_cast<std::make_unsigned_t<PathChar>>(unit));
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex_digits(unsigned long long value, const char (&digits)[17]) {
  std::string text;
  for (int shift = 60; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
  return text;
}

}  // namespace

bool is_separator(PathChar c) {
  return c == kPathSeparator || c == PathChar('/');
}

PathString join_path(const PathString& dir, const PathString& name) {
  if (dir.empty() || is_separator(dir.back()) || root_length(dir) == dir.size()) return dir + name;
  return dir + kPathSeparator + name;
}

PathString parent_directory(const PathString& path) {
  const size_t root = root_length(path);
  size_t end = path.size();
  while (end > root && !is_separator(path[end - 1])) --end;
  while (end > root && is_separator(path[end - 1])) --end;
  return path.substr(0, end);
}

PathString file_name(const PathString& path) {
  const size_t root = root_length(path);
  size_t start = path.size();
  while (start > root && !is_separator(path[start - 1])) --start;
  return path.substr(start);
}

PathString exe_dir() {
  return parent_directory(exe_path());
}

std::string install_digits(const PathString& dir) {
  return hex_digits(path_hash(dir), "0123456789ABCDEF");
}

PathString app_profile_folder(const PathString& root, const PathString& folded_dir) {
  const std::string digits = install_digits(folded_dir);
  return join_path(root, PathString(digits.begin(), digits.end()));
}

std::string lock_name(const char* kind, const PathString& dir) {
  return std::string("lumenfold-") + kind + "-" + hex_digits(path_hash(dir), "0123456789abcdef");
}

std::string start_lock_name(const PathString& dir) {
  return lock_name("start", dir);
}

}  // namespace lumenfold
