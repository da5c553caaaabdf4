// Bytes written and shown as hex pairs ("E4 B8 8B"), so that failures print readable bytes.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "text/types.h"

namespace lg::test {

inline std::string FromHex(std::string_view hex) {
  std::string bytes;
  int high = -1;
  for (char c : hex) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + value));
      high = -1;
    }
  }
  return bytes;
}

inline std::string ToHex(std::string_view bytes) {
  std::string hex;
  char pair[4];
  for (char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
    if (!hex.empty()) hex.push_back(' ');
    hex += pair;
  }
  return hex;
}

inline std::string ToHex(std::u16string_view units) {
  std::string hex;
  char unit[8];
  for (char16_t u : units) {
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(u));
    if (!hex.empty()) hex.push_back(' ');
    hex += unit;
  }
  return hex;
}

}  // namespace lg::test

namespace lg {
// Lets GoogleTest show a Text as its bytes.
inline void PrintTo(const Text& text, std::ostream* out) {
  *out << test::ToHex(text.bytes());
}
}  // namespace lg
