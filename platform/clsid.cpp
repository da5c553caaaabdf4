// Parsing the braced text form of a class identifier.
#include "platform/clsid.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lg {
namespace {

// "{" 8 "-" 4 "-" 4 "-" 4 "-" 12 "}"
constexpr std::size_t kClsidTextUnits = 38;

int HexValue(std::uint16_t unit) {
  if (unit >= '0' && unit <= '9') return unit - '0';
  if (unit >= 'a' && unit <= 'f') return unit - 'a' + 10;
  if (unit >= 'A' && unit <= 'F') return unit - 'A' + 10;
  return -1;
}

}  // namespace

bool CLSIDFromString(const ByteBuffer& wideText, ByteBuffer& clsid) {
  // The units up to the terminating NUL; a text without one is not a text.
  std::u16string units;
  const std::uint8_t* bytes = wideText.data();
  bool terminated = false;
  for (int i = 0; i + 1 < wideText.size(); i += 2) {
    const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) {
      terminated = true;
      break;
    }
    units.push_back(unit);
  }
  if (!terminated || units.size() != kClsidTextUnits) return false;
  if (units.front() != u'{' || units.back() != u'}') return false;
  for (std::size_t dash : {9, 14, 19, 24}) {
    if (units[dash] != u'-') return false;
  }

  // The 32 hex digits in text order, two to a byte.
  std::uint8_t value[16];
  int digit = 0;
  for (std::size_t i = 1; i + 1 < kClsidTextUnits; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) continue;
    const int nibble = HexValue(units[i]);
    if (nibble < 0) return false;
    if (digit % 2 == 0) {
      value[digit / 2] = static_cast<std::uint8_t>(nibble << 4);
    } else {
      value[digit / 2] |= static_cast<std::uint8_t>(nibble);
    }
    ++digit;
  }

  // Data1, Data2 and Data3 are stored little-endian; Data4 as written.
  const std::uint8_t layout[16] = {value[3],  value[2],  value[1],  value[0], value[5],  value[4],
                                   value[7],  value[6],  value[8],  value[9], value[10], value[11],
                                   value[12], value[13], value[14], value[15]};
  clsid = ByteBuffer(layout, sizeof layout);
  return true;
}

}  // namespace lg
