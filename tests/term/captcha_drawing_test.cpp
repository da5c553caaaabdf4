// The captcha drawn for a terminal: the stand-in's pictures (PNG, GIF, and the JPEG the captcha
// job makes of them) in symbols that fit the terminal's width, or in the terminal's own picture
// protocol where libchafa's detection finds one.
#include "term/captcha_drawing.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "image/transcode.h"
#include "term/captcha_file.h"
#include "term/terminal_text.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

std::vector<ByteBuffer> StandinPictures() {
  const ByteBuffer png(standin::DrawCaptcha("7KXM", standin::CaptchaFormat::kPng, 7));
  const ByteBuffer gif(standin::DrawCaptcha("7KXM", standin::CaptchaFormat::kGif, 7));
  ByteBuffer jpeg;
  EXPECT_TRUE(TranscodeImage(png, 2, std::nullopt, &jpeg));
  return {png, gif, jpeg};
}

// The rows as the terminal shows them: escape sequences taken out.
std::vector<std::string> Rows(const std::string& drawn) {
  // Removes only CSI sequences (ESC, "[", digits or semicolons, one letter), so
  // "\x1b[38;5;196m▀\x1b[0m" becomes "▀". Any other escape stays, which the row check below
  // catches.
  const std::string plain = std::regex_replace(drawn, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
  std::vector<std::string> rows;
  std::istringstream lines(plain);
  // getline splits on '\n' and yields no empty piece after a trailing newline, so "ab\ncd\n" gives
  // two rows.
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  return rows;
}

TEST(CaptchaDrawingTest, SymbolsFitTheWidthInEveryColourDepth) {
  const std::vector<std::string> terminals[] = {
      {"TERM=xterm-256color", "COLORTERM=truecolor"},
      {"TERM=screen-256color", "TMUX=/tmp/tmux-0/default,1,0"},
      {"TERM=xterm"},
      {"TERM=linux"},
  };
  // Only the PNG is drawn here; the other formats are covered by the next test.
  const ByteBuffer png = StandinPictures().front();
  for (const std::vector<std::string>& environment : terminals) {
    ASSERT_EQ(DetectProtocol(environment), PictureProtocol::kSymbols) << environment[0];
    // 80 and 132 are wider than the 60-column limit checked below, while 40 and 12 are narrower
    // and force the drawing to shrink.
    for (int columns : {80, 132, 40, 12}) {
      SCOPED_TRACE(environment[0] + " " + std::to_string(columns) + " columns");
      TerminalGeometry geometry;
      geometry.columns = columns;
      const std::string drawn = DrawPicture(png, environment, geometry);
      ASSERT_FALSE(drawn.empty());
      EXPECT_EQ(drawn.back(), '\n');
      const std::vector<std::string> rows = Rows(drawn);
      ASSERT_GE(rows.size(), 2u);
      for (const std::string& row : rows) {
        // The limit is min(columns, 60): 132 columns allow 60 cells, and 12 columns allow 12.
        EXPECT_LE(DisplayWidth(row), std::min(columns, 60)) << row;
        EXPECT_EQ(row.find('\x1b'), std::string::npos) << "an escape left in the row";
      }
      // Four readable characters need room: 60 columns where the terminal has them.
      if (columns >= 60) {
        // This holds for both 80 and 132 columns, so the drawing takes the full 60 cells rather
        // than the terminal's width.
        EXPECT_EQ(DisplayWidth(rows.front()), 60);
      }
    }
  }
}

TEST(CaptchaDrawingTest, EveryFormatTheJobsMeetIsDrawn) {
  // The JPEG comes from TranscodeImage. If that fails, an EXPECT failure is recorded and an empty
  // buffer is drawn, so this loop also fails on it.
  for (const ByteBuffer& picture : StandinPictures()) {
    EXPECT_FALSE(DrawPicture(picture, {"TERM=xterm-256color"}, TerminalGeometry{}).empty());
  }
}

TEST(CaptchaDrawingTest, PictureProtocolsWhereTheTerminalHasThem) {
  const ByteBuffer png = StandinPictures().front();
  const struct {
    std::vector<std::string> environment;
    PictureProtocol protocol;
    const char* start;
  } cases[] = {
      {{"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"}, PictureProtocol::kKitty, "\x1b_G"},
      {{"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, PictureProtocol::kIterm2, "\x1b]1337;"},
      {{"TERM=mlterm"}, PictureProtocol::kSixels, "\x1bP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment[0]);
    EXPECT_EQ(DetectProtocol(c.environment), c.protocol);
    // The pixel cell sizes are set as well as the column count.
    TerminalGeometry geometry;
    geometry.columns = 80;
    geometry.cellWidth = 9;
    geometry.cellHeight = 18;
    const std::string drawn = DrawPicture(png, c.environment, geometry);
    // The protocol's opening sequence may appear anywhere in the output. On failure, the first 40
    // bytes are shown.
    EXPECT_NE(drawn.find(c.start), std::string::npos) << drawn.substr(0, 40);
  }
}

TEST(CaptchaDrawingTest, BytesThatAreNoPictureDrawNothing) {
  // Empty bytes, text, and a bare PNG signature with no chunks after it.
  for (const char* bytes : {"", "not a picture", "\x89PNG\r\n\x1a\n"}) {
    EXPECT_EQ(DrawPicture(ByteBuffer(bytes), {"TERM=xterm-256color"}, TerminalGeometry{}), "");
    // The captcha file writer also gives an empty path for the same bytes.
    EXPECT_EQ(WriteCaptchaFile(ByteBuffer(bytes)), "");
  }
}

}  // namespace
}  // namespace lg
