// The code-page conversions and the platform calls under them, on real ICU tables.
#include "text/codepages.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>

#include <string>
#include <thread>
#include <vector>

#include "codepages/hex.h"
#include "platform/codepage.h"

namespace lg {
namespace {

using test::FromHex;
using test::ToHex;

ByteBuffer Bytes(std::string_view hex) {
  return ByteBuffer(FromHex(hex));
}
Text Gbk(std::string_view hex) {
  return Text(FromHex(hex));
}

// --- The routines' own values ----------------------------------------------------------------

TEST(CodePages, Utf8BytesToGbkConvertsStopsAtNulAndTakesEmpty) {
  // 下载
  EXPECT_EQ(ToHex(Utf8BytesToGbk(Bytes("E4 B8 8B E8 BD BD")).bytes()), "CF C2 D4 D8");
  EXPECT_EQ(Utf8BytesToGbk(ByteBuffer()), Text());
  EXPECT_EQ(Utf8BytesToGbk(ByteBuffer(std::string("AB\0CD", 5))), Text("AB"));
  EXPECT_EQ(ToHex(Utf8BytesToUtf16(Bytes("41 E4 B8 AD")).bytes()), "41 00 2D 4E");
}

TEST(CodePages, Utf16BytesToGbkTakesWholeUnitsUpToTheFirstNulUnit) {
  EXPECT_EQ(Utf16BytesToGbk(Bytes("41 00 42 00 43")), Text("AB"));  // the odd byte is no unit
  EXPECT_EQ(Utf16BytesToGbk(Bytes("41 00 00 00 42 00")), Text("A"));
  EXPECT_EQ(Utf16BytesToGbk(Bytes("41")), Text());
  EXPECT_EQ(Utf16BytesToGbk(ByteBuffer()), Text());
}

TEST(CodePages, Utf16BytesToGbkComposesBaseAndMark) {
  // e + U+0301 is é (A8 A6) and a + U+030C is ǎ (A8 A3) only once composed.
  EXPECT_EQ(ToHex(Utf16BytesToGbk(Bytes("65 00 01 03 61 00 0C 03")).bytes()), "A8 A6 A8 A3");
  // A mark with nothing to join keeps its own place (GBK has no form for it).
  EXPECT_EQ(Utf16BytesToGbk(Bytes("01 03 41 00")), Text("?A"));
  // Composition alone: the compatibility ideograph U+F92C keeps its own GBK code, where a full
  // NFC would have turned it into U+90DE first.
  EXPECT_EQ(ToHex(Utf16BytesToGbk(Bytes("2C F9")).bytes()), "FD 9C");
  EXPECT_EQ(ToHex(Utf16BytesToGbk(Bytes("DE 90")).bytes()), "E0 4F");
}

TEST(CodePages, Utf8ToGbk) {
  EXPECT_EQ(ToHex(Utf8ToGbk(Gbk("E4 B8 AD E6 96 87")).bytes()), "D6 D0 CE C4");  // 中文
  EXPECT_EQ(Utf8ToGbk(Text()), Text());
  EXPECT_EQ(Utf8ToGbk(Text("plain ascii")), Text("plain ascii"));
}

TEST(CodePages, MultiByteToUtf16EndsInANulUnit) {
  EXPECT_EQ(ToHex(MultiByteToUtf16(Text("A")).bytes()), "41 00 00 00");
  EXPECT_EQ(ToHex(MultiByteToUtf16(Text()).bytes()), "00 00");
  EXPECT_EQ(ToHex(MultiByteToUtf16(Gbk("D6 D0"), 936).bytes()), "2D 4E 00 00");
  EXPECT_EQ(ToHex(MultiByteToUtf16(Gbk("A4 A4"), 950).bytes()), "2D 4E 00 00");
  // A code page the platform does not know: the size query gives 0, so the buffer is empty.
  EXPECT_EQ(MultiByteToUtf16(Text("A"), 12345), ByteBuffer());
}

TEST(CodePages, Utf16ToMultiByte) {
  const ByteBuffer chinese = Bytes("2D 4E 87 65 00 00");  // 中文
  EXPECT_EQ(ToHex(Utf16ToMultiByte(chinese).bytes()), "D6 D0 CE C4");
  EXPECT_EQ(ToHex(Utf16ToMultiByte(chinese, 936).bytes()), "D6 D0 CE C4");
  EXPECT_EQ(ToHex(Utf16ToMultiByte(chinese, 65001).bytes()), "E4 B8 AD E6 96 87");
  EXPECT_EQ(ToHex(Utf16ToMultiByte(chinese, 950).bytes()), "A4 A4 A4 E5");
  // Stops at the first NUL unit.
  EXPECT_EQ(Utf16ToMultiByte(Bytes("41 00 00 00 42 00 00 00")), Text("A"));
  // A code page the platform does not know writes nothing: the prepared spaces remain, twice the
  // GBK size of "AB" and its NUL.
  EXPECT_EQ(Utf16ToMultiByte(Bytes("41 00 42 00 00 00"), 12345), Text("      "));
  // The size is taken in GBK and doubled. Thai has no GBK form ("?", one byte each), so three
  // Thai letters get 8 bytes where UTF-8 needs 10: two whole letters fit, two spaces remain.
  EXPECT_EQ(ToHex(Utf16ToMultiByte(Bytes("01 0E 02 0E 04 0E 00 00"), 65001).bytes()),
            "E0 B8 81 E0 B8 82 20 20");
}

TEST(CodePages, Utf16ToMultiByteNeverReadsPastTheBuffer) {
  // A buffer without a NUL unit ends where its bytes end.
  EXPECT_EQ(Utf16ToMultiByte(Bytes("41 00 42 00")), Text("AB"));
  EXPECT_EQ(Utf16ToMultiByte(Bytes("41 00 42")), Text("A"));
  EXPECT_EQ(Utf16ToMultiByte(Bytes("41")), Text());
  EXPECT_EQ(Utf16ToMultiByte(ByteBuffer()), Text());
}

TEST(CodePages, Big5) {
  // 中華
  EXPECT_EQ(ToHex(Big5ToGbk(Gbk("A4 A4 B5 D8")).bytes()), "D6 D0 C8 41");
  EXPECT_EQ(ToHex(Big5ToSimplifiedGbk(Gbk("A4 A4 B5 D8")).bytes()), "D6 D0 BB AA");
  EXPECT_EQ(Big5ToGbk(Text()), Text());
  EXPECT_EQ(Big5ToSimplifiedGbk(Text()), Text());

  struct Word {
    const char* what;
    const char* big5;
    const char* gbk;         // the same characters in GBK
    const char* simplified;  // their simplified forms in GBK
  };
  const Word words[] = {
      {"中華民國", "A4 A4 B5 D8 A5 C1 B0 EA", "D6 D0 C8 41 C3 F1 87 F8", "D6 D0 BB AA C3 F1 B9 FA"},
      {"臺灣", "BB 4F C6 57", "C5 5F 9E B3", "CC A8 CD E5"},
      {"電腦軟體", "B9 71 B8 A3 B3 6E C5 E9", "EB 8A C4 58 DC 9B F3 77", "B5 E7 C4 D4 C8 ED CC E5"},
      {"下載檔案", "A4 55 B8 FC C0 C9 AE D7", "CF C2 DD 64 99 6E B0 B8", "CF C2 D4 D8 B5 B5 B0 B8"},
      {"資訊網絡", "B8 EA B0 54 BA F4 B5 B8", "D9 59 D3 8D BE 57 BD 6A", "D7 CA D1 B6 CD F8 C2 E7"},
      {"繁體中文 + ASCII", "C1 63 C5 E9 A4 A4 A4 E5 20 2B 20 41",
       "B7 B1 F3 77 D6 D0 CE C4 20 2B 20 41", "B7 B1 CC E5 D6 D0 CE C4 20 2B 20 41"},
  };
  for (const Word& word : words) {
    SCOPED_TRACE(word.what);
    EXPECT_EQ(ToHex(Big5ToGbk(Gbk(word.big5)).bytes()), word.gbk);
    EXPECT_EQ(ToHex(TraditionalToSimplified(Gbk(word.gbk)).bytes()), word.simplified);
    EXPECT_EQ(ToHex(Big5ToSimplifiedGbk(Gbk(word.big5)).bytes()), word.simplified);
  }
}

TEST(CodePages, Big5ToGbkEndsAtACharacterWithoutAGbkForm) {
  // ‧ (Big5 A1 45, U+2027) has no GBK form. The empty text is the default character, which the
  // platform writes as a zero byte, so the text ends there.
  EXPECT_EQ(Big5ToGbk(Gbk("41 A1 45 42")), Text("A"));
}

TEST(CodePages, TraditionalToSimplified) {
  EXPECT_EQ(TraditionalToSimplified(Text()), Text());
  EXPECT_EQ(TraditionalToSimplified(Text("ABC 123")), Text("ABC 123"));
  // 乾燥 becomes 干燥; 後來 becomes 后来; simplified text stays as it is.
  EXPECT_EQ(ToHex(TraditionalToSimplified(Gbk("C7 AC D4 EF")).bytes()), "B8 C9 D4 EF");
  EXPECT_EQ(ToHex(TraditionalToSimplified(Gbk("E1 E1 81 ED")).bytes()), "BA F3 C0 B4");
  EXPECT_EQ(ToHex(TraditionalToSimplified(Gbk("CF C2 D4 D8")).bytes()), "CF C2 D4 D8");
  // A lone lead byte at the end maps to "?": one byte for one.
  EXPECT_EQ(ToHex(TraditionalToSimplified(Gbk("C7 AC 81")).bytes()), "B8 C9 3F");
}

TEST(CodePages, GbkToUtf16) {
  EXPECT_EQ(ToHex(GbkToUtf16(Text("AB")).bytes()), "41 00 42 00 00 00");
  EXPECT_EQ(ToHex(GbkToUtf16(Text("AB"), true).bytes()), "41 00 42 00");
  EXPECT_EQ(GbkToUtf16(Text()), ByteBuffer());
  EXPECT_EQ(GbkToUtf16(Text(), true), ByteBuffer());
  EXPECT_EQ(ToHex(GbkToUtf16(Gbk("D6 D0 80")).bytes()), "2D 4E AC 20 00 00");  // 中€
}

TEST(CodePages, RepeatZeroByteAndRepeatSpace) {
  EXPECT_EQ(ToHex(RepeatZeroByte(3).bytes()), "00 00 00");
  EXPECT_EQ(RepeatZeroByte(0), ByteBuffer());
  EXPECT_EQ(RepeatZeroByte(-1), ByteBuffer());
  EXPECT_EQ(RepeatSpace(3), Text("   "));
  EXPECT_EQ(RepeatSpace(0), Text());
  EXPECT_EQ(RepeatSpace(-2), Text());
}

TEST(CodePages, WindowEdgePair) {
  EXPECT_EQ(GbkToUnicode(Gbk("D6 D0 CE C4 41")), u"中文A");
  EXPECT_EQ(GbkToUnicode(Text()), u"");
  EXPECT_EQ(ToHex(UnicodeToGbk(u"中文A").bytes()), "D6 D0 CE C4 41");
  EXPECT_EQ(UnicodeToGbk(u""), Text());
  EXPECT_EQ(UnicodeToGbk(std::u16string_view(u"A\0B", 3)), Text("A"));
  EXPECT_EQ(UnicodeToGbk(u"\u0E01x"), Text("?x"));  // no GBK form
}

// --- Bad input -------------------------------------------------------------------------------

TEST(CodePagesBadInput, InvalidUtf8BecomesQuestionMarks) {
  // Every maximal ill-formed part becomes U+FFFD, which has no GBK form and so becomes "?".
  struct Case {
    const char* what;
    const char* utf8;
    const char* gbk;
  };
  const Case cases[] = {
      {"overlong slash, two bytes", "C0 AF", "3F 3F"},
      {"overlong slash, three bytes", "E0 80 AF", "3F 3F 3F"},
      {"overlong NUL", "C0 80 41", "3F 3F 41"},
      {"high surrogate", "ED A0 80", "3F 3F 3F"},
      {"low surrogate then ASCII", "ED B0 80 41", "3F 3F 3F 41"},
      {"truncated at the end", "41 E4 B8", "41 3F"},
      {"truncated before ASCII", "E4 B8 41", "3F 41"},
      {"stray continuation bytes", "80 41 BF", "3F 41 3F"},
      {"beyond U+10FFFF", "F4 90 80 80", "3F 3F 3F 3F"},
      {"five-byte form", "F8 88 80 80 80", "3F 3F 3F 3F 3F"},
      {"bytes never in UTF-8", "FE FF", "3F 3F"},
      {"valid around invalid", "E4 B8 AD FF E6 96 87", "D6 D0 3F CE C4"},
      {"emoji: no GBK form", "F0 9F 98 80 41", "3F 41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToHex(Utf8BytesToGbk(Bytes(c.utf8)).bytes()), c.gbk);
    EXPECT_EQ(ToHex(Utf8ToGbk(Gbk(c.utf8)).bytes()), c.gbk);
  }
}

TEST(CodePagesBadInput, InvalidGbkBecomesReplacementCharacters) {
  struct Case {
    const char* what;
    const char* gbk;
    const char16_t* units;
  };
  const Case cases[] = {
      {"lone lead byte", "81", u"\uFFFD"},
      {"lead byte at the end", "41 81", u"A\uFFFD"},
      {"digit is no trail byte", "81 30", u"\uFFFD0"},
      {"DEL is no trail byte", "81 7F", u"\uFFFD\u007F"},
      {"0xFF is no trail byte", "81 FF", u"\uFFFD\uF8F5"},
      {"0x80 alone is the euro sign", "80", u"\u20AC"},
      {"0xFF alone is private use", "FF", u"\uF8F5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToHex(GbkToUnicode(Gbk(c.gbk))), ToHex(std::u16string_view(c.units)));
    const std::u16string withNul = std::u16string(c.units) + u'\0';
    std::string expected;
    for (char16_t u : withNul) {
      expected.push_back(static_cast<char>(u & 0xFF));
      expected.push_back(static_cast<char>(u >> 8));
    }
    EXPECT_EQ(ToHex(GbkToUtf16(Gbk(c.gbk)).bytes()), ToHex(expected));
    EXPECT_EQ(ToHex(MultiByteToUtf16(Gbk(c.gbk), 936).bytes()), ToHex(expected));
  }
}

TEST(CodePagesBadInput, InvalidBig5EndsTheText) {
  // A byte that is no Big5 becomes U+FFFD, which has no GBK form: like any such character it
  // becomes the empty default character, a zero byte, and the text ends there.
  EXPECT_EQ(Big5ToGbk(Gbk("41 A4")), Text("A"));        // lead byte at the end
  EXPECT_EQ(Big5ToGbk(Gbk("41 A4 30 41")), Text("A"));  // no trail byte
  EXPECT_EQ(Big5ToSimplifiedGbk(Gbk("A4")), Text());
  EXPECT_EQ(ToHex(MultiByteToUtf16(Gbk("41 A4 30"), 950).bytes()), "41 00 FD FF 30 00 00 00");
}

TEST(CodePagesBadInput, UnpairedSurrogatesBecomeQuestionMarks) {
  EXPECT_EQ(Utf16BytesToGbk(Bytes("00 D8 41 00")), Text("?A"));
  EXPECT_EQ(Utf16BytesToGbk(Bytes("41 00 00 DC")), Text("A?"));
  EXPECT_EQ(Utf16BytesToGbk(Bytes("3D D8 00 DE")), Text("?"));  // a valid pair without GBK form
  EXPECT_EQ(Utf16ToMultiByte(Bytes("00 D8 41 00 00 00")), Text("?A"));
  // In UTF-8 an unpaired surrogate is written as U+FFFD.
  EXPECT_EQ(ToHex(Utf16ToMultiByte(Bytes("00 D8 00 00"), 65001).bytes()), "EF BF BD");
}

// --- The platform calls ----------------------------------------------------------------------

TEST(CodePagePlatform, SizeQueryThenFill) {
  const char* text =
      "\xE4\xB8\xAD"
      "A";  // 中A
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 4, nullptr, 0), 2);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 3);  // with the NUL
  char16_t wide[3] = {u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 3), 3);
  EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"中A\0", 3));

  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"中A", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"中A", 2, nullptr, 0, nullptr, nullptr), 3);
  char narrow[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"中A", -1, narrow, 4, nullptr, nullptr), 4);
  EXPECT_EQ(ToHex(std::string_view(narrow, 4)), "D6 D0 41 00");
}

TEST(CodePagePlatform, RefusedCallsGiveZeroAndWriteNothing) {
  char16_t wide[4] = {u'x', u'x', u'x', u'x'};
  char narrow[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "A", 0, nullptr, 0), 0);      // empty input
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "A", -2, nullptr, 0), 0);     // bad length
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, nullptr, 0), 0);  // no input
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "A", 1, wide, 4), 0);            // unknown page
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 8, "A", 1, wide, 4), 0);         // unknown flags
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "A", 1, nullptr, 4), 0);      // no output
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "A", 1, wide, -1), 0);        // bad capacity
  EXPECT_EQ(std::u16string(wide, 4), u"xxxx");
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"A", 0, narrow, 4, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"A", 1, narrow, 4, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0x400, u"A", 1, narrow, 4, nullptr, nullptr), 0);
  // UTF-8 takes no default character, no used-default flag and no composition, as on Windows.
  bool used = false;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"A", 1, narrow, 4, "?", nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"A", 1, narrow, 4, nullptr, &used), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_COMPOSITECHECK, u"A", 1, narrow, 4, nullptr, nullptr),
            0);
  EXPECT_EQ(std::string(narrow, 4), "xxxx");
}

TEST(CodePagePlatform, SmallOutputGetsWholeCharactersAndZero) {
  char16_t wide[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ABC", 3, wide, 2), 0);
  EXPECT_EQ(std::u16string(wide, 4), u"ABxx");
  // U+1F600 takes two units: one unit of room writes nothing rather than half of it.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide, 1), 0);
  EXPECT_EQ(wide[0], u'A');

  char narrow[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"中文", 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(ToHex(std::string_view(narrow, 4)), "D6 D0 78 78");
  // The same after a size query, which may have kept the conversion.
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"文中", 2, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"文中", 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(ToHex(std::string_view(narrow, 4)), "CE C4 78 78");
}

TEST(CodePagePlatform, DefaultCharacter) {
  bool used = true;
  char narrow[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"A\u0E01B", 3, narrow, 8, nullptr, &used), 3);
  EXPECT_EQ(std::string(narrow, 3), "A?B");
  EXPECT_TRUE(used);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"A\u0E01B", 3, narrow, 8, "*", &used), 3);
  EXPECT_EQ(std::string(narrow, 3), "A*B");
  EXPECT_TRUE(used);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"AB", 2, narrow, 8, "*", &used), 2);
  EXPECT_FALSE(used);
  // A two-byte default character (○, A1 F0) and the empty one (a zero byte).
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"A\u0E01", 2, narrow, 8, "\xA1\xF0", nullptr), 3);
  EXPECT_EQ(ToHex(std::string_view(narrow, 3)), "41 A1 F0");
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"A\u0E01B", 3, narrow, 8, "", nullptr), 3);
  EXPECT_EQ(ToHex(std::string_view(narrow, 3)), "41 00 42");
}

TEST(CodePagePlatform, FillServedFromASizeQueryMatchesTheInputItIsGiven) {
  // A filling call answers for the bytes it is given, whatever a size query before it was asked,
  // even at the same address and length.
  char text[] = "AB";
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 2, nullptr, 0), 2);
  text[0] = 'C';
  char16_t wide[2] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 2, wide, 2), 2);
  EXPECT_EQ(std::u16string(wide, 2), u"CB");

  char16_t units[] = u"AB";
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, units, 2, nullptr, 0, nullptr, nullptr), 2);
  units[1] = u'D';
  char narrow[2] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, units, 2, narrow, 2, "*", nullptr), 2);
  EXPECT_EQ(std::string(narrow, 2), "AD");
  // Another code page or another default character is another conversion.
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"\u0E01", 1, nullptr, 0, nullptr, nullptr), 1);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"\u0E01", 1, narrow, 1, "*", nullptr), 1);
  EXPECT_EQ(narrow[0], '*');
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "\xA4\xA4", 2, nullptr, 0), 1);
  EXPECT_EQ(MultiByteToWideChar(CP_BIG5, 0, "\xA4\xA4", 2, wide, 1), 1);
  EXPECT_EQ(wide[0], u'中');
}

TEST(CodePagePlatform, LCMapStringA) {
  const char* traditional = "\xC7\xAC\xD4\xEF";  // 乾燥
  EXPECT_EQ(LCMapStringA(LOCALE_ZH_CN, LCMAP_SIMPLIFIED_CHINESE, traditional, 4, nullptr, 0), 4);
  EXPECT_EQ(LCMapStringA(LOCALE_ZH_CN, LCMAP_SIMPLIFIED_CHINESE, traditional, -1, nullptr, 0), 5);
  char out[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(LCMapStringA(LOCALE_ZH_CN, LCMAP_SIMPLIFIED_CHINESE, traditional, -1, out, 6), 5);
  EXPECT_EQ(ToHex(std::string_view(out, 6)), "B8 C9 D4 EF 00 78");
  // Too little room: whole characters, and 0.
  char small[3] = {'x', 'x', 'x'};
  EXPECT_EQ(LCMapStringA(LOCALE_ZH_CN, LCMAP_SIMPLIFIED_CHINESE, traditional, 4, small, 3), 0);
  EXPECT_EQ(ToHex(std::string_view(small, 3)), "B8 C9 78");
  // Any other mapping is refused and writes nothing.
  EXPECT_EQ(LCMapStringA(LOCALE_ZH_CN, 0x00000100, traditional, 4, out, 6), 0);
  EXPECT_EQ(LCMapStringA(LOCALE_ZH_CN, LCMAP_SIMPLIFIED_CHINESE, traditional, 0, out, 6), 0);
}

TEST(CodePagePlatform, GbkAgreesWithIcuOnEveryBmpUnit) {
  // Every unit from U+0001 to U+FFFF in one text, surrogates included (alone and in pairs), with
  // and without a default character, against one plain ICU conversion.
  std::u16string all;
  for (char32_t c = 1; c < 0x10000; ++c) all.push_back(static_cast<char16_t>(c));
  const int length = static_cast<int>(all.size());
  for (const char* defaultChar : {static_cast<const char*>(nullptr), "*"}) {
    SCOPED_TRACE(defaultChar ? defaultChar : "no default character");
    UErrorCode status = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("windows-936-2000", &status);
    if (defaultChar) ucnv_setSubstChars(icu, defaultChar, 1, &status);
    std::string expected(4 * all.size(), '\0');
    expected.resize(static_cast<std::size_t>(ucnv_fromUChars(
        icu, expected.data(), static_cast<int32_t>(expected.size()), all.data(), length, &status)));
    ucnv_close(icu);
    ASSERT_TRUE(U_SUCCESS(status));

    bool used = false;
    const int m =
        WideCharToMultiByte(CP_GBK, 0, all.data(), length, nullptr, 0, defaultChar, &used);
    std::string ours(static_cast<std::size_t>(m), '\0');
    EXPECT_EQ(
        WideCharToMultiByte(CP_GBK, 0, all.data(), length, ours.data(), m, defaultChar, &used), m);
    EXPECT_TRUE(used);
    EXPECT_EQ(ours.size(), expected.size());
    EXPECT_TRUE(ours == expected);
  }
}

TEST(CodePagePlatform, CompositeCheckComposesEveryPrimaryComposite) {
  // For every character that is a base and one mark (or a Hangul syllable of two parts), the
  // two parts convert as the character does, also among ideographs.
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  ASSERT_TRUE(U_SUCCESS(status));
  int composites = 0;
  for (UChar32 c = 0; c < 0x10000; ++c) {
    UChar parts[4];
    const int32_t n = unorm2_getRawDecomposition(nfc, c, parts, 4, &status);
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      continue;
    }
    if (n != 2 || unorm2_composePair(nfc, parts[0], parts[1]) != c) continue;
    ++composites;
    const std::u16string apart = std::u16string(u"\u4E2D") + parts[0] + parts[1] + u"\u6587";
    const std::u16string together =
        std::u16string(u"\u4E2D") + static_cast<char16_t>(c) + u"\u6587";
    char a[16] = {}, b[16] = {};
    const int la = WideCharToMultiByte(CP_GBK, WC_COMPOSITECHECK, apart.data(),
                                       static_cast<int>(apart.size()), a, 16, nullptr, nullptr);
    const int lb = WideCharToMultiByte(CP_GBK, 0, together.data(),
                                       static_cast<int>(together.size()), b, 16, nullptr, nullptr);
    ASSERT_EQ(std::string(a, la), std::string(b, lb)) << std::hex << c;
  }
  EXPECT_GT(composites, 11172 + 800);  // the Hangul syllables and the Latin, Greek, … letters
}

// --- Threads ---------------------------------------------------------------------------------

TEST(CodePagesThreads, ConversionsRunOnManyThreadsAtOnce) {
  const ByteBuffer utf8 = Bytes("E4 B8 8B E8 BD BD 41");
  const Text big5 = Gbk("A4 A4 B5 D8 A5 C1 B0 EA");
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (ToHex(Utf8BytesToGbk(utf8).bytes()) != "CF C2 D4 D8 41") ++failures[t];
        if (ToHex(Big5ToSimplifiedGbk(big5).bytes()) != "D6 D0 BB AA C3 F1 B9 FA") ++failures[t];
        if (GbkToUnicode(Text("x")) != u"x") ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace lg
