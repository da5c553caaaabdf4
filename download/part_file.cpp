// Finding, making, syncing and finishing a download's own .part.
#include "download/part_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "download/file_name.h"
#include "download/no_replace_move.h"

namespace lg {

namespace {

const char kPartSuffix[] = ".part";
constexpr std::size_t kPartSuffixSize = sizeof kPartSuffix - 1;
constexpr int kMaxNumberedNames = 9999;

// The number n for which entry is NumberedFileName(baseName, n) + ".part" (0: baseName itself).
std::optional<int> CandidateNumber(const std::string& entry, const std::string& baseName) {
  if (entry.size() <= kPartSuffixSize ||
      entry.compare(entry.size() - kPartSuffixSize, kPartSuffixSize, kPartSuffix) != 0) {
    return std::nullopt;
  }
  const std::string base = entry.substr(0, entry.size() - kPartSuffixSize);
  if (base == baseName) return 0;
  const std::size_t open = base.rfind(" (");
  if (open == std::string::npos) return std::nullopt;
  const std::size_t digits = open + 2;
  const std::size_t close = base.find(')', digits);
  if (close == std::string::npos || close == digits || close - digits > 4 ||
      base.find_first_not_of("0123456789", digits) != close) {
    return std::nullopt;
  }
  const int n = std::stoi(base.substr(digits, close - digits));
  if (n < 1 || NumberedFileName(baseName, n) != base) return std::nullopt;
  return n;
}

// Takes the lock that keeps a second download out of the .part. A file system without locks
// leaves the exclusive creation as the only guard.
bool Lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == ENOLCK || errno == EOPNOTSUPP;
  }
  return true;
}

bool SameFile(int fd, const std::string& path) {
  struct stat open;
  struct stat named;
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

PartFile::PartFile(std::string folder, std::string name, int fd, PartRecord record)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      path_(folder_ + "/" + name_),
      fd_(fd),
      record_(std::move(record)) {}

PartFile::~PartFile() {
  ::close(fd_);
}

PartOutcome PartFile::Find(const std::string& folder, const std::string& baseName,
                           const std::string& address) {
  PartOutcome outcome;
  std::map<int, std::string> candidates;  // by number, so that the earliest name goes first
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (auto n = CandidateNumber(entry->d_name, baseName)) candidates[*n] = entry->d_name;
    }
    ::closedir(dir);
  } else {
    outcome.systemError = errno;
    return outcome;
  }
  for (const auto& [n, name] : candidates) {
    const std::string path = folder + "/" + name;
    std::optional<PartRecord> record = ReadPartRecord(path);
    if (!record || record->address != address) continue;  // not this download's
    // Never through a symbolic link, and without blocking on a pipe.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // a record whose .part is gone
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
        outcome.notRegularFile = name;
      } else {
        outcome.systemError = errno;
      }
      return outcome;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      outcome.notRegularFile = name;
      return outcome;
    }
    // Read again under the lock: the record seen before may have been another download's,
    // which held the .part at the time.
    if (!Lock(fd) || !(record = ReadPartRecord(path)) || record->address != address) {
      ::close(fd);
      continue;
    }
    // Bytes the record names that are no longer in the file (someone cut it) are not there.
    record->onDisk = record->onDisk.ClippedTo(static_cast<std::uint64_t>(info.st_size));
    outcome.part.reset(new PartFile(folder, name, fd, std::move(*record)));
    return outcome;
  }
  return outcome;
}

PartOutcome PartFile::Claim(const std::string& folder, const std::string& baseName,
                            const PartRecord& record) {
  PartOutcome outcome;
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    const std::string name = (n == 0 ? baseName : NumberedFileName(baseName, n)) + kPartSuffix;
    const std::string path = folder + "/" + name;
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      outcome.systemError = errno;
      return outcome;
    }
    // A file under the record's name that is not a record (a user's own) keeps the name taken;
    // a record whose .part is gone is an old one of a download's and may be replaced.
    struct stat info;
    const bool recordNameTaken =
        ::lstat(PartRecordPath(path).c_str(), &info) == 0 && !ReadPartRecord(path);
    if (recordNameTaken || !Lock(fd)) {
      ::unlink(path.c_str());
      ::close(fd);
      continue;
    }
    if (const int error = WritePartRecord(path, record)) {
      ::unlink(path.c_str());
      ::close(fd);
      outcome.systemError = error;
      return outcome;
    }
    outcome.part.reset(new PartFile(folder, name, fd, record));
    return outcome;
  }
  outcome.systemError = EEXIST;
  return outcome;
}

int PartFile::Checkpoint(const ByteRanges& onDisk) {
  if (::fdatasync(fd_) != 0 && errno != EINVAL) return errno;
  PartRecord record = record_;
  record.onDisk = onDisk;
  if (const int error = WritePartRecord(path_, record)) return error;
  record_ = std::move(record);
  return 0;
}

int PartFile::StartOver(const PartRecord& record) {
  // The record goes first: until the new one is written, the old one must not name bytes that
  // the cut below takes away.
  PartRecord empty = record;
  empty.onDisk.Clear();
  if (const int error = WritePartRecord(path_, empty)) return error;
  record_ = std::move(empty);
  if (::ftruncate(fd_, 0) != 0) return errno;
  return 0;
}

std::optional<std::string> PartFile::MoveIntoPlace(std::uint64_t size, const std::string& name,
                                                   int* error) {
  // On the disk before the file takes its name, so that a crash never leaves a short file under
  // the final name.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 || (::fsync(fd_) != 0 && errno != EINVAL)) {
    *error = errno;
    return std::nullopt;
  }
  std::optional<std::string> path = MoveWithoutReplacing(path_, folder_, name);
  if (!path) {
    *error = errno;
    return std::nullopt;
  }
  moved_ = true;
  RemovePartRecord(path_);
  return path;
}

void PartFile::Remove() {
  if (moved_ || !SameFile(fd_, path_)) return;
  ::unlink(path_.c_str());
  RemovePartRecord(path_);
}

}  // namespace lg
