/*
 * Cleans a suggested name and numbers it when taken; both steps shorten it through one UTF-8-aware
 * cut that spares the extension.
 */
#include "file_names.h"

namespace lumenfold {

namespace {

// Cuts text to at most bytes, never inside a UTF-8 sequence.
std::string cut_utf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte dropped: while it continues a character the cut moves back, so
  // "aé" (3 bytes) cut to 2 leaves "a".
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safe_file_name(const std::string& suggested, size_t longest) {
  std::string name = suggested;
  const auto separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  std::string clean;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  // Dots are trimmed once control characters are gone, since one in front would shield a leading
  // dot.
  const auto first = clean.find_first_not_of(". ");
  clean = first == std::string::npos ? std::string() : clean.substr(first);
  while (!clean.empty() && (clean.back() == ' ' || clean.back() == '.')) clean.pop_back();
  if (clean.size() > longest) {
    // A long name keeps its extension: the program that opens the file goes by it.
    const auto dot = clean.rfind('.');
    // The 16 bytes include the dot; a longer ending is cut like the rest.
    const std::string extension =
        dot != std::string::npos && clean.size() - dot <= 16 ? clean.substr(dot) : std::string();
    clean =
        cut_utf8(clean.substr(0, clean.size() - extension.size()), longest - extension.size()) + extension;
  }
  return clean.empty() ? "download" : clean;
}

std::string free_file_name(const std::string& name, size_t longest,
                           const std::function<bool(const std::string&)>& taken) {
  if (!taken(name)) return name;
  const auto dot = name.rfind('.');
  // A dot at index 0 starts no extension: ".profile" becomes ".profile (1)".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  for (int number = 1; number <= 1000; ++number) {
    // With longest 255, " (1).csv" takes 8 bytes and leaves 247 for the stem.
    const std::string suffix = " (" + std::to_string(number) + ")" + extension;
    const std::string candidate = cut_utf8(stem, longest - suffix.size()) + suffix;
    if (!taken(candidate)) return candidate;
  }
  return std::string();
}

}  // namespace lumenfold
