// Every two-byte GBK code through our conversions and through glibc's iconv: both must agree,
// except on the codes listed below, where the Windows table (which ours follows) and glibc differ.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "codepages/hex.h"
#include "text/codepages.h"

namespace lg {
namespace {

using test::ToHex;

// Codes that glibc refuses and the Windows table maps to private-use characters (U+E000 on),
// which convert back to the same code.
struct KnownDifference {
  // Each row covers the codes whose lead byte lies in firstLead..lastLead and whose trail byte
  // lies in firstTrail..lastTrail, both ranges inclusive; what is printed when the row fails or is
  // never met.
  unsigned firstLead, lastLead, firstTrail, lastTrail;
  const char* what;
};
const KnownDifference kKnownDifferences[] = {
    {0xAA, 0xAF, 0xA1, 0xFE, "user-defined area 1"},
    {0xF8, 0xFE, 0xA1, 0xFE, "user-defined area 2"},
    {0xA1, 0xA7, 0x40, 0xA0, "user-defined area 3"},
    {0xA2, 0xA2, 0xAB, 0xB0, "unassigned in the symbol rows"},
    {0xA2, 0xA2, 0xE3, 0xE4, "unassigned in the symbol rows"},
    {0xA2, 0xA2, 0xEF, 0xF0, "unassigned in the symbol rows"},
    {0xA2, 0xA2, 0xFD, 0xFE, "unassigned in the symbol rows"},
    {0xA4, 0xA4, 0xF4, 0xFE, "unassigned in the symbol rows"},
    {0xA5, 0xA5, 0xF7, 0xFE, "unassigned in the symbol rows"},
    {0xA6, 0xA6, 0xB9, 0xC0, "unassigned in the symbol rows"},
    {0xA6, 0xA6, 0xD9, 0xDF, "unassigned in the symbol rows"},
    {0xA6, 0xA6, 0xEC, 0xED, "unassigned in the symbol rows"},
    {0xA6, 0xA6, 0xF3, 0xF3, "unassigned in the symbol rows"},
    {0xA6, 0xA6, 0xF6, 0xFE, "unassigned in the symbol rows"},
    {0xA7, 0xA7, 0xC2, 0xD0, "unassigned in the symbol rows"},
    {0xA7, 0xA7, 0xF2, 0xFE, "unassigned in the symbol rows"},
    {0xA8, 0xA8, 0x96, 0xA0, "unassigned in the symbol rows"},
    {0xA8, 0xA8, 0xBC, 0xBC, "unassigned in the symbol rows"},
    {0xA8, 0xA8, 0xBF, 0xBF, "unassigned in the symbol rows"},
    {0xA8, 0xA8, 0xC1, 0xC4, "unassigned in the symbol rows"},
    {0xA8, 0xA8, 0xEA, 0xFE, "unassigned in the symbol rows"},
    {0xA9, 0xA9, 0x58, 0x58, "unassigned in the symbol rows"},
    {0xA9, 0xA9, 0x5B, 0x5B, "unassigned in the symbol rows"},
    {0xA9, 0xA9, 0x5D, 0x5F, "unassigned in the symbol rows"},
    {0xA9, 0xA9, 0x89, 0x95, "unassigned in the symbol rows"},
    {0xA9, 0xA9, 0x97, 0xA3, "unassigned in the symbol rows"},
    {0xA9, 0xA9, 0xF0, 0xFE, "unassigned in the symbol rows"},
    {0xD7, 0xD7, 0xFA, 0xFE, "unassigned end of hanzi row D7"},
    {0xFE, 0xFE, 0x50, 0xA0, "last GBK row, filled only by later standards"},
};

// Scans the rows in order and returns the first that covers the code, or nullptr when none does. A
// row whose codes all fall inside an earlier row would never be returned, and the never-met check
// below would fail on it.
const KnownDifference* FindKnownDifference(unsigned lead, unsigned trail) {
  for (const KnownDifference& d : kKnownDifferences) {
    if (lead >= d.firstLead && lead <= d.lastLead && trail >= d.firstTrail &&
        trail <= d.lastTrail) {
      return &d;
    }
  }
  return nullptr;
}

// iconv of the whole input, or nothing when iconv refuses any of it.
class Iconv {
 public:
  // iconv_open takes the target before the source, hence the swapped order. On failure it returns
  // (iconv_t)-1, which ok() tests.
  Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    // Only a descriptor that opened is closed.
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The call with null buffers resets any shift state left from the previous input. The output
  // room of four bytes per input byte plus eight is ample for a one- or two-byte code. Any error,
  // including running out of room or a cut-short sequence, gives nullopt.
  std::optional<std::string> operator()(const std::string& input) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(input.size() * 4 + 8, '\0');
    // iconv takes a non-const pointer but only reads the input.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* target = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd_, &in, &inLeft, &target, &outLeft) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    // What remains of outLeft is unused, so the difference is the count of bytes written.
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

// Pairs bytes little-endian into units, so bytes 2D 4E give U+4E2D; a last odd byte is dropped.
std::u16string UnitsOf(const std::string& utf16le) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                          static_cast<unsigned char>(utf16le[i + 1]) << 8));
  }
  return units;
}

class GbkCrossCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(GbkCrossCheck, EveryTwoByteCodeAgreesWithIconvOrIsAKnownDifference) {
  Iconv toUtf8(GetParam(), "UTF-8");
  Iconv toUtf16(GetParam(), "UTF-16LE");
  ASSERT_TRUE(toUtf8.ok() && toUtf16.ok()) << GetParam();

  // One counter per table row, indexed like kKnownDifferences.
  std::vector<int> hits(std::size(kKnownDifferences), 0);
  int agreed = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      // 0x7F is not a GBK trail byte, so each lead has 190 trails: 0x40 to 0xFE less one.
      if (trail == 0x7F) continue;
      const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
      const Text gbk(code);
      SCOPED_TRACE(ToHex(code));
      const std::u16string ours = GbkToUnicode(gbk);
      const KnownDifference* known = FindKnownDifference(lead, trail);
      const std::optional<std::string> utf8 = toUtf8(code);

      if (known) {
        // Pointer subtraction gives the row's index.
        ++hits[known - kKnownDifferences];
        // Once iconv maps a listed code, its row no longer describes a difference.
        EXPECT_FALSE(utf8) << known->what << ": iconv now maps it";
        // A listed code must decode to one private-use unit and encode back to the same two bytes.
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_TRUE(ours[0] >= 0xE000 && ours[0] <= 0xF8FF) << ToHex(ours);
        EXPECT_EQ(UnicodeToGbk(ours), gbk);
        continue;
      }
      // ASSERT ends the whole test at the first unlisted code that iconv refuses.
      ASSERT_TRUE(utf8) << "iconv refuses a code that no known difference lists";
      const std::optional<std::string> utf16 = toUtf16(code);
      ASSERT_TRUE(utf16);
      // GBK to Unicode.
      EXPECT_EQ(ToHex(ours), ToHex(UnitsOf(*utf16)));
      EXPECT_EQ(ToHex(GbkToUtf16(gbk, true).bytes()), ToHex(*utf16));
      // And back, through every routine that takes UTF-8 or UTF-16 to GBK.
      EXPECT_EQ(Utf8BytesToGbk(ByteBuffer(*utf8)), gbk);
      EXPECT_EQ(Utf8ToGbk(Text(*utf8)), gbk);
      EXPECT_EQ(Utf16BytesToGbk(ByteBuffer(*utf16)), gbk);
      EXPECT_EQ(UnicodeToGbk(UnitsOf(*utf16)), gbk);
      ++agreed;
    }
  }
  // A row that no code reached would be dead, so each must be met at least once.
  for (std::size_t i = 0; i < hits.size(); ++i) {
    EXPECT_GT(hits[i], 0) << "row " << i << " (" << kKnownDifferences[i].what << ") never met";
  }
  // 126 leads times 190 trails, less the listed differences.
  EXPECT_EQ(agreed, 21791);
}

// GBK bytes above ASCII other than lead bytes: 0x80 must agree with iconv, and 0xFF is the one
// single-byte difference.
TEST_P(GbkCrossCheck, SingleBytesAboveAscii) {
  Iconv toUtf8(GetParam(), "UTF-8");
  ASSERT_TRUE(toUtf8.ok());
  // 0x80 is the euro sign in both.
  EXPECT_EQ(toUtf8("\x80"), std::optional<std::string>("\xE2\x82\xAC"));
  EXPECT_EQ(GbkToUnicode(Text("\x80")), u"\u20AC");
  EXPECT_EQ(Utf8BytesToGbk(ByteBuffer("\xE2\x82\xAC")), Text("\x80"));
  // Known difference: 0xFF is private use in the Windows table; glibc refuses it.
  EXPECT_EQ(toUtf8("\xFF"), std::nullopt);
  EXPECT_EQ(GbkToUnicode(Text("\xFF")), u"\uF8F5");
}

// The same checks run with iconv's source encoding named GBK and then CP936.
INSTANTIATE_TEST_SUITE_P(Glibc, GbkCrossCheck, ::testing::Values("GBK", "CP936"));

}  // namespace
}  // namespace lg
