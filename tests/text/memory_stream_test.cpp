// Memory streams: records with their roll-back, lines, the handle table and its concurrency.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/memory_stream.h"

namespace lg {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

ByteBuffer B(std::string_view bytes) {
  return ByteBuffer(bytes);
}

std::string LengthField(std::int32_t length) {
  const auto v = static_cast<std::uint32_t>(length);
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

// One open stream per test, closed whatever happens.
class StreamTest : public testing::Test {
 protected:
  void SetUp() override {
    stream_ = OpenMemoryStream();
    ASSERT_NE(stream_, 0u);
  }
  void TearDown() override { CloseStream(stream_); }
  StreamHandle stream_ = 0;
};

TEST_F(StreamTest, RecordRoundTripKeepsEmptySlotsAndNulBytes) {
  const Record written = {
      B("first\0slot"sv), B(""), B(""), B("\xFF\x00\x01"sv), B(""), B(""), B("")};
  ASSERT_TRUE(WriteRecord(stream_, written));
  ASSERT_TRUE(SeekToStart(stream_));
  Record read(7, B("old"));
  ASSERT_TRUE(ReadRecord(stream_, read));
  EXPECT_EQ(read, written);
  EXPECT_TRUE(AtEnd(stream_));
  Record more(1, B("keep"));
  EXPECT_FALSE(ReadRecord(stream_, more));  // nothing left
  EXPECT_EQ(more[0], B("keep"));
}

TEST_F(StreamTest, RecordLayoutIsLengthThenBytesForEachSlot) {
  ASSERT_TRUE(WriteRecord(stream_, {B("abc"), B(""), B(""), B(""), B(""), B(""), B("")}));
  // 4 + 3 + 6 * 4 bytes: read back as one slot spanning the first entry, then 24 zero bytes.
  ASSERT_TRUE(SeekToStart(stream_));
  Record first(1);
  ASSERT_TRUE(ReadRecord(stream_, first));
  EXPECT_EQ(first[0], B("abc"));
  Record rest(6, B("x"));
  ASSERT_TRUE(ReadRecord(stream_, rest));
  EXPECT_EQ(rest, Record(6));
  EXPECT_TRUE(AtEnd(stream_));

  StreamHandle raw = OpenMemoryStream();
  ASSERT_TRUE(WriteStreamBytes(raw, B(LengthField(3) + "abc" + std::string(24, '\0'))));
  ASSERT_TRUE(SeekToStart(raw));
  Record again(7);
  ASSERT_TRUE(ReadRecord(raw, again));
  EXPECT_TRUE(AtEnd(raw));
  EXPECT_EQ(again[0], B("abc"));
  CloseStream(raw);
}

TEST_F(StreamTest, WritingOverwritesAtThePosition) {
  ASSERT_TRUE(WriteRecord(stream_, {B("a long first slot"), B("second")}));
  ASSERT_TRUE(SeekToStart(stream_));
  ASSERT_TRUE(WriteRecord(stream_, {B("short"), B("2")}));
  ASSERT_TRUE(SeekToStart(stream_));
  Record read(2);
  ASSERT_TRUE(ReadRecord(stream_, read));
  EXPECT_EQ(read, (Record{B("short"), B("2")}));
  EXPECT_FALSE(AtEnd(stream_));  // the tail of the longer record is still there
}

// Each corrupt tail must fail to read as a record of three slots, leave the record as it was and
// put the position back, so that a reader of one slot then still finds the first entry.
TEST_F(StreamTest, CorruptRecordsFailAndRollBack) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"two entries of three", LengthField(1) + "a" + LengthField(0)},
      {"negative length", LengthField(1) + "a" + LengthField(-1) + "xyz" + LengthField(0)},
      {"most negative length", LengthField(1) + "a" + LengthField(INT32_MIN) + LengthField(0)},
      {"huge length", LengthField(1) + "a" + LengthField(0x7FFFFFFF) + "xyz"},
      {"length past the end", LengthField(1) + "a" + LengthField(0) + LengthField(5) + "abc"},
      {"cut length field", LengthField(1) + "a" + LengthField(0) + "\x01\x00"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamHandle s = OpenMemoryStream();
    ASSERT_TRUE(WriteRecord(s, {B("head")}));
    ASSERT_TRUE(WriteStreamBytes(s, B(c.bytes)));
    ASSERT_TRUE(SeekToStart(s));
    Record head(1);
    ASSERT_TRUE(ReadRecord(s, head));
    Record three = {B("x"), B("y"), B("z")};
    EXPECT_FALSE(ReadRecord(s, three));
    EXPECT_EQ(three, (Record{B("x"), B("y"), B("z")}));
    Record one(1);
    ASSERT_TRUE(ReadRecord(s, one));
    EXPECT_EQ(one[0], B("a"));
    CloseStream(s);
  }
  Record none = {B("kept")};
  EXPECT_FALSE(ReadRecord(stream_, none));  // an empty stream
  EXPECT_EQ(none[0], B("kept"));
  Record zero;
  EXPECT_TRUE(ReadRecord(stream_, zero));  // no slots asked for, none read
}

std::vector<std::string> ReadAllLines(StreamHandle s) {
  std::vector<std::string> lines;
  for (int guard = 0; !AtEnd(s) && guard < 1000; ++guard) lines.push_back(ReadLine(s).bytes());
  return lines;
}

TEST_F(StreamTest, LinesOfHeaderText) {
  const Text header("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX: in\rside\r\n\r\nlast");
  ASSERT_TRUE(WriteStreamText(stream_, header));
  ASSERT_TRUE(SeekToStart(stream_));
  EXPECT_EQ(ReadAllLines(stream_), (std::vector<std::string>{"HTTP/1.1 200 OK", "Set-Cookie: a=1",
                                                             "X: in\rside", "", "last"}));
  EXPECT_TRUE(AtEnd(stream_));
  EXPECT_EQ(ReadLine(stream_), Text());
}

TEST(StreamLines, Table) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"LF only", "a\nb\n", {"a", "b"}},
      {"no final LF", "a\r\nb", {"a", "b"}},
      {"empty", "", {}},
      {"only LF", "\n", {""}},
      {"NUL ends the text", "a\nb\0c\nd"s, {"a", "b"}},
      {"0x1A ends the text",
       "a\nb\x1A"
       "c\n",
       {"a", "b"}},
      {"LF as trail byte", "\xB0\nx\ny", {"\xB0\nx", "y"}},
      {"0x1A as trail byte",
       "\xB0\x1A"
       "a\nb",
       {"\xB0\x1A"
        "a",
        "b"}},
      {"NUL after lead byte", "\xB0\0x"s, {"\xB0"}},
      {"lead byte at the end", "ab\xB0", {"ab\xB0"}},
      {"CR removed once", "a\r\r\nb", {"a\r", "b"}},
      // The euro sign 0x80 and 0xFF are characters of one byte: the LF after them ends the line.
      {"LF after 0x80", "5\x80\nx", {"5\x80", "x"}},
      {"CR LF after 0xFF", "\xFF\r\nx\xFF", {"\xFF", "x\xFF"}},
      {"0x1A after 0x80", "a\x80\x1A\nb", {"a\x80"}},
      {"0x80 as trail byte", "\xB0\x80\nx", {"\xB0\x80", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamHandle s = OpenMemoryStream();
    ASSERT_TRUE(WriteStreamBytes(s, B(c.bytes)));
    ASSERT_TRUE(SeekToStart(s));
    EXPECT_EQ(ReadAllLines(s), c.lines);
    EXPECT_TRUE(AtEnd(s));
    // Reading at a stopping byte neither moves nor returns anything.
    EXPECT_EQ(ReadLine(s), Text());
    EXPECT_TRUE(AtEnd(s));
    CloseStream(s);
  }
}

TEST(StreamHandles, ClosedAndUnknownHandlesAreHarmless) {
  const StreamHandle s = OpenMemoryStream();
  ASSERT_TRUE(WriteStreamText(s, Text("x\ny")));
  CloseStream(s);
  CloseStream(s);
  for (StreamHandle h : {s, StreamHandle{0}, StreamHandle{0xFFFFFFFF}}) {
    Record record = {B("kept")};
    EXPECT_FALSE(WriteRecord(h, record));
    EXPECT_FALSE(ReadRecord(h, record));
    EXPECT_EQ(record[0], B("kept"));
    EXPECT_FALSE(SeekToStart(h));
    EXPECT_FALSE(WriteStreamText(h, Text("a")));
    EXPECT_FALSE(WriteStreamBytes(h, B("a")));
    EXPECT_EQ(ReadLine(h), Text());
    EXPECT_TRUE(AtEnd(h));
    CloseStream(h);
  }
  const StreamHandle next = OpenMemoryStream();
  EXPECT_NE(next, s);  // never reused
  EXPECT_TRUE(AtEnd(next));
  CloseStream(next);
}

TEST(StreamHandles, ConcurrentOpenUseAndCloseKeepStreamsApart) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 1000;
  std::vector<std::vector<StreamHandle>> issued(kThreads);
  std::atomic<int> rounds{0};
  std::atomic<int> crossed{0};          // a stream held another thread's bytes
  std::atomic<int> failedWhileOpen{0};  // a round failed on a stream nobody had closed
  std::atomic<int> waiting{kThreads};   // all threads start their rounds together
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &issued, &rounds, &crossed, &failedWhileOpen, &waiting] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        const StreamHandle s = OpenMemoryStream();
        issued[t].push_back(s);
        const std::string mine = std::to_string(t) + ":" + std::to_string(round);
        Record record = {B(mine), B(std::string(round % 7, '\0'))};
        Record back(2);
        const bool written = WriteRecord(s, record) && SeekToStart(s);
        std::this_thread::yield();  // the other threads open, use and close streams meanwhile
        const bool read = written && ReadRecord(s, back);
        // A record read back is this round's own, whatever the neighbours do.
        if (read && back != record) ++crossed;
        if (read && back == record && AtEnd(s)) {
          ++rounds;
        } else if (SeekToStart(s)) {
          ++failedWhileOpen;  // only a neighbour's close may make a round fail
        }
        // Close someone else's handle too: it may or may not be open, and must do no harm.
        CloseStream(s ^ 1u);
        CloseStream(s);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(crossed.load(), 0);
  EXPECT_EQ(failedWhileOpen.load(), 0);
  // Of two handles h and h ^ 1 whichever round ends first closes the other: one of the two
  // rounds at least succeeds.
  EXPECT_GE(rounds.load(), kThreads * kRounds / 2);
  // The table itself stays sound: every handle distinct, none of them 0.
  std::set<StreamHandle> all;
  for (const auto& v : issued) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_EQ(all.count(0), 0u);
}

TEST(StreamHandles, ConcurrentStreamsWithoutInterferenceAllSucceed) {
  constexpr int kThreads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < 300; ++round) {
        const StreamHandle s = OpenMemoryStream();
        const Text text(std::to_string(t) + "\r\n" + std::to_string(round));
        bool ok = WriteStreamText(s, text) && SeekToStart(s);
        ok = ok && ReadLine(s) == Text(std::to_string(t)) &&
             ReadLine(s) == Text(std::to_string(round)) && AtEnd(s);
        if (!ok) ++failures;
        CloseStream(s);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(StreamHandles, CloseWhileAnotherThreadKeepsUsingTheHandle) {
  for (int round = 0; round < 50; ++round) {
    const StreamHandle s = OpenMemoryStream();
    std::atomic<bool> started{false};
    std::thread user([s, &started] {
      started = true;
      // Keeps working on the handle; once closed, every call fails harmlessly.
      for (int i = 0; i < 2000; ++i) {
        WriteStreamText(s, Text("line\n"));
        SeekToStart(s);
        ReadLine(s);
        AtEnd(s);
        WriteRecord(s, {B("a"), B("b")});
      }
    });
    while (!started) std::this_thread::yield();
    CloseStream(s);
    user.join();
    EXPECT_FALSE(SeekToStart(s));
  }
}

}  // namespace
}  // namespace lg

namespace lg {
namespace {

// Arbitrary bytes read as records and lines: no crash, reading always ends, and a failed record
// read leaves the position for the next reader.
TEST(BadInput, ArbitraryStreamContents) {
  std::mt19937 rng(17);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(rng() % 40, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 4 == 0 ? rng() % 3 : rng());
    StreamHandle s = OpenMemoryStream();
    ASSERT_TRUE(WriteStreamBytes(s, ByteBuffer(bytes)));
    ASSERT_TRUE(SeekToStart(s));
    Record record(1 + rng() % 4, ByteBuffer("before"));
    const Record copy = record;
    if (!ReadRecord(s, record)) {
      EXPECT_EQ(record, copy);
      // The position is still 0: the lines read now cover the first bytes.
      const Text first = ReadLine(s);
      EXPECT_EQ(bytes.compare(0, first.view().size(), first.view()), 0);
    }
    ASSERT_TRUE(SeekToStart(s));
    int lines = 0;
    while (!AtEnd(s)) {
      ReadLine(s);
      ASSERT_LE(++lines, 41);
    }
    CloseStream(s);
  }
}

}  // namespace
}  // namespace lg
