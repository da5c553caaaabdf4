// The UTF-8 and GBK conversions against a plain two-step reference (ICU's UTF-8 converter to
// UTF-16, then its GBK converter), on random inputs from fixed seeds: valid and invalid UTF-8,
// surrogates written in UTF-8, characters GBK lacks, NUL bytes, four-byte characters, marks that
// compose, odd sizes, and lengths that cross the places where a long input is cut into pieces.
// The platform calls are also checked on what they leave outside the room they are given.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codepages/hex.h"
#include "platform/codepage.h"
#include "text/codepages.h"

namespace lg {
namespace {

using test::ToHex;

// --- The reference ---------------------------------------------------------------------------

std::u16string ReferenceUnits(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("UTF-8", &status);
  std::u16string units(utf8.size() + 1, u'\0');
  const int32_t n = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()),
                                  utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  ucnv_close(converter);
  EXPECT_TRUE(U_SUCCESS(status));
  units.resize(U_SUCCESS(status) ? static_cast<std::size_t>(n) : 0);
  return units;
}

// The GBK bytes of units, composed first when asked, and for each byte the index of its unit.
struct Encoded {
  std::string bytes;
  std::vector<int32_t> offsets;
};

Encoded ReferenceGbk(std::u16string units, bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  if (compose && !units.empty()) {
    // The inputs below hold no character that full normalisation would change other than by
    // composing, so NFC is the composition the platform call does.
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    std::u16string composed(units.size() + 1, u'\0');
    const int32_t n =
        unorm2_normalize(nfc, units.data(), static_cast<int32_t>(units.size()), composed.data(),
                         static_cast<int32_t>(composed.size()), &status);
    composed.resize(static_cast<std::size_t>(n));
    units = composed;
  }
  UConverter* converter = ucnv_open("windows-936-2000", &status);
  Encoded out;
  out.bytes.assign(4 * units.size() + 4, '\0');
  out.offsets.assign(out.bytes.size(), -1);
  char* target = out.bytes.data();
  const UChar* source = units.data();
  ucnv_fromUnicode(converter, &target, target + out.bytes.size(), &source, source + units.size(),
                   out.offsets.data(), true, &status);
  ucnv_close(converter);
  EXPECT_TRUE(U_SUCCESS(status));
  out.bytes.resize(static_cast<std::size_t>(target - out.bytes.data()));
  out.offsets.resize(out.bytes.size());
  return out;
}

// --- Inputs ----------------------------------------------------------------------------------

// Pieces of UTF-8, good and bad, that the random inputs are strung from.
const char* const kPieces[] = {
    "a",
    "Z",
    "<p>",
    " ",
    "\n",
    "",              // the empty piece stands for a NUL byte
    "\xC3\xA9",      // é
    "\xCE\xB1",      // α (GBK has it)
    "\xE2\x82\xAC",  // € (one GBK byte)
    "\xE4\xB8\xAD",
    "\xE6\x96\x87",
    "\xE9\xBE\xA5",  // 中 文 龥
    "\xE3\x80\x81",
    "\xEF\xBC\x8C",
    "\xEF\xBF\xA5",  // 、 ， ￥
    "\xEA\xB0\x80",  // 가: no GBK form
    "\xE0\xB8\x81",  // ก: no GBK form
    "\xED\x9F\xBF",  // U+D7FF, the last before ED A0
    "\xEE\x80\x80",  // U+E000, private use
    "\xEF\xBF\xBD",  // U+FFFD itself
    "\xF0\x9F\x98\x80",
    "\xF4\x8F\xBF\xBF",  // U+1F600, U+10FFFF
    "\xF0\xA0\x80\x80",  // U+20000
    "\xCC\x81",
    "\xCC\x88",
    "\xCC\x8C",  // marks that compose
    "\xE1\x84\x80",
    "\xE1\x85\xA1",  // Hangul parts that compose
    "\x80",
    "\xBF",
    "\xC0",
    "\xC1",
    "\xF5",
    "\xFF",  // never valid alone
    "\xC0\xAF",
    "\xE0\x80\xAF",
    "\xE0\x9F\xBF",  // overlong forms
    "\xED\xA0\x80",
    "\xED\xBF\xBF",  // surrogates written in UTF-8
    "\xF4\x90\x80\x80",
    "\xF0\x8F\xBF\xBF",  // beyond U+10FFFF, overlong
    "\xE4\xB8",
    "\xF0\x9F\x98",
    "\xF0\x9F",
    "\xC3",                  // cut short
    "\xF8\x88\x80\x80\x80",  // five-byte form
};

std::string Piece(std::size_t index) {
  if (index == 5) return std::string("\0", 1);
  return kPieces[index];
}

// A random input of about length bytes. Some inputs are mostly one piece, so that long runs
// (of ideographs, stray continuation bytes, ASCII) cross the places where inputs are cut.
std::string RandomUtf8(std::mt19937& random, std::size_t length, bool withNul) {
  const std::size_t count = std::size(kPieces);
  std::uniform_int_distribution<std::size_t> pick(0, count - 1);
  const bool runs = random() % 3 == 0;
  const std::size_t favourite = pick(random);
  std::string out;
  while (out.size() < length) {
    std::size_t index = runs && random() % 8 != 0 ? favourite : pick(random);
    if (index == 5 && !withNul) index = 0;
    out += Piece(index);
  }
  out.resize(length);  // may cut the last piece
  return out;
}

// Lengths spread over small sizes and over the neighbourhood of powers of two, where a long
// input is cut into pieces.
std::size_t RandomLength(std::mt19937& random) {
  switch (random() % 3) {
    case 0:
      return random() % 64;
    case 1:
      return random() % 40000;
    default: {
      const std::size_t power = std::size_t{1} << (8 + random() % 8);
      return power + random() % 9 - 4;
    }
  }
}

std::string BytesOf(const std::u16string& units) {
  return std::string(reinterpret_cast<const char*>(units.data()), 2 * units.size());
}

// --- The routines ----------------------------------------------------------------------------

TEST(CodePagesDifferential, Utf8BytesToGbkIsUtf8ToUnitsToGbk) {
  // Characters of four, three and two bytes, a cut-short one and stray continuation bytes, over
  // and over, at every offset across the places where a long input is cut into pieces.
  for (const char* piece :
       {"\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xC3\xA9", "\xF0\x9F\x98", "\x80"}) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      std::string utf8(offset, 'a');
      while (utf8.size() < 3 * 8192 + 8) utf8 += piece;
      SCOPED_TRACE(testing::Message() << ToHex(piece) << " from offset " << offset);
      const std::u16string units = ReferenceUnits(utf8);
      ASSERT_EQ(Utf8BytesToUtf16(ByteBuffer(utf8)).bytes(), BytesOf(units));
      ASSERT_EQ(Utf8BytesToGbk(ByteBuffer(utf8)), Text(ReferenceGbk(units, true).bytes));
    }
  }
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    for (int i = 0; i < 150; ++i) {
      const std::string utf8 = RandomUtf8(random, RandomLength(random), true);
      SCOPED_TRACE(testing::Message()
                   << "seed " << seed << ", input " << i << ", " << utf8.size() << " bytes");
      const std::u16string units = ReferenceUnits(utf8);
      const ByteBuffer wide = Utf8BytesToUtf16(ByteBuffer(utf8));
      ASSERT_EQ(wide.bytes(), BytesOf(units));
      const Encoded gbk = ReferenceGbk(units, true);
      ASSERT_EQ(Utf8BytesToGbk(ByteBuffer(utf8)), Text(gbk.bytes)) << ToHex(utf8.substr(0, 64));
    }
  }
}

TEST(CodePagesDifferential, Utf16BytesToGbkOfAnyUnits) {
  // Units that UTF-8 cannot carry: lone surrogates of either kind, pairs in the wrong order; and
  // the units at the ends of the ranges a count may take whole; and a last odd byte.
  const char16_t kUnits[] = {u'a',      u'\0',     u'\u4E2D', u'\u9FA5', u'\uFF0C', u'\u20AC',
                             u'\u3001', u'\uAC00', u'\u0301', u'\u1100', u'\u1161', u'\uE000',
                             u'\uFFFD', 0xD800,    0xDBFF,    0xDC00,    0xDFFF,    0xD83D,
                             0xDE00,    u'\u00E9', u'e',      u'\u007F', u'\u0080', u'\u4DFF',
                             u'\u4E00', u'\u9FA6', u'\uFF00', u'\uFF01', u'\uFF5E', u'\uFF5F'};
  // A run of each after one ideograph: 48 units, which a count may read in blocks of 8 or 16.
  for (char16_t unit : kUnits) {
    const std::u16string units = u"\u4E2D" + std::u16string(47, unit);
    ASSERT_EQ(Utf16BytesToGbk(ByteBuffer(BytesOf(units))), Text(ReferenceGbk(units, true).bytes))
        << ToHex(units.substr(0, 2));
  }
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::u16string units;
    const std::size_t length = RandomLength(random) / 2;
    const bool runs = random() % 3 == 0;
    const char16_t favourite = kUnits[random() % std::size(kUnits)];
    while (units.size() < length) {
      units.push_back(runs && random() % 8 != 0 ? favourite : kUnits[random() % std::size(kUnits)]);
    }
    std::string bytes = BytesOf(units);
    if (random() % 2 == 0) bytes.push_back('\x41');
    SCOPED_TRACE(testing::Message() << "input " << i << ", " << units.size() << " units");
    ASSERT_EQ(Utf16BytesToGbk(ByteBuffer(bytes)), Text(ReferenceGbk(units, true).bytes));
  }
}

// --- The platform calls ----------------------------------------------------------------------

constexpr char16_t kUntouchedUnit = 0x5A5A;
constexpr char kUntouchedByte = '\x5A';

// The longest prefix of at most capacity units that does not split a surrogate pair.
std::size_t WholeUnits(const std::u16string& units, std::size_t capacity) {
  if (capacity >= units.size()) return units.size();
  if (capacity > 0 && (units[capacity - 1] & 0xFC00) == 0xD800 &&
      (units[capacity] & 0xFC00) == 0xDC00) {
    return capacity - 1;
  }
  return capacity;
}

// The longest prefix of at most capacity bytes that ends between characters.
std::size_t WholeBytes(const Encoded& encoded, std::size_t capacity) {
  if (capacity >= encoded.bytes.size()) return encoded.bytes.size();
  std::size_t end = capacity;
  while (end > 0 && encoded.offsets[end] == encoded.offsets[end - 1]) --end;
  return end;
}

// Where got differs from want, with the bytes around it.
std::string FirstDifference(const char* got, const std::string& want) {
  std::size_t at = 0;
  while (at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 8 ? 0 : at - 8;
  const std::size_t count = std::min<std::size_t>(24, want.size() - from);
  return "at byte " + std::to_string(at) + ": got " + ToHex(std::string_view(got + from, count)) +
         ", want " + ToHex(std::string_view(want.data() + from, count));
}

// Fills an output of the given capacity that sits between guard units, at an odd address when
// asked (a caller may hand over the bytes of any buffer); checks the result and that nothing
// outside what the call should write changed.
void CheckMultiByteToWideChar(const std::string& utf8, const std::u16string& expected,
                              std::size_t capacity, bool oddAddress) {
  SCOPED_TRACE(testing::Message() << "capacity " << capacity << (oddAddress ? ", odd" : ""));
  const std::size_t total = capacity + 8;
  std::string storage(2 * total + 1, kUntouchedByte);
  char* base = storage.data() + (oddAddress ? 1 : 0);
  auto* output = reinterpret_cast<char16_t*>(base + 8);  // four guard units before
  const int result = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         output, static_cast<int>(capacity));
  const std::size_t fits = WholeUnits(expected, capacity);
  EXPECT_EQ(result, fits == expected.size() ? static_cast<int>(expected.size()) : 0);
  std::string want(2 * total, kUntouchedByte);
  std::memcpy(want.data() + 8, expected.data(), 2 * fits);
  ASSERT_TRUE(std::string_view(base, 2 * total) == want) << FirstDifference(base, want);
}

void CheckWideCharToMultiByte(const std::u16string& units, const Encoded& expected,
                              std::uint32_t flags, std::size_t capacity) {
  SCOPED_TRACE(testing::Message() << "capacity " << capacity << ", flags " << flags);
  std::string storage(capacity + 8, kUntouchedByte);
  char* output = storage.data() + 4;
  const int result =
      WideCharToMultiByte(CP_GBK, flags, units.data(), static_cast<int>(units.size()), output,
                          static_cast<int>(capacity), nullptr, nullptr);
  const std::size_t fits = WholeBytes(expected, capacity);
  EXPECT_EQ(result, fits == expected.bytes.size() ? static_cast<int>(fits) : 0);
  std::string want(capacity + 8, kUntouchedByte);
  std::memcpy(want.data() + 4, expected.bytes.data(), fits);
  ASSERT_TRUE(storage == want) << FirstDifference(storage.data(), want);
}

TEST(CodePagesDifferential, PlatformCallsWriteWhatFitsAndNothingElse) {
  std::mt19937 random(11);
  for (int i = 0; i < 120; ++i) {
    const std::string utf8 = RandomUtf8(random, 1 + RandomLength(random), true);
    SCOPED_TRACE(testing::Message() << "input " << i << ", " << utf8.size() << " bytes");
    const std::u16string units = ReferenceUnits(utf8);
    const int length = static_cast<int>(utf8.size());
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0),
              static_cast<int>(units.size()));
    const std::size_t n = units.size();
    const std::size_t less = n > 0 ? random() % n : 0;
    for (std::size_t capacity : {n, n + 3, less}) {
      if (capacity == 0) continue;  // a size query
      CheckMultiByteToWideChar(utf8, units, capacity, false);
      CheckMultiByteToWideChar(utf8, units, capacity, true);
    }
    // Up to and including the first NUL.
    const std::string upToNul = utf8.substr(0, utf8.find('\0')) + std::string("\0", 1);
    const std::u16string unitsToNul = ReferenceUnits(upToNul);
    std::u16string withNul(unitsToNul.size(), kUntouchedUnit);
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0),
              static_cast<int>(unitsToNul.size()));
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, withNul.data(),
                                  static_cast<int>(withNul.size())),
              static_cast<int>(unitsToNul.size()));
    ASSERT_EQ(withNul, unitsToNul);

    for (std::uint32_t flags : {0u, WC_COMPOSITECHECK}) {
      const Encoded gbk = ReferenceGbk(units, flags != 0);
      const int m = WideCharToMultiByte(CP_GBK, flags, units.data(), static_cast<int>(n), nullptr,
                                        0, nullptr, nullptr);
      if (n == 0) continue;
      ASSERT_EQ(m, static_cast<int>(gbk.bytes.size()));
      const std::size_t fewer = random() % gbk.bytes.size();
      for (std::size_t capacity : {gbk.bytes.size(), gbk.bytes.size() + 3, fewer}) {
        if (capacity == 0) continue;
        CheckWideCharToMultiByte(units, gbk, flags, capacity);
      }
    }
  }
}

}  // namespace
}  // namespace lg
