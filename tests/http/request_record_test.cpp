// The request record: its slots, its switch text and its round trip through a memory stream.
#include "http/request_record.h"

#include <gtest/gtest.h>

#include "text/buffers.h"
#include "text/primitives.h"

namespace lg {
namespace {

// "真" and "假" in GBK.
const Text kTrue("\xD5\xE6");
const Text kFalse("\xBC\xD9");

// Reads the stream entry by entry from its start: the serialised record's slots, and whether the
// stream ends right after the last one.
std::vector<ByteBuffer> Entries(StreamHandle stream, int count, bool* endsThere) {
  // Rewinds first so the entries are counted from the record's start, whatever the stream's
  // position. Each one-slot Record takes exactly one entry, and a failed read ends the loop early,
  // so the vector can hold fewer than count.
  SeekToStart(stream);
  std::vector<ByteBuffer> entries;
  for (int i = 0; i < count; ++i) {
    Record one(1);
    if (!ReadRecord(stream, one)) break;
    entries.push_back(one[0]);
  }
  *endsThere = AtEnd(stream);
  return entries;
}

TEST(RequestRecordTest, PlainGetFillsTheSevenSlots) {
  const Text url("http://h/a");
  // The proxy, header, post data and cookie arguments are empty and the switch is on, so only the
  // URL, verb and switch slots carry bytes.
  RequestRecord record =
      MakeRequestRecord(url, Text("GET"), Text(), Text(), ByteBuffer(), Text(), true);
  EXPECT_EQ(SlotText(record, kUrlSlot), url);
  EXPECT_EQ(SlotText(record, kVerbSlot), Text("GET"));
  // The slots are checked by number; the slot index is printed with a failure so the differing one
  // can be found.
  for (int slot = 3; slot <= 6; ++slot) EXPECT_TRUE(record.slot(slot).empty()) << slot;
  EXPECT_EQ(SlotText(record, kRedirectSlot), kTrue);

  StreamHandle stream = OpenMemoryStream();
  ASSERT_TRUE(WriteRequestRecord(stream, record));
  bool endsThere = false;
  // Asking for eight entries shows there is no eighth: a record of exactly seven entries makes the
  // eighth read fail.
  std::vector<ByteBuffer> entries = Entries(stream, 8, &endsThere);
  ASSERT_EQ(entries.size(), 7u) << "seven entries and nothing after them";
  EXPECT_TRUE(endsThere);
  int serialised = 0;
  for (const ByteBuffer& entry : entries) serialised += 4 + entry.size();
  // Each entry is taken as a 4-byte length followed by its bytes. That gives 4+10 for the 10-byte
  // URL, 4+3 for "GET", 4 for each of the four empty slots and 4+2 for the two-byte switch text:
  // 43 bytes in all.
  EXPECT_EQ(serialised, 4 + url.size() + 4 + 3 + 4 * 4 + 4 + 2);
  CloseStream(stream);
}

TEST(RequestRecordTest, EverySlotTravelsThroughTheStream) {
  // The post data holds three NUL bytes, so a slot handled as C text would lose everything after
  // the first "a".
  const ByteBuffer postData(std::string("a\0b\0\0c", 6));
  RequestRecord record = MakeRequestRecord(Text("http://h/"), Text("POST"), Text("p:3128"),
                                           Text("X-A: 1\r\n"), postData, Text("k=v"), false);
  EXPECT_EQ(SlotText(record, kRedirectSlot), kFalse);
  StreamHandle stream = OpenMemoryStream();
  ASSERT_TRUE(WriteRequestRecord(stream, record));
  SeekToStart(stream);
  RequestRecord back;
  ASSERT_TRUE(ReadRequestRecord(stream, back));
  EXPECT_EQ(back, record);
  EXPECT_EQ(back.slot(kPostDataSlot), postData) << "NUL bytes in the post data survive";
  EXPECT_TRUE(AtEnd(stream));
  CloseStream(stream);
}

TEST(RequestRecordTest, ShortStreamLeavesRecordAndPositionAlone) {
  StreamHandle stream = OpenMemoryStream();
  // Five entries are fewer than the request record's seven, so the read must fail part way
  // through.
  Record five(5, ByteBuffer("x"));
  ASSERT_TRUE(WriteRecord(stream, five));
  SeekToStart(stream);
  RequestRecord record = MakeRequestRecord(Text("http://keep/"), Text("GET"), Text(), Text(),
                                           ByteBuffer(), Text(), true);
  const RequestRecord before = record;
  EXPECT_FALSE(ReadRequestRecord(stream, record));
  // A failed read leaves the caller's record exactly as it was, not half filled.
  EXPECT_EQ(record, before);
  // The position is back at the start: the five entries can still be read.
  Record again(5);
  EXPECT_TRUE(ReadRecord(stream, again));
  CloseStream(stream);
  // Once the handle is closed, both reading and writing through it fail.
  EXPECT_FALSE(ReadRequestRecord(stream, record)) << "a closed stream";
  EXPECT_FALSE(WriteRequestRecord(stream, record));
}

TEST(RequestRecordTest, SwitchIsTrueOnlyForTheExactTrueText) {
  RequestRecord record;
  // Only the exact two-byte true text counts as on. The same bytes with a blank before or after,
  // the false text, empty text and ASCII words all read as off.
  const struct {
    Text text;
    bool expected;
  } cases[] = {{kTrue, true},
               {kFalse, false},
               {Text(), false},
               {Text("\xD5\xE6 "), false},
               {Text(" \xD5\xE6"), false},
               {Text("true"), false},
               {Text("1"), false}};
  for (const auto& c : cases) {
    SetSlotText(record, kRedirectSlot, c.text);
    EXPECT_EQ(SlotSwitch(record, kRedirectSlot), c.expected) << c.text.bytes();
  }
  // SetSlotSwitch must write text that SlotSwitch reads back as on.
  SetSlotSwitch(record, kRedirectSlot, true);
  EXPECT_TRUE(SlotSwitch(record, kRedirectSlot));
}

TEST(RequestRecordTest, SlotTextStopsAtTheFirstNul) {
  RequestRecord record;
  // Writes raw bytes straight into the slot rather than through SetSlotText, so the NUL really
  // sits inside the slot.
  record.slot(kBodySlot) = ByteBuffer(std::string("ab\0cd", 5));
  EXPECT_EQ(SlotText(record, kBodySlot), Text("ab"));
  // Setting empty text stores no bytes at all, not even a terminating NUL.
  SetSlotText(record, kVerbSlot, Text());
  EXPECT_TRUE(record.slot(kVerbSlot).empty());
}

}  // namespace
}  // namespace lg
