// The UTF-8 count and cut under the code-page calls, against ICU: every short sequence of the
// bytes where UTF-8's rules change, at every place in and across the blocks the count reads, and
// every cut of random byte strings.
#include "platform/utf8_units.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>

#include "codepages/hex.h"
#include "platform/simd.h"

namespace lg {
namespace {

using test::ToHex;

struct Decoded {
  std::u16string units;
  int32_t substitutions = 0;
};

Decoded Icu(const std::string& bytes) {
  Decoded out;
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()),
                       0xFFFD, nullptr, &status);
  out.units.assign(static_cast<std::size_t>(length) + 1, u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.units.data(), static_cast<int32_t>(out.units.size()), &length,
                       bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, &out.substitutions,
                       &status);
  EXPECT_TRUE(U_SUCCESS(status));
  out.units.resize(static_cast<std::size_t>(length));
  return out;
}

// The bytes at which UTF-8's rules change: ASCII, the ends of the continuation ranges, the lead
// bytes with their own second-byte ranges, and bytes that are never valid.
const unsigned char kEdges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
// For four-byte sequences, the bytes that matter there.
const unsigned char kFourByteEdges[] = {0x41, 0x80, 0x8F, 0x90, 0xBF, 0xC2,
                                        0xE0, 0xED, 0xF0, 0xF4, 0xF5};

void CheckCount(const std::string& bytes) {
  const Decoded icu = Icu(bytes);
  const std::optional<std::size_t> ours = WellFormedUtf8Units(bytes.data(), bytes.size());
  if (icu.substitutions == 0) {
    ASSERT_EQ(ours, std::optional<std::size_t>(icu.units.size())) << ToHex(bytes);
  } else {
    ASSERT_EQ(ours, std::nullopt) << ToHex(bytes);
  }
}

// Each sequence at every place from the start to past the first block of 32 bytes, between ASCII
// and at the very end.
template <std::size_t N>
void CheckEverywhere(const unsigned char (&sequence)[N], std::size_t length,
                     const std::size_t* places, std::size_t placeCount) {
  const std::string piece(reinterpret_cast<const char*>(sequence), length);
  for (std::size_t p = 0; p < placeCount; ++p) {
    const std::string before(places[p], 'a');
    CheckCount(before + piece + "bcdef");
    CheckCount(before + piece);
  }
}

TEST(Utf8Units, CountAgreesWithIcuOnEveryShortSequenceEverywhere) {
  if (!HasAvx2()) GTEST_SKIP() << "no vector count on this processor; ICU counts instead";
  std::size_t everyPlace[40];
  for (std::size_t i = 0; i < std::size(everyPlace); ++i) everyPlace[i] = i;
  const std::size_t acrossBlocks[] = {0, 13, 14, 15, 16, 29, 30, 31, 32};
  unsigned char sequence[4];
  for (unsigned char a : kEdges) {
    sequence[0] = a;
    CheckEverywhere(sequence, 1, everyPlace, std::size(everyPlace));
    for (unsigned char b : kEdges) {
      sequence[1] = b;
      CheckEverywhere(sequence, 2, everyPlace, std::size(everyPlace));
      for (unsigned char c : kEdges) {
        sequence[2] = c;
        CheckEverywhere(sequence, 3, acrossBlocks, std::size(acrossBlocks));
      }
    }
  }
  for (unsigned char a : kFourByteEdges) {
    for (unsigned char b : kFourByteEdges) {
      for (unsigned char c : kFourByteEdges) {
        for (unsigned char d : kFourByteEdges) {
          const unsigned char four[4] = {a, b, c, d};
          CheckEverywhere(four, 4, acrossBlocks, std::size(acrossBlocks));
        }
      }
    }
  }
  // Long well-formed text, and one bad byte at any place of it.
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += i % 7 == 0 ? "\xF0\x9F\x98\x80"
                       : "\xE4\xB8\xAD"
                         "a";
  CheckCount(text);
  for (std::size_t at = 0; at < text.size(); at += 37) {
    std::string bad = text;
    bad[at] = '\xFF';
    CheckCount(bad);
  }
}

TEST(Utf8Units, PiecesCutThereConvertAsTheWhole) {
  std::mt19937 random(5);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes(8 + random() % 40, '\0');
    for (char& byte : bytes) byte = static_cast<char>(kEdges[random() % std::size(kEdges)]);
    // Sometimes a long run of continuation bytes.
    if (i % 5 == 0) bytes.replace(random() % bytes.size(), 7, 7, '\x80');
    const std::u16string whole = Icu(bytes).units;
    for (std::size_t want = 3; want < bytes.size(); ++want) {
      const std::size_t cut = Utf8Cut(bytes.data(), want);
      ASSERT_LE(cut, want);
      ASSERT_GE(cut + 3, want);
      ASSERT_EQ(Icu(bytes.substr(0, cut)).units + Icu(bytes.substr(cut)).units, whole)
          << ToHex(bytes) << " cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace lg
