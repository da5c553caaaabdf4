// The terminal's edge: GBK to UTF-8 and back, text made safe for one line, and widths in cells.
#include "term/terminal_text.h"

#include <gtest/gtest.h>

#include "download/progress_text.h"
#include "term/terminal_port.h"

namespace lg {
namespace {

TEST(TerminalTextTest, ConvertsBetweenGbkAndUtf8) {
  // "验证码" in GBK and in UTF-8
  const Text gbk("\xd1\xe9\xd6\xa4\xc2\xeb");
  EXPECT_EQ(ToUtf8(gbk), "验证码");
  EXPECT_EQ(FromUtf8("验证码"), gbk);
  EXPECT_EQ(FromUtf8("abc 123"), Text("abc 123"));
  // A character GBK lacks, and bytes that are not UTF-8, become "?".
  EXPECT_EQ(FromUtf8("a\xf0\x9f\x98\x80"
                     "b"),
            Text("a?b"));
}

// What a page sends must not reach the terminal as control sequences, nor break a tsv line.
TEST(TerminalTextTest, OneLineTurnsEveryControlCharacterIntoASpace) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain 文字", "plain 文字"},
      {"a\tb\nc\r\n", "a b c  "},
      {"\x1b]0;title\x07 red \x1b[31m", " ]0;title  red  [31m"},
      {"C1 csi \xc2\x9b"
       "31m",
       "C1 csi  31m"},
      {"del\x7f", "del "},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.in), c.out) << c.in;
}

TEST(TerminalTextTest, WidthsCountWideCharactersTwice) {
  EXPECT_EQ(DisplayWidth(""), 0);
  EXPECT_EQ(DisplayWidth("abc"), 3);
  EXPECT_EQ(DisplayWidth("验证码"), 6);
  EXPECT_EQ(DisplayWidth("（第二版）.zip"), 14);
  EXPECT_EQ(DisplayWidth("▀▄█"), 3);        // block symbols take one cell
  EXPECT_EQ(DisplayWidth("e\xcc\x81"), 1);  // e and a combining accent
  EXPECT_EQ(FitWidth("abc验证码", 6), "abc验");
  EXPECT_EQ(FitWidth("abc验证码", 4), "abc");  // a wide character is never cut in half
  EXPECT_EQ(FitWidth("abc", 10), "abc");
}

TEST(TerminalTextTest, SizesAndDurations) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.0 KB"},
               {1536, "1.5 KB"},
               {4u << 20, "4.0 MB"},
               {(1u << 30) - 1, "1024.0 MB"},
               {5ull << 30, "5.00 GB"}};
  for (const auto& s : sizes) EXPECT_EQ(SizeText(s.bytes), s.text) << s.bytes;
  const struct {
    double seconds;
    const char* text;
  } durations[] = {{0, "0:00"},    {-3, "0:00"},   {42.4, "0:42"},
                   {59.6, "1:00"}, {725, "12:05"}, {3723, "1:02:03"}};
  for (const auto& d : durations) EXPECT_EQ(DurationText(d.seconds), d.text) << d.seconds;
}

TEST(TerminalPortTest, KeepsTheBoxesAndHandsOverWhatTheJobsShowedOnce) {
  TerminalPort port;
  EXPECT_EQ(port.ReadBox(Box::kAnswer), Text());
  port.WriteBox(Box::kAnswer, Text("7KXM"));
  EXPECT_EQ(port.ReadBox(Box::kAnswer), Text("7KXM"));
  EXPECT_EQ(port.ReadBox(Box::kPageAddress), Text());

  EXPECT_FALSE(port.TakeShown().caption);
  port.SetCaption(Text("one"));
  port.SetCaption(Text());
  port.SetPicture(ByteBuffer("GIF89a"));
  TerminalPort::Shown shown = port.TakeShown();
  ASSERT_TRUE(shown.caption);  // an empty caption is still a caption set
  EXPECT_EQ(*shown.caption, Text());
  ASSERT_TRUE(shown.picture);
  EXPECT_EQ(shown.picture->bytes(), "GIF89a");
  shown = port.TakeShown();
  EXPECT_FALSE(shown.caption);
  EXPECT_FALSE(shown.picture);
}

}  // namespace
}  // namespace lg
