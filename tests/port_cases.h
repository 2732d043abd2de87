// The known port files and what read_port gives for each: one table for the unit test, the differential run
// and the fuzzer's seeds.
#pragma once

#include <climits>
#include <ostream>
#include <string>
#include <vector>

namespace port_cases {

struct PortFileCase {
  const char* name;
  std::string bytes;
  int expected;
};

// Test output names a case rather than printing its bytes.
inline void PrintTo(const PortFileCase& value, std::ostream* out) {
  *out << value.name;
}

inline const std::vector<PortFileCase>& all() {
  using namespace std::string_literals;
  // clang-format off
  static const std::vector<PortFileCase> cases = {
      {"Plain", "8080", 8080},
      {"LineFeed", "8080\n", 8080},
      {"CrLf", "8080\r\n", 8080},
      {"WhiteSpaceAround", " \t\r\n\v\f8080 \r\n\n", 8080},
      {"PlusSign", "+8080", 8080},
      {"LeadingZeros", "008080", 8080},
      {"TrailingText", "8080abc", 8080},
      {"TwoNumbers", "8080 9090", 8080},
      {"Fraction", "8080.5", 8080},
      {"Exponent", "1e3", 1},
      {"Hexadecimal", "0x1F90", 0},
      {"Grouping", "8,080", 8},
      {"Empty", "", 0},
      {"WhiteSpaceOnly", " \r\n\t", 0},
      {"Letters", "port", 0},
      {"SignAlone", "+", 0},
      {"SignThenSpace", "- 8080", 0},
      {"TwoSigns", "+-8080", 0},
      {"Utf8ByteOrderMark", "\xEF\xBB\xBF" "8080", 0},
      {"Utf16ByteOrderMark", "\xFF\xFE" "8\0" "0\0"s, 0},
      {"Utf16WithoutMark", "8\0" "0\0" "8\0" "0\0"s, 8},
      {"HighByteIsNoSpace", "\xA0" "8080", 0},
      {"NextLineIsNoSpace", "\x85" "1", 0},
      {"NulFirst", "\0" "8080"s, 0},
      {"Negative", "-42", -42},
      {"Zero", "0", 0},
      {"LargestInt", "2147483647", INT_MAX},
      {"OneAboveLargestInt", "2147483648", INT_MAX},
      {"SmallestInt", "-2147483648", INT_MIN},
      {"OneBelowSmallestInt", "-2147483649", INT_MIN},
      {"ClampedHigh", "99999999999", INT_MAX},
      {"ClampedLow", "-99999999999", INT_MIN},
      {"LongRunOfDigits", std::string(5000, '9'), INT_MAX},
      {"LargestTcpPort", "65535", 65535},
      {"JustAboveTcpRange", "65536", 65536},
      {"AboveTcpRange", "70000", 70000},
  };
  // clang-format on
  return cases;
}

}  // namespace port_cases
