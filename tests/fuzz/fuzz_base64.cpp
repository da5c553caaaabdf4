// Fuzzes Base64Decode: the result equals an RFC 4648 decoding of the cleaned input (white space
// skipped, "=" ends the data, any other stranger gives the empty buffer), and encoding the result
// again gives the cleaned input back, up to the bits a short last group leaves unused.
//
// Input: the text to decode, up to its first NUL byte.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "text/base64.h"

namespace lg::fuzz {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(unsigned char c) {
  for (int v = 0; v < 64; ++v) {
    if (static_cast<unsigned char>(kAlphabet[v]) == c) return v;
  }
  return -1;
}

// The alphabet characters of the data, or nullopt when a character outside the alphabet, white
// space and "=" stands before the end of the data.
std::optional<std::string> Cleaned(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == 0xA1 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA1) {
      ++i;  // the full-width space
      continue;
    }
    if (c == '=') break;
    if (ValueOf(c) < 0) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string Decode(const std::string& cleaned) {
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (char c : cleaned) {
    bits = (bits << 6) | static_cast<unsigned>(ValueOf(static_cast<unsigned char>(c)));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  return out;
}

std::string Encode(std::string_view bytes) {
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (unsigned char b : bytes) {
    bits = (bits << 8) | b;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out.push_back(kAlphabet[(bits >> held) & 63]);
    }
  }
  if (held > 0) out.push_back(kAlphabet[(bits << (6 - held)) & 63]);
  return out;  // no padding
}

}  // namespace
}  // namespace lg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lg;
  using namespace lg::fuzz;
  InputReader input(data, size);
  const Text text(input.Field());
  const ByteBuffer decoded = Base64Decode(text);

  const std::optional<std::string> cleaned = Cleaned(text.view());
  if (!cleaned) {
    FUZZ_CHECK(decoded.empty(), "Base64Decode(%s) of a text that is not base64 gave %s",
               Show(text.view()).c_str(), Show(decoded.view()).c_str());
    return 0;
  }
  const std::string expected = Decode(*cleaned);
  FUZZ_CHECK(decoded.bytes() == expected, "Base64Decode(%s) = %s, expected %s",
             Show(text.view()).c_str(), Show(decoded.view()).c_str(), Show(expected).c_str());

  // Re-encoded, the bytes give the cleaned characters again. A lone last character carries no
  // whole byte, and the last character of a short group has unused low bits, which encode as 0.
  std::string canonical = *cleaned;
  if (canonical.size() % 4 == 1) canonical.pop_back();
  if (canonical.size() % 4 != 0) {
    const int unused = canonical.size() % 4 == 2 ? 4 : 2;
    const int last = ValueOf(static_cast<unsigned char>(canonical.back()));
    canonical.back() = kAlphabet[last & ~((1 << unused) - 1)];
  }
  const std::string reencoded = Encode(decoded.view());
  FUZZ_CHECK(reencoded == canonical, "Base64Decode(%s) re-encodes as %s, not %s",
             Show(text.view()).c_str(), Show(reencoded).c_str(), Show(canonical).c_str());
  return 0;
}
