// The port file's rules, written out on their own so that read_port can be checked against them and against
// the stream library's reading: leading white space (space, tab, line feed, vertical tab, form feed, carriage
// return), one optional sign, decimal digits, clamped to the int range; no digit gives 0. Only the first
// `limit` bytes are read: digits that go on past them give 0, the stream library having no such limit.
#pragma once

#include <climits>
#include <locale>
#include <sstream>
#include <string>

namespace port_model {

// The same rules as the C++ streams apply them: one int extracted with the default formatting in the classic
// locale (a failed extraction leaves 0, an out-of-range one is clamped).
inline int read_as_stream(const std::string& bytes) {
  std::istringstream stream(bytes);
  stream.imbue(std::locale::classic());
  int value = 0;
  stream >> value;
  return value;
}

inline constexpr std::string::size_type kLimit = 65536;

inline int read(const std::string& bytes, std::string::size_type limit = kLimit) {
  std::string::size_type at = 0;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (at < bytes.size() && is_space(bytes[at])) ++at;
  bool negative = false;
  if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-')) negative = bytes[at++] == '-';
  const std::string::size_type digits_start = at;
  long long magnitude = 0;
  for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at)
    if (magnitude <= 1LL << 32) magnitude = magnitude * 10 + (bytes[at] - '0');
  if (at == digits_start || digits_start >= limit) return 0;
  if (at > limit) return 0;
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace port_model
