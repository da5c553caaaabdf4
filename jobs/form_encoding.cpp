// Percent-encoding of query and form values.
#include "jobs/form_encoding.h"

#include <string>
#include <string_view>

namespace lg {
namespace {

bool IsUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether the "%" at i in bytes starts an escape: two hex digits follow it.
bool StartsEscape(std::string_view bytes, std::size_t i) {
  // Both digits must lie inside bytes: a trailing "%4" fails this test and is written as "%254".
  return i + 2 < bytes.size() && IsHexDigit(bytes[i + 1]) && IsHexDigit(bytes[i + 2]);
}

Text PercentEncode(const Text& value, bool keepEscapes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string_view bytes = value.view();
  std::string encoded;
  encoded.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // With keepEscapes, "a%20b" stays as it is; without it, the result is "a%2520b".
    if (IsUnreserved(byte) || (keepEscapes && byte == '%' && StartsEscape(bytes, i))) {
      encoded += bytes[i];
    } else {
      encoded += '%';
      // High nibble then low, upper-case: a space gives "%20" and the byte 0xD1 gives "%D1".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return Text(std::move(encoded));
}

}  // namespace

Text PercentEncodeFormValue(const Text& value) {
  return PercentEncode(value, false);
}

Text PercentEncodeIdentifier(const Text& identifier) {
  return PercentEncode(identifier, true);
}

}  // namespace lg
