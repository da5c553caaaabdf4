// Base64 to bytes: a table-driven loop over clean groups of four, with a careful path for
// white space, padding and bad characters.
#include "text/base64.h"

#include <array>
#include <cstdint>
#include <string>

#include "platform/process_services.h"

namespace lg {
namespace {

// Table classes beside the values 0..63 of the alphabet.
constexpr std::uint8_t kSpace = 64;     // space, tab, CR, LF: skipped
constexpr std::uint8_t kPad = 65;       // "=": ends the data
constexpr std::uint8_t kWideLead = 66;  // 0xA1: a full-width space when 0xA1 follows
constexpr std::uint8_t kBad = 67;       // anything else: the input is not base64

constexpr unsigned char kFullWidthSpaceByte = 0xA1;  // the full-width space is 0xA1 0xA1

constexpr std::array<std::uint8_t, 256> MakeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kBad;
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  table[' '] = kSpace;
  table['\t'] = kSpace;
  table['\r'] = kSpace;
  table['\n'] = kSpace;
  table['='] = kPad;
  table[kFullWidthSpaceByte] = kWideLead;
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = MakeTable();

inline char* EmitGroup(char* out, unsigned a, unsigned b, unsigned c, unsigned d) {
  const unsigned bits = (a << 18) | (b << 12) | (c << 6) | d;
  out[0] = static_cast<char>(bits >> 16);
  out[1] = static_cast<char>(bits >> 8);
  out[2] = static_cast<char>(bits);
  return out + 3;
}

}  // namespace

ByteBuffer Base64Decode(const Text& text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.view().data());
  const std::size_t n = text.view().size();
  ByteBuffer result;
  std::string& bytes = result.bytes();
  bytes.resize(n / 4 * 3 + 3);
  char* const begin = bytes.data();
  char* out = begin;

  // Asked once: a thread without Qt events (a job thread) gets none during the decode, and skips
  // the call for every group; the window thread handles its events after every group.
  const bool handleEvents = ThreadProcessesEvents();

  std::uint8_t group[4];
  int filled = 0;  // characters of the current group seen so far
  std::size_t i = 0;
  while (i < n) {
    if (filled == 0) {
      // Clean input: whole groups of four alphabet characters in a row.
      while (i + 4 <= n) {
        const std::uint8_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]],
                           d = kTable[in[i + 3]];
        if ((a | b | c | d) >= 64) break;
        out = EmitGroup(out, a, b, c, d);
        i += 4;
        if (handleEvents) ProcessEvents();
      }
      if (i >= n) break;
    }
    const std::uint8_t v = kTable[in[i]];
    if (v < 64) {
      group[filled++] = v;
      ++i;
      if (filled == 4) {
        out = EmitGroup(out, group[0], group[1], group[2], group[3]);
        filled = 0;
        if (handleEvents) ProcessEvents();
      }
    } else if (v == kSpace) {
      ++i;
    } else if (v == kWideLead && i + 1 < n && in[i + 1] == kFullWidthSpaceByte) {
      i += 2;
    } else if (v == kPad) {
      break;
    } else {
      return ByteBuffer();  // not base64 at all: no partly decoded garbage
    }
  }
  // A short last group (no padding, or cut by "=") gives only the bytes its characters fill:
  // two characters one byte, three characters two; a single character fills none.
  if (filled > 0) {
    for (int k = filled; k < 4; ++k) group[k] = 0;
    char tail[3];
    EmitGroup(tail, group[0], group[1], group[2], group[3]);
    for (int k = 0; k < filled - 1; ++k) *out++ = tail[k];
    if (handleEvents) ProcessEvents();
  }
  bytes.resize(static_cast<std::size_t>(out - begin));
  return result;
}

}  // namespace lg
