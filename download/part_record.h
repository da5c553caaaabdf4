// The record kept beside a download's .part file: which address and which version of the file the
// bytes belong to, and which byte ranges of it are on disk. It lives in a small file next to the
// .part ("<name>.part.record") rather than in an extended attribute, so that it works on every
// file system a download folder may sit on (tmpfs before 6.6, NFSv3, FAT, many FUSE ones have no
// user attributes) and can be replaced atomically with a rename.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lg {

// Bytes [first, end) of a file.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  bool operator==(const ByteRange& other) const { return first == other.first && end == other.end; }
};

// A set of byte ranges, kept sorted, without empty ranges, with touching ranges merged.
class ByteRanges {
 public:
  void Add(ByteRange range);
  void Clear() { ranges_.clear(); }
  bool empty() const { return ranges_.empty(); }
  const std::vector<ByteRange>& ranges() const { return ranges_; }
  // The end of the range that starts at byte 0; 0 when there is none.
  std::uint64_t PrefixEnd() const;
  // Whether every byte of [0, size) is in the set.
  bool Covers(std::uint64_t size) const { return PrefixEnd() >= size; }
  // The ranges of [0, size) that are not in the set.
  ByteRanges Missing(std::uint64_t size) const;
  // The set without any byte from size on.
  ByteRanges ClippedTo(std::uint64_t size) const;
  bool operator==(const ByteRanges& other) const { return ranges_ == other.ranges_; }

 private:
  std::vector<ByteRange> ranges_;
};

struct PartRecord {
  std::string address;                 // the address as it was transferred
  std::string etag;                    // the server's strong ETag, quotes included; empty when none
  std::string lastModified;            // the server's Last-Modified value; empty when none
  std::optional<std::uint64_t> total;  // the file's size, when the server said it
  ByteRanges onDisk;                   // bytes written to the .part and synced to the disk

  // What If-Range carries to ask for "the rest of this very file": the ETag, else the date;
  // empty when the server gave neither (such a .part cannot be continued safely).
  const std::string& Validator() const { return etag.empty() ? lastModified : etag; }
  bool operator==(const PartRecord& other) const;
};

// The record as text; ParsePartRecord reads it back. nullopt for text that is not a record (a
// file of the user's that happens to carry the name, a damaged one).
std::string FormatPartRecord(const PartRecord& record);
std::optional<PartRecord> ParsePartRecord(std::string_view text);

// The record file that belongs to a .part path.
std::string PartRecordPath(const std::string& partPath);

// Reads the record of partPath. nullopt when there is none, or when what is there is not a
// regular file holding a record (symbolic links are not followed).
std::optional<PartRecord> ReadPartRecord(const std::string& partPath);

// Replaces the record of partPath atomically: written to a temporary file beside it, synced, then
// renamed over the old one, so that a crash leaves either the old record or the new one. The
// caller syncs the data the record names before. Returns 0 or an errno.
int WritePartRecord(const std::string& partPath, const PartRecord& record);

// Removes the record of partPath. Returns 0 (also when there was none) or an errno.
int RemovePartRecord(const std::string& partPath);

}  // namespace lg
