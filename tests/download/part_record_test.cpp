// The .part record: byte-range sets, the text form and what is refused as a record, and the
// atomic replacement of the file beside the .part.
#include "download/part_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

#include "download/temp_folder.h"

namespace lg {
namespace {

TEST(ByteRanges, KeepsRangesSortedAndMergesThoseThatTouchOrOverlap) {
  struct Case {
    const char* what;
    std::vector<ByteRange> added;
    std::vector<ByteRange> expected;
  };
  // Ranges are half-open [first, end): {5,5} holds nothing and {7,3} has its end before its start,
  // so both are dropped. {0,10} and {10,20} merge because one ends where the next starts, and
  // {1,9} joins {0,2}, {4,6} and {8,10} into {0,10} because it overlaps each of them.
  const Case cases[] = {
      {"empty ones are dropped", {{5, 5}, {7, 3}}, {}},
      {"apart, in any order", {{20, 30}, {0, 10}}, {{0, 10}, {20, 30}}},
      {"touching", {{0, 10}, {10, 20}}, {{0, 20}}},
      {"overlapping", {{5, 15}, {0, 10}}, {{0, 15}}},
      {"one that bridges several",
       {{0, 2}, {4, 6}, {8, 10}, {12, 14}, {1, 9}},
       {{0, 10}, {12, 14}}},
      {"inside another", {{0, 100}, {10, 20}}, {{0, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteRanges ranges;
    for (const ByteRange& r : c.added) ranges.Add(r);
    EXPECT_EQ(ranges.ranges(), c.expected);
  }
}

TEST(ByteRanges, TellsThePrefixTheGapsAndTheRangesWithinASize) {
  ByteRanges ranges;
  ranges.Add({0, 10});
  ranges.Add({20, 30});
  ranges.Add({40, 50});
  // The prefix is the range that starts at byte 0. The later ranges [20,30) and [40,50) do not
  // extend it.
  EXPECT_EQ(ranges.PrefixEnd(), 10u);
  // Covers(10) holds because bytes 0 to 9 are all held. Covers(11) fails because byte 10 is not.
  EXPECT_TRUE(ranges.Covers(10));
  EXPECT_FALSE(ranges.Covers(11));
  // Gaps are reported only below the given size. [40,50) already reaches past 45, so nothing after
  // 40 is missing; with a size of 60, [50,60) is added.
  EXPECT_EQ(ranges.Missing(45).ranges(), (std::vector<ByteRange>{{10, 20}, {30, 40}}));
  EXPECT_EQ(ranges.Missing(60).ranges(), (std::vector<ByteRange>{{10, 20}, {30, 40}, {50, 60}}));
  // [20,30) is cut at 25, and [40,50) lies wholly above 25, so it goes.
  EXPECT_EQ(ranges.ClippedTo(25).ranges(), (std::vector<ByteRange>{{0, 10}, {20, 25}}));
  ByteRanges late;
  late.Add({5, 10});
  EXPECT_EQ(late.PrefixEnd(), 0u);  // nothing from the first byte on
  EXPECT_EQ(late.Missing(10).ranges(), (std::vector<ByteRange>{{0, 5}}));
}

// The total is 3 MiB, or 3145728 bytes. The second range, [2097152, 2101248), holds 4096 bytes.
PartRecord Sample() {
  PartRecord record;
  record.address = "http://127.0.0.1:8080/download/f1/a%20b.zip?x=1";
  record.etag = "\"5f2a-9c1\"";
  record.lastModified = "Tue, 05 Mar 2024 08:00:00 GMT";
  record.total = 3u << 20;
  record.onDisk.Add({0, 1u << 20});
  record.onDisk.Add({2u << 20, (2u << 20) + 4096});
  return record;
}

TEST(PartRecordText, ReadsBackWhatItWrites) {
  const PartRecord record = Sample();
  // The text has a version line, one "key value" line per field that is set, and one "range" line
  // per held range, in sorted order.
  const std::string text = FormatPartRecord(record);
  EXPECT_EQ(text,
            "linkgrab-part-record 1\n"
            "address http://127.0.0.1:8080/download/f1/a%20b.zip?x=1\n"
            "etag \"5f2a-9c1\"\n"
            "last-modified Tue, 05 Mar 2024 08:00:00 GMT\n"
            "total 3145728\n"
            "range 0 1048576\n"
            "range 2097152 2101248\n");
  EXPECT_EQ(ParsePartRecord(text), record);

  // A record with only an address writes no etag, last-modified or total line at all, and it still
  // parses back equal.
  PartRecord bare;
  bare.address = "http://h/x";
  EXPECT_EQ(ParsePartRecord(FormatPartRecord(bare)), bare);
  // A validator that would break the line is left out rather than written.
  bare.etag = "\"a\nrange 0 99\"";
  EXPECT_EQ(FormatPartRecord(bare), "linkgrab-part-record 1\naddress http://h/x\n");
}

// Each text here must give nullopt. The "cut in a line" case drops the last newline with two
// digits, so its numbers still parse; it is refused because the line is left open.
TEST(PartRecordText, RefusesTextThatIsNotARecord) {
  const std::string good = FormatPartRecord(Sample());
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"a user's file", "my notes\n"},
      {"another version", "linkgrab-part-record 2\naddress http://h/x\n"},
      {"no address", "linkgrab-part-record 1\ntotal 10\n"},
      {"cut in a line", good.substr(0, good.size() - 3)},
      {"unknown key", good + "colour blue\n"},
      {"twice the same key", good + "total 5\n"},
      {"range past the total", "linkgrab-part-record 1\naddress a\ntotal 10\nrange 0 11\n"},
      {"empty range", "linkgrab-part-record 1\naddress a\nrange 5 5\n"},
      {"number with a sign", "linkgrab-part-record 1\naddress a\ntotal -1\n"},
      {"number too long", "linkgrab-part-record 1\naddress a\ntotal 99999999999999999999\n"},
      {"no value", "linkgrab-part-record 1\naddress \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ParsePartRecord(c.text).has_value());
  }
}

TEST(PartRecordFile, IsReplacedWholeAndReadOnlyFromARegularFile) {
  TempFolder folder;
  // The record is stored beside the .part under PartRecordPath(part), which is the .part name with
  // ".record" added.
  const std::string part = folder.path() + "/a.zip.part";
  EXPECT_FALSE(ReadPartRecord(part).has_value());

  PartRecord record = Sample();
  // WritePartRecord returns 0 on success and the errno value when it fails.
  ASSERT_EQ(WritePartRecord(part, record), 0);
  EXPECT_EQ(ReadPartRecord(part), record);
  // [1 MiB, 2 MiB) bridges the two held ranges, so the record now holds one range, [0, 2101248).
  // The second write replaces the file as a whole.
  record.onDisk.Add({1u << 20, 2u << 20});
  ASSERT_EQ(WritePartRecord(part, record), 0);
  EXPECT_EQ(ReadPartRecord(part), record);
  // No temporary file is left behind.
  EXPECT_EQ(folder.Names(), std::set<std::string>{"a.zip.part.record"});
  EXPECT_EQ(RemovePartRecord(part), 0);
  // Removing a record that is already gone still returns 0.
  EXPECT_EQ(RemovePartRecord(part), 0);
  EXPECT_TRUE(folder.Names().empty());

  // A link to a record elsewhere, or a pipe under the name, is no record (and never blocks).
  const std::string elsewhere = folder.path() + "/elsewhere.part";
  ASSERT_EQ(WritePartRecord(elsewhere, record), 0);
  // The symlink is placed at a.zip.part's record name and points to the real record of
  // elsewhere.part.
  ASSERT_EQ(::symlink(PartRecordPath(elsewhere).c_str(), PartRecordPath(part).c_str()), 0);
  EXPECT_FALSE(ReadPartRecord(part).has_value());
  const std::string piped = folder.path() + "/b.zip.part";
  ASSERT_EQ(::mkfifo(PartRecordPath(piped).c_str(), 0600), 0);
  EXPECT_FALSE(ReadPartRecord(piped).has_value());

  // A folder that cannot be written keeps the old record and reports why.
  if (::geteuid() != 0) {
    // Taking write permission from the folder makes the replacement fail. This part is skipped for
    // root, because root ignores permissions.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
    record.onDisk.Clear();
    EXPECT_EQ(WritePartRecord(elsewhere, record), EACCES);
    // The old record still holds its single merged range, [0, 2101248), and not the cleared set
    // that the failed write carried.
    EXPECT_EQ(ReadPartRecord(elsewhere)->onDisk.ranges().size(), 1u);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
  }
}

}  // namespace
}  // namespace lg
