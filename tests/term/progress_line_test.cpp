// The download's progress line: its text, in place on a terminal, every few seconds in a log.
#include "term/progress_line.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>

#include "term/terminal_text.h"

namespace lg {
namespace {

DownloadProgress Progress(std::uint64_t received, std::optional<std::uint64_t> total,
                          const char* name = "大文件.bin") {
  DownloadProgress p;
  p.fileName = name;
  p.received = received;
  p.total = total;
  return p;
}

TEST(ProgressLineTest, Text) {
  const struct {
    DownloadProgress progress;
    double speed;
    const char* text;
  } cases[] = {
      {Progress(0, std::nullopt, ""), 0, "正在连接…  0 B"},
      {Progress(1u << 20, 4u << 20), 0, "大文件.bin  1.0 MB / 4.0 MB (25%)"},
      {Progress(1u << 20, 4u << 20), 1u << 20,
       "大文件.bin  1.0 MB / 4.0 MB (25%)  1.0 MB/s  剩余 0:03"},
      {Progress(3000, std::nullopt), 1500, "大文件.bin  2.9 KB  1.5 KB/s"},
      {Progress(0, 0), 0, "大文件.bin  0 B / 0 B"},
      // A server that sends more than it announced never shows more than 100%.
      {Progress(5000, 4000), 0, "大文件.bin  4.9 KB / 3.9 KB (100%)"},
      {Progress(10, 10, "a\x1b[2Jb"), 0, "a [2Jb  10 B / 10 B (100%)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine::Describe(c.progress, c.speed), c.text);
  DownloadProgress done = Progress(4u << 20, 4u << 20);
  done.state = DownloadState::kDone;
  EXPECT_EQ(ProgressLine::Describe(done, 1u << 20), "大文件.bin  4.0 MB / 4.0 MB (100%)  1.0 MB/s");
}

// What the line writes, into a memory stream.
class Written {
 public:
  Written() : file_(open_memstream(&data_, &size_)) {}
  ~Written() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

TEST(ProgressLineTest, OnATerminalRedrawsInPlaceWithinItsWidthAndEndsTheLine) {
  Written written;
  ProgressLine line(written.file(), true, 30);
  line.Update(Progress(1u << 20, 4u << 20, "一个名字很长很长很长的文件.bin"), 0);
  line.Update(Progress(2u << 20, 4u << 20, "一个名字很长很长很长的文件.bin"), 1000);
  line.Finish(Progress(4u << 20, 4u << 20, "一个名字很长很长很长的文件.bin"), 2000);
  const std::string text = written.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.back(), '\n');
  // Each drawing starts at the line's start, clears what an earlier one left, and never wraps.
  std::size_t at = 0;
  int drawings = 0;
  while ((at = text.find('\r', at)) != std::string::npos) {
    const std::size_t clear = text.find("\x1b[K", at);
    ASSERT_NE(clear, std::string::npos);
    EXPECT_LE(DisplayWidth(text.substr(at + 1, clear - at - 1)), 29);
    ++drawings;
    ++at;
  }
  EXPECT_EQ(drawings, 3);
}

TEST(ProgressLineTest, InALogWritesALineEveryFewSecondsAndTheLastState) {
  Written written;
  ProgressLine line(written.file(), false, 80);
  const std::int64_t step = 250;
  const std::int64_t end = 3 * ProgressLine::kLogIntervalMs + step;
  for (std::int64_t now = 0; now < end; now += step) {
    line.Update(Progress(static_cast<std::uint64_t>(now) * 1000, 100000000), now);
  }
  line.Finish(Progress(100000000, 100000000), end);
  const std::string text = written.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;  // three, then the last
  EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos);
  EXPECT_NE(text.find("95.4 MB / 95.4 MB (100%)"), std::string::npos) << text;
  // The speed comes from the bytes received meanwhile: 1000 bytes per millisecond.
  EXPECT_NE(text.find("976.6 KB/s"), std::string::npos) << text;
}

// Bytes a resumed .part held before the download started are not counted as speed.
TEST(ProgressLineTest, ResumedBytesAreNotSpeed) {
  Written written;
  ProgressLine line(written.file(), false, 80);
  line.Update(Progress(50000000, 100000000), 0);
  line.Update(Progress(50000000 + 1024 * 1000, 100000000), 1000);
  line.Finish(Progress(50000000 + 1024 * 1000, 100000000), 1000);
  EXPECT_NE(written.text().find("  1000.0 KB/s"), std::string::npos) << written.text();
}

}  // namespace
}  // namespace lg
