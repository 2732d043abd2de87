// Names for files that a page saves through the launcher: never a path, never hidden, never one that exists.
#pragma once

#include <functional>
#include <string>

namespace lumenfold {

// The longest file name the common file systems take, in bytes.
inline constexpr size_t kLongestFileName = 255;

// The name a page suggested, made safe to create in a folder: its last component only, without control
// characters, leading dots or trailing spaces and dots, at most longest bytes of UTF-8 with its extension
// kept; "download" when nothing is left. A program that writes under a longer temporary name first passes
// kLongestFileName less that name's ending, so that both names fit.
std::string safe_file_name(const std::string& suggested, size_t longest);

// name, or "name (1).ext", "name (2).ext", ... : the first that taken does not hold, up to a thousand tries,
// each at most longest bytes; empty when all are taken. The number goes before the last extension:
// "report (1).csv".
std::string free_file_name(const std::string& name, size_t longest,
                           const std::function<bool(const std::string&)>& taken);

}  // namespace lumenfold
