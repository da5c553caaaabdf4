// Text primitives: the edge cases of cutting, searching, replacing, spaces, case and numbers, and a
// cross-check of the fast search against a plain character-by-character scan.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/primitives.h"

namespace lg {
namespace {

using namespace std::string_view_literals;

// Wraps a byte view in a Text; the tables hold string_view rows, which keep their exact byte
// length, so rows with bytes above 0x7F compare as Text.
Text T(std::string_view bytes) {
  return Text(bytes);
}

// --- Cutting -----------------------------------------------------------------------------------

struct CutCase {
  // Printed with a failing row, because every row's result is already computed when the array is
  // built and only the loop below checks them.
  const char* name;
  Text result;
  const char* expected;
};

// Positions are 1-based and counts are clamped to the text: a count above the length keeps all of
// it, and a count of zero or below gives empty text. TextMid(seven, 2, 3) starts at the second
// byte and gives "bcd". A start of 0 or past the end gives empty text.
TEST(TextCutting, ClampsCountsAndPositions) {
  const Text seven("abcdefg");
  const CutCase cases[] = {
      {"left 3", TextLeft(seven, 3), "abc"},
      {"left beyond", TextLeft(seven, 100), "abcdefg"},
      {"left 0", TextLeft(seven, 0), ""},
      {"left negative", TextLeft(seven, -4), ""},
      {"left INT_MAX", TextLeft(seven, INT_MAX), "abcdefg"},
      {"right 2", TextRight(seven, 2), "fg"},
      {"right beyond", TextRight(seven, 8), "abcdefg"},
      {"right 0", TextRight(seven, 0), ""},
      {"right negative", TextRight(seven, INT_MIN), ""},
      {"mid 2,3", TextMid(seven, 2, 3), "bcd"},
      {"mid past end", TextMid(seven, 8, 1), ""},
      {"mid at end", TextMid(seven, 7, 5), "g"},
      {"mid 0", TextMid(seven, 0, 3), ""},
      {"mid negative count", TextMid(seven, 1, -1), ""},
      {"mid huge count", TextMid(seven, 3, INT_MAX), "cdefg"},
      {"mid empty text", TextMid(Text(), 1, 1), ""},
  };
  // The expected side is built from a C string, so these rows can hold no zero byte.
  for (const CutCase& c : cases) EXPECT_EQ(c.result, Text(c.expected)) << c.name;
  EXPECT_EQ(TextLength(seven), 7);
  EXPECT_EQ(TextLength(Text()), 0);
  // Cutting counts bytes and may split a two-byte character.
  EXPECT_EQ(TextLeft(T("\xB0\xA1z"), 1), T("\xB0"));
}

// --- Searching ---------------------------------------------------------------------------------

struct FindCase {
  // The start field holds no value when the call leaves start out. The forward and reverse fields
  // hold the expected 1-based match position, or -1 for no match.
  std::string_view text;
  std::string_view sub;
  std::optional<int> start;
  bool ignoreCase;
  int forward;
  int reverse;
};

// Forward, start is the first byte the match may begin at, and anything below 1 counts as 1. In
// reverse, the match must end before byte start, and the last such match wins. For "abcabc" with
// start 4, only bytes 1..3 are searchable, so the match is at 1. An empty sub is found at 1
// whenever the searched range is not empty.
TEST(FindText, ForwardAndReverseTable) {
  const FindCase cases[] = {
      {"abcabc", "abc", std::nullopt, false, 1, 4},
      {"abcabc", "abc", 4, false, 4, 1},  // reverse with start 4 looks at bytes 1..3
      {"abcabc", "abc", 1, false, 1, -1},
      {"abcabc", "abc", 0, false, 1, -1},
      {"abcabc", "abc", -5, false, 1, -1},
      {"abcabc", "abc", 7, false, -1, 4},
      {"abcabc", "abc", 6, false, -1, 1},
      {"abcabc", "abc", INT_MAX, false, -1, 4},
      {"abcabc", "abc", INT_MIN, false, 1, -1},
      {"abcabc", "", std::nullopt, false, 1, 1},
      {"abcabc", "", 3, false, 1, 1},
      {"abcabc", "", 7, false, -1, 1},
      {"", "", std::nullopt, false, -1, -1},
      {"", "a", std::nullopt, false, -1, -1},
      {"ab", "abc", std::nullopt, false, -1, -1},
      // Never at the second byte of a two-byte character.
      {"\x81\x41", "\x41", std::nullopt, false, -1, -1},
      {"\x41\x81\x41", "\x41", std::nullopt, false, 1, 1},
      {"\xC4\xB0\xB0\x41", "\xB0\xB0", std::nullopt, false, -1, -1},
      {"\xC4\xB0\xB0\x41", "\xB0\x41", std::nullopt, false, 3, 3},
      {"\xB0\xB0\xB0\xB0\xB0\xB0", "\xB0\xB0", std::nullopt, false, 1, 5},
      {"a\xB0\xB0\xB0\xB0", "\xB0\xB0", std::nullopt, false, 2, 4},
      // A start inside a two-byte character counts characters from there.
      {"\x81\x41\x41", "\x41", 2, false, 2, -1},
      {"\x81\x41\x41", "\x41", 1, false, 3, -1},
      // A lead byte that ends the text ends the scan.
      {"a\x81", "\x81", std::nullopt, false, -1, -1},
      {"a\x81", "a\x81", std::nullopt, false, 1, 1},
      // Case folding touches ASCII letters only.
      {"xxhttps://y", "HTTPS://", 1, true, 3, -1},
      {"xxhttps://y", "HTTPS://", std::nullopt, true, 3, 3},
      {"xxhttps://y", "HTTPS://", 1, false, -1, -1},
      {"XY\xB0\xA1zz", "\xB0\xA1ZZ", std::nullopt, true, 3, 3},
      {"\x81\x41", "\x81\x61", std::nullopt, true, -1, -1},  // the trail byte keeps its case
      {"\x81\x41", "\x81\x41", std::nullopt, true, 1, 1},
      {"aAaA", "AA", std::nullopt, true, 1, 3},
      {"Content-Length: 5", "content-length:", 1, true, 1, -1},
  };
  for (const FindCase& c : cases) {
    // Labels every failure in this loop with the row's inputs, since the table has no names.
    SCOPED_TRACE(testing::Message() << "text '" << c.text << "' sub '" << c.sub << "' start "
                                    << (c.start ? std::to_string(*c.start) : "omitted")
                                    << " ignoreCase " << c.ignoreCase);
    EXPECT_EQ(FindText(T(c.text), T(c.sub), c.start, c.ignoreCase), c.forward);
    EXPECT_EQ(FindTextReverse(T(c.text), T(c.sub), c.start, c.ignoreCase), c.reverse);
  }
}

// GBK's lead bytes; 0x80 and 0xFF are characters of one byte.
bool Lead(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}

// Whether the m bytes at p equal sub: ASCII letters folded when asked, both bytes of a two-byte
// character compared unchanged.
bool WindowMatches(std::string_view text, std::size_t p, std::string_view sub, bool fold) {
  // Adds 32 to ASCII capitals only when folding, so 'A' (65) and 'a' (97) meet. Bytes above 0x7F
  // are never in the capital range.
  auto f = [&](unsigned char x) { return (fold && x >= 'A' && x <= 'Z') ? x + 32 : x; };
  // Steps by the characters of the text, not of sub, so a two-byte character in the text is always
  // taken whole.
  for (std::size_t i = 0; i < sub.size();) {
    const unsigned char t = static_cast<unsigned char>(text[p + i]);
    const unsigned char s = static_cast<unsigned char>(sub[i]);
    if (Lead(t)) {
      // Both bytes must be equal without folding, so "\x81\x41" never matches "\x81\x61". When sub
      // ends right after a lead byte, only that lead byte is compared. The caller has checked that
      // the window fits, so text[p + i + 1] lies inside the text.
      if (t != s || (i + 1 < sub.size() && text[p + i + 1] != sub[i + 1])) return false;
      i += 2;
    } else {
      if (f(t) != f(s)) return false;
      ++i;
    }
  }
  return true;
}

// The search as a plain scan, one character at a time, to check the fast search against.
int ScanFind(std::string_view text, std::string_view sub, std::optional<int> start, bool fold,
             bool reverse) {
  // Works in long long so that *start - 1 stays exact for INT_MIN. For example, start INT_MIN
  // gives first 0 forward and end 0 in reverse.
  const long long L = static_cast<long long>(text.size());
  long long first = 0;
  long long end = L;
  if (!reverse) {
    // A forward start inside a two-byte character makes that trail byte the start of a character.
    // In "\x81\x41\x41", start 2 begins at the first 0x41 and finds it at 2.
    first = start ? std::max<long long>(0, *start - 1LL) : 0;
    // The forward scan starts at the start byte and runs to the end of the text, so a start past
    // the last byte finds nothing. In "abcabc", start 7 gives -1.
    if (first >= L) return -1;
  } else if (start) {
    // In reverse, start becomes an exclusive end byte. Start 7 in "abcabc" gives end 6, so both
    // matches fit and the later one, 4, is kept.
    end = std::min(std::max<long long>(0, *start - 1LL), L);
  }
  // An empty range fails even for an empty sub, which is why "" searched for "" gives -1 both
  // ways.
  if (first >= end) return -1;
  // Gives 1 for an empty sub, not the start position, as the row with start 3 expects.
  if (sub.empty()) return 1;
  const long long m = static_cast<long long>(sub.size());
  // Holds the latest match; reverse keeps scanning forward and returns the last one inside the
  // range.
  int found = -1;
  for (long long p = first; p < end;) {
    const unsigned char b = static_cast<unsigned char>(text[p]);
    // A lead byte in the last position is a lone lead byte and ends the scan, so "a\x81" never
    // matches "\x81".
    if (Lead(b) && p == L - 1) break;
    // The window must end by the range's end; forward that is the whole text.
    if (end - p >= m && WindowMatches(text, static_cast<std::size_t>(p), sub, fold)) {
      found = static_cast<int>(p + 1);
      if (!reverse) return found;
    }
    // Jumps over the trail byte, so no match can begin at the second byte of a character.
    p += Lead(b) ? 2 : 1;
  }
  return found;
}

// The reference for ReplaceSubtext. A count below zero or left out means no limit, and a count of
// 0 changes nothing. With matchCase false, ASCII letters are folded.
std::string ScanReplace(std::string_view text, std::string_view sub, std::string_view repl,
                        std::optional<int> start, std::optional<int> count, bool matchCase) {
  const std::size_t L = text.size();
  const std::size_t m = sub.size();
  const std::size_t s = start ? static_cast<std::size_t>(std::max(0, *start - 1)) : 0;
  // Uses -1 for "no limit", so the decrement below only runs for a real count.
  long long left = (count && *count >= 0) ? *count : -1;
  if (text.empty() || sub.empty() || s >= L || left == 0) return std::string(text);
  // Bytes before start are copied unchanged and never searched. For "a.b.c" with start 3, "a." is
  // kept and only the later dot goes.
  std::string out(text.substr(0, s));
  std::size_t p = s;
  // Stops once fewer than m bytes remain; the tail is appended after the loop.
  while (p < L && L - p >= m) {
    const unsigned char b = static_cast<unsigned char>(text[p]);
    // Returns without the tail, so a lone lead byte at the end is dropped. This only happens when
    // the scan reaches it: "ab\x81" with sub "a" gives "xb".
    if (Lead(b) && p == L - 1) return out;  // a lone lead byte is left out
    if (WindowMatches(text, p, sub, !matchCase)) {
      out.append(repl);
      // Jumps past the match, so replaced text is never rescanned and matches cannot overlap.
      // "aaa" with sub "aa" gives "ba".
      p += m;
      // Once the count is used up, the rest is copied verbatim, lone lead byte included: "ab\x81"
      // with count 1 gives "xb\x81".
      if (left > 0 && --left == 0) break;
    } else {
      // Copies a character that does not match whole, so a trail byte cannot start a match.
      const std::size_t n = Lead(b) ? 2 : 1;
      out.append(text.substr(p, n));
      p += n;
    }
  }
  out.append(text.substr(std::min(p, L)));
  return out;
}

// Draws from a small pool of bytes. The pool has both cases of ASCII letters, a space, the lead
// bytes 0x81, 0xA1 and 0xB0, and the one-byte 0x80 and 0xFF. This makes lead-after-lead runs,
// trail bytes that look like letters and lone trailing lead bytes common.
std::string RandomGbkish(std::mt19937& rng, int maxLength) {
  static const char pool[] = {'a',    'A',    'b',    'B',    ' ',    '\x41',
                              '\x81', '\xA1', '\xB0', '\x80', '\xFF', '/'};
  std::uniform_int_distribution<int> len(0, maxLength);
  // The pool is a brace-initialised char array with no terminator, so its 12 entries are indexed
  // 0..11.
  std::uniform_int_distribution<int> pick(0, sizeof pool - 1);
  // The length may be 0, so empty texts and empty subs both occur.
  std::string s(static_cast<std::size_t>(len(rng)), ' ');
  for (char& c : s) c = pool[pick(rng)];
  return s;
}

// The fixed seed makes every round reproducible, and ASSERT stops at the first disagreement.
TEST(FindText, AgreesWithCharacterScanOnRandomGbkText) {
  std::mt19937 rng(12345);
  // Covers starts below 1 and past the longest text, which is 24 bytes.
  std::uniform_int_distribution<int> startDist(-2, 30);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomGbkish(rng, 24);
    const std::string sub = RandomGbkish(rng, 3);
    // Every third round leaves start out, and odd rounds fold case.
    const std::optional<int> start =
        round % 3 == 0 ? std::nullopt : std::optional<int>(startDist(rng));
    const bool fold = round % 2 == 1;
    ASSERT_EQ(FindText(T(text), T(sub), start, fold), ScanFind(text, sub, start, fold, false))
        << "forward '" << text << "' '" << sub << "'";
    ASSERT_EQ(FindTextReverse(T(text), T(sub), start, fold), ScanFind(text, sub, start, fold, true))
        << "reverse '" << text << "' '" << sub << "'";
  }
}

// --- Replacing ---------------------------------------------------------------------------------

struct ReplaceCase {
  std::string_view text;
  std::string_view sub;
  std::string_view replacement;
  std::optional<int> start;
  std::optional<int> count;
  bool matchCase;
  std::string_view expected;
};

// A negative count replaces all matches, a start past the length changes nothing, and a start
// below 1 counts as 1.
TEST(ReplaceSubtext, Table) {
  const ReplaceCase cases[] = {
      {"a.b.c", ".", "-", std::nullopt, std::nullopt, true, "a-b-c"},
      {"a.b.c", ".", "-", std::nullopt, 1, true, "a-b.c"},
      {"a.b.c", ".", "-", std::nullopt, 0, true, "a.b.c"},
      {"a.b.c", ".", "-", std::nullopt, -3, true, "a-b-c"},
      {"a.b.c", "", "-", std::nullopt, std::nullopt, true, "a.b.c"},
      {"", ".", "-", std::nullopt, std::nullopt, true, ""},
      {"a.b.c", ".", "", std::nullopt, std::nullopt, true, "abc"},
      {"a.b.c", ".", "", 3, std::nullopt, true, "a.bc"},
      {"a.b.c", ".", "", 6, std::nullopt, true, "a.b.c"},
      {"a.b.c", ".", "", -9, std::nullopt, true, "abc"},
      {"aXbxc", "x", "-", std::nullopt, std::nullopt, false, "a-b-c"},
      {"aXbxc", "x", "-", std::nullopt, std::nullopt, true, "aXb-c"},
      {"aaa", "aa", "b", std::nullopt, std::nullopt, true, "ba"},   // the left one wins
      {"aa", "a", "aa", std::nullopt, std::nullopt, true, "aaaa"},  // never rescanned
      {"QU JD\r\n", "\r\n", "", std::nullopt, std::nullopt, true, "QU JD"},
      {"\x81\x2E.", ".", "", std::nullopt, std::nullopt, true, "\x81\x2E"},  // trail byte kept
      {"ab\x81", "a", "x", std::nullopt, std::nullopt, true, "xb"},          // lone lead dropped
      {"ab\x81", "ab", "x", std::nullopt, std::nullopt, true, "x\x81"},      // scan stops before it
      {"ab\x81", "a", "x", std::nullopt, 1, true, "xb\x81"},                 // count ends the scan
      {"\x81", "\x81", "x", std::nullopt, std::nullopt, true, ""},
      {"#\xD2\xFD\xBA\xC5/>", "#\xD2\xFD\xBA\xC5", "\"", std::nullopt, std::nullopt, true, "\"/>"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << c.text << "' sub '" << c.sub << "'");
    EXPECT_EQ(ReplaceSubtext(T(c.text), T(c.sub), T(c.replacement), c.start, c.count, c.matchCase),
              T(c.expected));
  }
  // Omitted replacement removes.
  EXPECT_EQ(ReplaceSubtext(T("a b"), T(" ")), T("ab"));
}

TEST(ReplaceSubtext, AgreesWithCharacterScanOnRandomGbkText) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> startDist(-1, 26);
  std::uniform_int_distribution<int> countDist(-1, 3);
  for (int round = 0; round < 20000; ++round) {
    const std::string text = RandomGbkish(rng, 24);
    const std::string sub = RandomGbkish(rng, 3);
    const std::string repl = RandomGbkish(rng, 2);
    const std::optional<int> start =
        round % 4 == 0 ? std::nullopt : std::optional<int>(startDist(rng));
    const std::optional<int> count =
        round % 3 == 0 ? std::nullopt : std::optional<int>(countDist(rng));
    const bool matchCase = round % 2 == 0;
    // Compares the raw bytes with the reference string, so any difference shows as text.
    ASSERT_EQ(ReplaceSubtext(T(text), T(sub), T(repl), start, count, matchCase).bytes(),
              ScanReplace(text, sub, repl, start, count, matchCase))
        << "'" << text << "' '" << sub << "' '" << repl << "'";
  }
}

// Removes count bytes from the 1-based start, then inserts the replacement there. A count of zero
// or below only inserts, and a start below 1 counts as 1. A start past the end appends, and a
// count past the end removes through the last byte: start 16 with count INT_MAX drops only "f".
TEST(ReplaceRange, Table) {
  const Text text("0123456789abcdef");
  EXPECT_EQ(ReplaceRange(text, 1, 12), T("cdef"));
  EXPECT_EQ(ReplaceRange(T("short"), 1, 12), T(""));
  EXPECT_EQ(ReplaceRange(text, 0, 2), T("23456789abcdef"));
  EXPECT_EQ(ReplaceRange(text, -7, 2), T("23456789abcdef"));
  EXPECT_EQ(ReplaceRange(text, 3, 2, T("XY")), T("01XY456789abcdef"));
  EXPECT_EQ(ReplaceRange(text, 3, 0, T("XY")), T("01XY23456789abcdef"));
  EXPECT_EQ(ReplaceRange(text, 3, -5, T("XY")), T("01XY23456789abcdef"));
  EXPECT_EQ(ReplaceRange(text, 100, 3, T("!")), T("0123456789abcdef!"));
  EXPECT_EQ(ReplaceRange(text, INT_MAX, INT_MAX), text);
  EXPECT_EQ(ReplaceRange(text, 16, INT_MAX, T("")), T("0123456789abcde"));
  EXPECT_EQ(ReplaceRange(Text(), 1, 5, T("x")), T("x"));
}

// --- Spaces and case ---------------------------------------------------------------------------

struct SpaceCase {
  std::string_view text;
  std::string_view trimmed;
  std::string_view withoutSpaces;
};

// The spaces here are ASCII 0x20 and the two-byte pair 0xA1 0xA1; tab, CR and LF are kept. Both
// functions drop a lone lead byte at the end, and 0xA1 counts as part of a space only when it
// starts a character.
TEST(Spaces, TrimBothAndRemoveSpaces) {
  const SpaceCase cases[] = {
      {"  ab  ", "ab", "ab"},
      {"\xA1\xA1 a b\xA1\xA1 ", "a b", "ab"},
      {"a\t", "a\t", "a\t"},
      {" a\r\n", "a\r\n", "a\r\n"},
      {"   ", "", ""},
      {"\xA1\xA1", "", ""},
      {"", "", ""},
      {"a  \x81", "a  ", "a"},  // lone lead byte removed, the spaces before it stay
      {"a\xA1", "a", "a"},      // a lone 0xA1 is no space, but a lone lead byte
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1", "\xB0\xA1"},  // 0xB0 0xA1 is a character; then a space
      {"x\xB0\xA1\xA1", "x\xB0\xA1", "x\xB0\xA1"},   // the last 0xA1 is a lone lead byte
      {" \xA1\xA1 x \xA1\xA1 y\xA1\xA1", "x \xA1\xA1 y", "xy"},
  };
  for (const SpaceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "'");
    EXPECT_EQ(TrimBoth(T(c.text)), T(c.trimmed));
    EXPECT_EQ(RemoveSpaces(T(c.text)), T(c.withoutSpaces));
  }
}

// Lowers only ASCII capitals that start a character, and keeps the length.
TEST(Case, ToLowerFoldsAsciiCapitalsOnly) {
  EXPECT_EQ(ToLower(T("AbC-Z@[")), T("abc-z@["));
  EXPECT_EQ(ToLower(T("\x81\x41Z")), T("\x81\x41z"));  // the trail byte is no letter
  EXPECT_EQ(ToLower(T("A\x81")), T("a\x81"));          // a lone lead byte stays
  EXPECT_EQ(ToLower(T("\xC1\xC2")), T("\xC1\xC2"));
}

// The third argument true keeps case apart and false folds ASCII letters. Bytes compare as
// unsigned, so 0xB0 sorts after 'z', and a shorter prefix sorts first.
TEST(Case, CompareText) {
  EXPECT_EQ(CompareText(T("http://"), T("HTTP://"), false), 0);
  EXPECT_NE(CompareText(T("http://"), T("HTTP://"), true), 0);
  EXPECT_LT(CompareText(T("a"), T("b"), false), 0);
  EXPECT_GT(CompareText(T("b"), T("A"), false), 0);
  EXPECT_LT(CompareText(T(""), T("a"), false), 0);
  EXPECT_GT(CompareText(T("ab"), T("a"), false), 0);
  EXPECT_EQ(CompareText(T(""), T(""), false), 0);
  EXPECT_NE(CompareText(T("\x81\x41"), T("\x81\x61"), false), 0);  // one unit, compared whole
  EXPECT_EQ(CompareText(T("\xB0\xA1x"), T("\xB0\xA1X"), false), 0);
  EXPECT_GT(CompareText(T("\xB0\xA1"), T("z"), false), 0);
}

// --- Numbers and formatting --------------------------------------------------------------------

TEST(Numbers, TextToNumber) {
  // Reads an optional sign, digits, point and exponent after leading spaces, and stops at the
  // first byte that does not fit. An exponent with no digits is ignored. Hex, inf and nan give 0,
  // as does a two-byte character before the digits. Overflow gives HUGE_VAL.
  const std::pair<std::string_view, double> cases[] = {
      {"  8080/", 8080},
      {"", 0},
      {"\xA3\xB8\xA3\xB0", 80},           // full-width 8 0
      {"\xA1\xA1\xA3\xAD\xA3\xB5", -5},   // full-width space, minus, 5
      {"\xA3\xB1\xA3\xAE\xA3\xB5", 1.5},  // full-width 1 . 5
      {"-1.5e2x", -150},
      {"+.5", 0.5},
      {"12.", 12},
      {"1e", 1},
      {"1e+", 1},
      {"\t\n 12", 12},
      {"0x1A", 0},
      {"inf", 0},
      {"nan", 0},
      {"abc", 0},
      {".", 0},
      {"-", 0},
      {"\xB0\xA1"
       "5",
       0},
      {"1e400", HUGE_VAL},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(TextToNumber(T(text)), value) << "'" << text << "'";
  }
}

// INT_MIN formats in full; BlankText gives empty text for a count of 0 or below.
TEST(Numbers, Formatting) {
  EXPECT_EQ(NumberToText(-5), T("-5"));
  EXPECT_EQ(NumberToText(0), T("0"));
  EXPECT_EQ(NumberToText(INT_MIN), T("-2147483648"));
  EXPECT_EQ(NumberToText(INT_MAX), T("2147483647"));
  EXPECT_EQ(BoolToText(true), T("\xD5\xE6"));   // 真
  EXPECT_EQ(BoolToText(false), T("\xBC\xD9"));  // 假
  EXPECT_EQ(BlankText(2048), Text(std::string(2048, ' ')));
  EXPECT_EQ(BlankText(0), Text());
  EXPECT_EQ(BlankText(-1), Text());
}

// The position is 1-based and defaults to 1. The byte is returned signed, so 0xB0 gives -80 and
// 0xFF gives -1. A position out of range, or empty text, gives 0.
TEST(Bytes, CharCodeAtAndCharFromCode) {
  EXPECT_EQ(CharCodeAt(T("\xB0")), -80);
  EXPECT_EQ(CharCodeAt(T("a\xFF"), 2), -1);
  EXPECT_EQ(CharCodeAt(T("Az")), 65);
  EXPECT_EQ(CharCodeAt(T("Az"), 0), 0);
  EXPECT_EQ(CharCodeAt(T("Az"), 3), 0);
  EXPECT_EQ(CharCodeAt(T("Az"), INT_MIN), 0);
  EXPECT_EQ(CharCodeAt(Text()), 0);
  EXPECT_EQ(CharFromCode(0), Text());
  EXPECT_EQ(CharFromCode(65), T("A"));
  EXPECT_EQ(CharFromCode(0xB0), T("\xB0"));
  EXPECT_EQ(ConcatText(T("a"), T(""), T("bc")), T("abc"));
  EXPECT_EQ(ConcatText(Text(), Text()), Text());
}

// 0x80 (the euro sign of code page 936) and 0xFF are characters of one byte: neither takes the
// byte after it along, so a search finds what follows them, and nothing treats them as a lone lead
// byte at the end.
TEST(OneByteCharacters, EuroSignAndFfTakeNoByteAlong) {
  // Runs each check for both one-byte characters; the trace shows which byte failed.
  for (const char* byte : {"\x80", "\xFF"}) {
    const std::string b(byte);
    SCOPED_TRACE(testing::Message()
                 << "byte " << std::hex << int(static_cast<unsigned char>(b[0])));
    // The quote right after the byte is found at 3, so the byte did not take it as a trail byte.
    EXPECT_EQ(FindText(T("5" + b + "\" />"), T("\" />")), 3);
    EXPECT_EQ(FindTextReverse(T(b + "a" + b + "a"), T("a")), 4);
    EXPECT_EQ(FindText(T(b + "X"), T("x"), std::nullopt, true), 2);
    EXPECT_EQ(FindText(T("a" + b), T(b)), 2);  // at the end: a character, not a lone lead byte
    EXPECT_EQ(ReplaceSubtext(T(b + "." + b + "."), T("."), T("-")), T(b + "-" + b + "-"));
    EXPECT_EQ(ReplaceSubtext(T("ab" + b), T("a"), T("x")), T("xb" + b));
    EXPECT_EQ(TrimBoth(T(" a" + b + " ")), T("a" + b));
    EXPECT_EQ(TrimBoth(T("a " + b)), T("a " + b));
    EXPECT_EQ(RemoveSpaces(T(b + " x" + b)), T(b + "x" + b));
    EXPECT_EQ(ToLower(T(b + "AB")), T(b + "ab"));
    EXPECT_LT(CompareText(T(b + "a"), T(b + "B"), false), 0);
    // After a lead byte it is the second byte of a character all the same.
    EXPECT_EQ(FindText(T("\x81" + b + b + "\""), T(b + "\"")), 3);
  }
}

}  // namespace
}  // namespace lg

namespace lg {
namespace {

// Arbitrary bytes and positions, including the extremes: every result stays inside its text.
TEST(BadInput, RandomTextsAndPositionsStayInBounds) {
  // Bytes run from 1 to 255, and the fixed seed keeps failures reproducible.
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> byte(1, 255);
  // Covers the int ends, where a start minus 1 or a start plus a count would leave the int range.
  const int extremes[] = {INT_MIN, -1, 0, 1, 2, INT_MAX - 1, INT_MAX};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(static_cast<std::size_t>(rng() % 12), 'a');
    for (char& c : bytes) c = static_cast<char>(byte(rng));
    const Text text(bytes);
    // Takes up to two bytes from anywhere in the text, the end included, so sub is often found and
    // is sometimes empty.
    const Text sub(bytes.substr(rng() % (bytes.size() + 1), rng() % 3));
    const int L = TextLength(text);
    const int m = TextLength(sub);
    for (int p : extremes) {
      // Pairs each extreme with itself and with a small random position from -2 to 13.
      for (int q : {p, static_cast<int>(rng() % 16) - 2}) {
        const int f = FindText(text, sub, q, round % 2 == 0);
        // A reported match starts at 1 or later and ends no later than the last byte.
        EXPECT_TRUE(f == -1 || (f >= 1 && f + m - 1 <= std::max(L, 1))) << f;
        const int r = FindTextReverse(text, sub, q, round % 2 == 0);
        EXPECT_TRUE(r == -1 || (r >= 1 && r + m - 1 <= std::max(L, 1))) << r;
        EXPECT_LE(TextLength(TextMid(text, q, p)), L);
        EXPECT_LE(TextLength(TextLeft(text, q)), L);
        EXPECT_LE(TextLength(TextRight(text, q)), L);
        EXPECT_LE(TextLength(ReplaceRange(text, q, p)), L);
        // The replacement is empty, so a correct result can only shrink.
        EXPECT_LE(TextLength(ReplaceSubtext(text, sub, Text(), q, p, round % 3 == 0)), L);
        const int code = CharCodeAt(text, q);
        // A signed byte or 0 always lies in -128..127.
        EXPECT_TRUE(code >= -128 && code <= 127);
      }
    }
    EXPECT_LE(TextLength(TrimBoth(text)), L);
    EXPECT_LE(TextLength(RemoveSpaces(text)), L);
    // Lowering changes bytes only, never the length.
    EXPECT_EQ(TextLength(ToLower(text)), L);
    (void)TextToNumber(text);
    (void)CompareText(text, sub, false);
  }
}

}  // namespace
}  // namespace lg
