// The .part record: its text form and the file beside the .part that holds it.
#include "download/part_record.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace lg {

namespace {

// The first line of every record; a record whose meaning changes gets a new number.
const char kHeader[] = "linkgrab-part-record 1";
const char kRecordSuffix[] = ".record";
// Far more than any record needs (a range is one short line); a longer file is not a record.
constexpr std::size_t kMaxRecordSize = 1u << 20;

// At most 19 digits, so value * 10 + digit cannot overflow 64 bits; leading zeros are accepted
// ("007" gives 7), while signs, spaces and an empty value are refused.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// A value goes on one line: one with a line break or another control byte is left out.
bool FitsOnALine(std::string_view value) {
  return std::none_of(value.begin(), value.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

// Example: {[0,10), [20,30)} plus [10,20): the search stops at [0,10), whose end 10 is not below
// 10; the loop then absorbs it and [20,30), since touching counts, leaving the single range
// [0,30).
void ByteRanges::Add(ByteRange range) {
  // Empty or reversed ranges are dropped; ClippedTo and Missing rely on this.
  if (range.end <= range.first) return;
  // The first range that ends at or after the new one's start: it and those after it that begin
  // no later than the new one's end merge with it.
  auto from = std::lower_bound(ranges_.begin(), ranges_.end(), range.first,
                               [](const ByteRange& r, std::uint64_t at) { return r.end < at; });
  auto to = from;
  while (to != ranges_.end() && to->first <= range.end) {
    range.first = std::min(range.first, to->first);
    range.end = std::max(range.end, to->end);
    ++to;
  }
  // erase returns the spot where the merged ranges stood, so inserting there keeps the vector
  // sorted.
  from = ranges_.erase(from, to);
  ranges_.insert(from, range);
}

std::uint64_t ByteRanges::PrefixEnd() const {
  // The set is sorted, so only its front can start at byte 0.
  return !ranges_.empty() && ranges_.front().first == 0 ? ranges_.front().end : 0;
}

// Example: {[5,10)} with size 20 gives {[0,5), [10,20)}. A range at byte 0 makes {0, 0}, which Add
// drops; a range past size leaves at beyond size, so nothing more is added.
ByteRanges ByteRanges::Missing(std::uint64_t size) const {
  ByteRanges missing;
  std::uint64_t at = 0;
  for (const ByteRange& r : ranges_) {
    if (r.first >= size) break;
    missing.Add({at, r.first});
    at = r.end;
  }
  if (at < size) missing.Add({at, size});
  return missing;
}

ByteRanges ByteRanges::ClippedTo(std::uint64_t size) const {
  ByteRanges clipped;
  // A range that starts at or after size becomes empty and Add drops it; [90,120) clipped to 100
  // becomes [90,100).
  for (const ByteRange& r : ranges_) clipped.Add({r.first, std::min(r.end, size)});
  return clipped;
}

bool PartRecord::operator==(const PartRecord& other) const {
  return address == other.address && etag == other.etag && lastModified == other.lastModified &&
         total == other.total && onDisk == other.onDisk;
}

std::string FormatPartRecord(const PartRecord& record) {
  std::string text = std::string(kHeader) + "\n";
  // Empty values and those with control bytes are left out; a record without an address line reads
  // back as no record at all.
  auto line = [&text](const char* key, const std::string& value) {
    if (value.empty() || !FitsOnALine(value)) return;
    text += key;
    text += ' ';
    text += value;
    text += '\n';
  };
  line("address", record.address);
  line("etag", record.etag);
  line("last-modified", record.lastModified);
  if (record.total) line("total", std::to_string(*record.total));
  for (const ByteRange& r : record.onDisk.ranges()) {
    text += "range " + std::to_string(r.first) + " " + std::to_string(r.end) + "\n";
  }
  return text;
}

// Strict on purpose: a wrong header, an unknown or repeated key (only "range" may repeat), an
// empty value or a last line without a break rejects the whole text.
std::optional<PartRecord> ParsePartRecord(std::string_view text) {
  const std::size_t headerEnd = text.find('\n');
  if (headerEnd == text.npos || text.substr(0, headerEnd) != kHeader) return std::nullopt;
  text.remove_prefix(headerEnd + 1);
  PartRecord record;
  std::set<std::string_view> seen;
  std::uint64_t rangesEnd = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == text.npos) return std::nullopt;  // every line ends with a line break
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t space = line.find(' ');
    if (space == line.npos || space + 1 == line.size()) return std::nullopt;
    const std::string_view key = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    if (key != "range" && !seen.insert(key).second) return std::nullopt;
    if (key == "address") {
      record.address = std::string(value);
    } else if (key == "etag") {
      record.etag = std::string(value);
    } else if (key == "last-modified") {
      record.lastModified = std::string(value);
    } else if (key == "total") {
      record.total = ParseNumber(value);
      if (!record.total) return std::nullopt;
    } else if (key == "range") {
      const std::size_t gap = value.find(' ');
      if (gap == value.npos) return std::nullopt;
      const std::optional<std::uint64_t> first = ParseNumber(value.substr(0, gap));
      const std::optional<std::uint64_t> last = ParseNumber(value.substr(gap + 1));
      if (!first || !last || *last <= *first) return std::nullopt;
      // Add merges the ranges again, so overlapping or unsorted lines still give a well-formed
      // set.
      record.onDisk.Add({*first, *last});
      rangesEnd = std::max(rangesEnd, *last);
    } else {
      return std::nullopt;
    }
  }
  if (record.address.empty()) return std::nullopt;
  // A range that reaches past the stated size makes the record invalid.
  if (record.total && rangesEnd > *record.total) return std::nullopt;
  return record;
}

std::string PartRecordPath(const std::string& partPath) {
  return partPath + kRecordSuffix;
}

std::optional<PartRecord> ReadPartRecord(const std::string& partPath) {
  // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps a pipe from blocking the open; fstat
  // then refuses anything but a regular file.
  const int fd = ::open(PartRecordPath(partPath).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<std::uint64_t>(info.st_size) <= kMaxRecordSize;
  while (ok) {
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ok = count == 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(count));
    // Checked again while reading, since the file may grow after fstat.
    ok = text.size() <= kMaxRecordSize;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return ParsePartRecord(text);
}

int WritePartRecord(const std::string& partPath, const PartRecord& record) {
  const std::string path = PartRecordPath(partPath);
  std::string temporary = path + ".XXXXXX";
  // The temporary file sits in the same folder, so the rename below stays on one file system and
  // is atomic.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  const std::string text = FormatPartRecord(record);
  int error = 0;
  for (std::size_t done = 0; done < text.size() && error == 0;) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes would loop forever, so it counts as a full disk.
      error = written < 0 ? errno : ENOSPC;
    } else {
      done += static_cast<std::size_t>(written);
    }
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // The rename happens only after the sync and the close succeed; on any failure the temporary
  // file is removed and the old record stays as it was.
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

int RemovePartRecord(const std::string& partPath) {
  // A missing record is not an error.
  if (::unlink(PartRecordPath(partPath).c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace lg
