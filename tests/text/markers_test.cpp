// Marker extraction: the cases the scrapers rely on, including the default case senses.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "text/markers.h"

namespace lg {
namespace {

Text T(std::string_view bytes) {
  return Text(bytes);
}

// start is std::nullopt to take the default. matchCase false ignores case.
struct BetweenCase {
  std::string_view source;
  std::string_view left;
  std::string_view right;
  std::optional<int> start;
  bool matchCase;
  std::string_view expected;
};

TEST(TextBetween, Table) {
  // In "..[a]bc]", start 3 skips the first ']' and returns "a]bc". Starts 1, 0 and -4 all return
  // "a", and 9, past the 8-byte source, returns empty. An empty right marker gives empty, an empty
  // left marker cuts from the first byte, and a missing marker on either side gives empty.
  const BetweenCase cases[] = {
      {"a=1;b=2;", "=", ";", std::nullopt, false, "1"},
      {"key: X\r\n", "KEY:", "\r\n", std::nullopt, false, " X"},
      {"key: X\r\n", "KEY:", "\r\n", std::nullopt, true, ""},
      {"..[a]bc]", "[", "]", 3, false, "a]bc"},
      {"..[a]bc]", "[", "]", 1, false, "a"},
      {"..[a]bc]", "[", "]", 0, false, "a"},
      {"..[a]bc]", "[", "]", -4, false, "a"},
      {"..[a]bc]", "[", "]", 9, false, ""},
      {"x[]y", "[", "]", std::nullopt, false, ""},
      {"x[", "[", "]", std::nullopt, false, ""},
      {"x[a]", "[", "", std::nullopt, false, ""},
      {"abc;d", "", ";", std::nullopt, false, "abc"},
      {"", "", "", std::nullopt, false, ""},
      {"x[a", "[", "]", std::nullopt, false, ""},
      {"noleft]", "[", "]", std::nullopt, false, ""},
      // "#引号" stands for a double quote.
      {"<img src=\"pic.gif\"/>", "src=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5/>", std::nullopt,
       false, "pic.gif"},
      {"a#\xD2\xFD\xBA\xC5"
       "b\"c",
       "#\xD2\xFD\xBA\xC5", "c", std::nullopt, true, ""},
      {"value=\"x\" name=#\xD2\xFD\xBA\xC5", "value=\"", "\"", std::nullopt, false, "x"},
      // A two-byte character hides an ASCII-looking trail byte from the search.
      {"\x81[x[y]", "[", "]", std::nullopt, false, "y"},
      // The euro sign 0x80 and 0xFF are characters of one byte: a marker right after them counts.
      {"content=\"Price 5\x80\" /><b>\" />", "content=\"", "\" />", std::nullopt, false,
       "Price 5\x80"},
      {"[\xFF]x]", "[", "]", std::nullopt, false, "\xFF"},
      {"\x80[a]", "[", "]", std::nullopt, true, "a"},
  };
  for (const BetweenCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "'" << c.source << "' '" << c.left << "' '" << c.right << "'");
    // The trace names the failing row, since all rows share one loop.
    EXPECT_EQ(TextBetween(T(c.source), T(c.left), T(c.right), c.start, c.matchCase), T(c.expected));
  }
  // TextBetween ignores case by default, unlike TextBefore and TextAfterLast.
  EXPECT_EQ(TextBetween(T("A=1;"), T("a="), T(";")), T("1"));  // default ignores case
}

TEST(TextBefore, Table) {
  EXPECT_EQ(TextBefore(T("a;b;c"), T(";")), T("a"));
  // The search for the marker begins at 1-based position start, but the result always runs from
  // the first byte. With start 3, the ';' at position 2 is passed and the one at 4 ends "a;b".
  // Zero or negative behaves as 1, and 6 is past the end.
  EXPECT_EQ(TextBefore(T("a;b;c"), T(";"), 3), T("a;b"));
  EXPECT_EQ(TextBefore(T("a;b;c"), T(";"), 0), T("a"));
  EXPECT_EQ(TextBefore(T("a;b;c"), T(";"), -5), T("a"));
  EXPECT_EQ(TextBefore(T("a;b;c"), T(";"), 6), T(""));
  // An empty marker gives empty, not the whole source.
  EXPECT_EQ(TextBefore(T("a;b;c"), T("")), T(""));
  EXPECT_EQ(TextBefore(T("a;b;c"), T("x")), T(""));
  EXPECT_EQ(TextBefore(T("aXb"), T("x")), T(""));  // exact by default
  EXPECT_EQ(TextBefore(T("aXb"), T("x"), std::nullopt, true), T("a"));
  EXPECT_EQ(TextBefore(T("5\x80;b"), T(";")), T("5\x80"));
}

TEST(TextAfterLast, Table) {
  // Cuts after the last occurrence, so "/file/a/file/b9" gives "b9". A marker at the very end
  // gives empty, while an empty marker returns the whole source.
  EXPECT_EQ(TextAfterLast(T("x/file/a/file/b9"), T("/file/")), T("b9"));
  EXPECT_EQ(TextAfterLast(T("x/file/"), T("/file/")), T(""));
  EXPECT_EQ(TextAfterLast(T("x/fil"), T("/file/")), T(""));
  EXPECT_EQ(TextAfterLast(T("abc"), T("")), T("abc"));
  EXPECT_EQ(TextAfterLast(T(""), T("")), T(""));
  EXPECT_EQ(TextAfterLast(T("/FILE/ab"), T("/file/")), T(""));
  EXPECT_EQ(TextAfterLast(T("/FILE/ab"), T("/file/"), true), T("ab"));
  EXPECT_EQ(TextAfterLast(T("/file/a\xFF/file/b"), T("/file/")), T("b"));
}

}  // namespace
}  // namespace lg

namespace lg {
namespace {

TEST(BadInput, MarkersOnArbitraryBytesStayInsideTheSource) {
  std::mt19937 rng(3);
  for (int round = 0; round < 5000; ++round) {
    // Sources are 0 to 15 bytes without NUL. Markers are cut from the source itself (0 to 2
    // bytes), so they are often found. Start ranges from -3 to 16, past both ends.
    std::string bytes(static_cast<std::size_t>(rng() % 16), 'a');
    for (char& c : bytes) c = static_cast<char>(1 + rng() % 255);
    const Text source(bytes);
    // substr at a position equal to the size is allowed and gives empty, and the count is clipped
    // to what remains.
    const Text left(bytes.substr(rng() % (bytes.size() + 1), rng() % 3));
    const Text right(bytes.substr(rng() % (bytes.size() + 1), rng() % 3));
    const int start = static_cast<int>(rng() % 20) - 3;
    const Text between = TextBetween(source, left, right, start, round % 2 == 0);
    EXPECT_LE(between.size(), source.size());
    // Whatever the case sense or start, the result must be a piece of the source.
    EXPECT_NE(source.view().find(between.view()), std::string_view::npos);
    const Text before = TextBefore(source, left, start, round % 2 == 0);
    EXPECT_EQ(source.view().substr(0, before.view().size()), before.view());
    const Text after = TextAfterLast(source, left, round % 2 == 0);
    // Also holds for an empty result, since substr(size) is empty.
    EXPECT_EQ(source.view().substr(source.view().size() - after.view().size()), after.view());
  }
}

}  // namespace
}  // namespace lg
