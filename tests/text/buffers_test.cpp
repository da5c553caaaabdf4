// Byte buffers: conversions, cutting, joining, and copying to memory and files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "text/buffers.h"

namespace lg {
namespace {

using namespace std::string_view_literals;

// BytesToText and BufferTextAt stop at the first NUL, while BytesLength counts every byte.
// "ab\0cd" thus gives the text "ab" but the length 5.
TEST(Buffers, TextConversionsStopAtNul) {
  EXPECT_EQ(TextToBytes(Text()), ByteBuffer());
  EXPECT_EQ(TextToBytes(Text("ab\xB0\xA1")), ByteBuffer("ab\xB0\xA1"sv));
  EXPECT_EQ(BytesToText(ByteBuffer()), Text());
  EXPECT_EQ(BytesToText(ByteBuffer("ab\0cd"sv)), Text("ab"));
  EXPECT_EQ(BytesToText(ByteBuffer("\0cd"sv)), Text());
  EXPECT_EQ(BufferTextAt(ByteBuffer("xy\0z"sv)), Text("xy"));
  EXPECT_EQ(BytesLength(ByteBuffer("ab\0cd"sv)), 5);
  EXPECT_EQ(BytesLength(ByteBuffer()), 0);
}

TEST(Buffers, CuttingAndJoining) {
  // BlankBytes gives zero-filled bytes. A count of zero or below gives the empty buffer.
  const ByteBuffer blank = BlankBytes(2048);
  EXPECT_EQ(blank, ByteBuffer(std::string(2048, '\0')));
  EXPECT_EQ(BlankBytes(0), ByteBuffer());
  EXPECT_EQ(BlankBytes(-3), ByteBuffer());
  // The count is clamped. Zero or negative gives empty, and anything past the size (INT_MAX too)
  // gives the whole buffer. Embedded NULs are kept.
  EXPECT_EQ(BytesLeft(blank, 0), ByteBuffer());
  EXPECT_EQ(BytesLeft(blank, -1), ByteBuffer());
  EXPECT_EQ(BytesLeft(blank, 5000), blank);
  EXPECT_EQ(BytesLeft(blank, INT_MAX), blank);
  EXPECT_EQ(BytesLeft(ByteBuffer("a\0bc"sv), 3), ByteBuffer("a\0b"sv));
  // ConcatBytes takes any number of parts. Empty parts add nothing, and NULs at the joins survive.
  EXPECT_EQ(ConcatBytes(ByteBuffer("a\0"sv), ByteBuffer(), ByteBuffer("\0b"sv)),
            ByteBuffer("a\0\0b"sv));
  EXPECT_EQ(ConcatBytes(ByteBuffer(), ByteBuffer()), ByteBuffer());
  EXPECT_EQ(ByteBuffer({0x41, 0x00, 0xFF}), ByteBuffer("A\0\xFF"sv));
}

// At most the buffer's size is copied, and no terminating NUL is added. A missing, negative or
// too-large limit copies all 5 bytes, a limit of 2 copies 2, and 0 copies none.
TEST(Buffers, WriteToMemoryCopiesNoMoreThanTheBuffer) {
  const ByteBuffer buffer("abc\0e"sv);
  char memory[8];
  // Filling with '#' makes any byte written past the expected end show up in the comparison.
  auto reset = [&] { std::string(8, '#').copy(memory, 8); };
  reset();
  WriteToMemory(buffer, memory);
  EXPECT_EQ(std::string_view(memory, 8), "abc\0e###"sv);
  reset();
  WriteToMemory(buffer, memory, 2);
  EXPECT_EQ(std::string_view(memory, 8), "ab######"sv);
  reset();
  WriteToMemory(buffer, memory, 100);
  EXPECT_EQ(std::string_view(memory, 8), "abc\0e###"sv);
  reset();
  WriteToMemory(buffer, memory, -1);
  EXPECT_EQ(std::string_view(memory, 8), "abc\0e###"sv);
  reset();
  WriteToMemory(buffer, memory, 0);
  EXPECT_EQ(std::string_view(memory, 8), "########"sv);
  WriteToMemory(ByteBuffer(), memory);
  EXPECT_EQ(std::string_view(memory, 8), "########"sv);
}

class WriteFileBytesTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/linkgrab-buffers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Only files registered through Path are unlinked. rmdir fails silently if anything else was
  // left in the folder.
  void TearDown() override {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
  }
  // Registers the name for removal before the file exists. unlink on a file never created just
  // fails.
  std::string Path(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(WriteFileBytesTest, CreatesTruncatesAndFails) {
  const std::string path = Path("out.bin");
  EXPECT_TRUE(WriteFileBytes(Text(path), ByteBuffer("long content\0x"sv)));
  EXPECT_EQ(Read(path), "long content\0x"sv);
  // A shorter second write must truncate. Only "ab" may remain, not "ab" followed by the tail of
  // the first content.
  EXPECT_TRUE(WriteFileBytes(Text(path), ByteBuffer("ab"sv)));
  EXPECT_EQ(Read(path), "ab");
  const std::string empty = Path("empty.bin");
  // An empty buffer still creates the file, with size 0.
  EXPECT_TRUE(WriteFileBytes(Text(empty), ByteBuffer()));
  struct stat info {};
  ASSERT_EQ(stat(empty.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  // An empty path, a missing parent folder and a folder itself each return false rather than
  // creating anything.
  EXPECT_FALSE(WriteFileBytes(Text(), ByteBuffer("x"sv)));
  EXPECT_FALSE(WriteFileBytes(Text(dir_ + "/no/such/folder/f"), ByteBuffer("x"sv)));
  EXPECT_FALSE(WriteFileBytes(Text(dir_), ByteBuffer("x"sv)));  // a folder is not a file
}

TEST_F(WriteFileBytesTest, ReportsAFullDevice) {
  // Opening /dev/full succeeds but every write fails, so this checks that a write error, not only
  // an open error, is reported.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(WriteFileBytes(Text("/dev/full"), ByteBuffer("x"sv)));
}

}  // namespace
}  // namespace lg
