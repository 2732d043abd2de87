// Port files worth starting from: the known cases of the rules.
#pragma once

#include <string>
#include <vector>

namespace port_model {

// Returns a new vector on each call, so a caller may change its copy freely.
inline std::vector<std::string> seeds() {
  using namespace std::string_literals;
  // Literals are split after a hex escape because it would swallow the digits that follow:
  // \xBF8080 would be one escape. The s suffix applies to the joined literal and keeps its zero
  // bytes, which would otherwise end the string.
  return {"8080",
          "8080\n",
          "8080\r\n",
          " \t\r\n\v\f8080 \n",
          "+8080",
          "008080",
          "8080abc",
          "8080 9090",
          "8080.5",
          "1e3",
          "0x1F90",
          "8,080",
          "",
          " \r\n",
          "port",
          "+",
          "- 8080",
          "+-8080",
          "\xEF\xBB\xBF"
          "8080",
          "\xFF\xFE"
          "8\0"
          "0\0"s,
          "8\0"
          "0\0"s,
          "\xA0"
          "8080",
          "\0"
          "8080"s,
          "-42",
          "0",
          "2147483647",
          "2147483648",
          "-2147483648",
          "-2147483649",
          "99999999999",
          "-99999999999",
          std::string(300, '9'),
          "65535",
          "65536",
          "\x85"
          "1"};
}

}  // namespace port_model
