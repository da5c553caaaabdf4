// A download's own .part file in the download folder: made exclusively by the download that owns
// it, never a symbolic link or anything but a regular file, locked while the download runs, and
// carrying a record of what its bytes belong to. A .part without a matching record (another
// address's, a user's own "x.part") is never opened for writing; a new download takes the next
// free name instead.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "download/part_record.h"

namespace lg {

class PartFile;

// What looking for or making a .part came to.
struct PartOutcome {
  std::unique_ptr<PartFile> part;  // the .part found or made; empty otherwise
  int systemError = 0;             // errno when a file could not be read, made or written
  // The name (UTF-8) of a .part whose record names the address but which is not a regular file
  // (a symbolic link, a folder, a pipe): refused, and left as it is.
  std::string notRegularFile;
};

class PartFile {
 public:
  // The .part of baseName ("<baseName>.part", or "<baseName (n)>.part" as NumberedFileName names
  // it) in folder whose record names address and that no running download holds: opened and
  // locked. An empty outcome when there is none.
  static PartOutcome Find(const std::string& folder, const std::string& baseName,
                          const std::string& address);
  // A new, empty .part for baseName under the first name that neither a file nor someone else's
  // record holds, created exclusively, locked, with record written beside it.
  static PartOutcome Claim(const std::string& folder, const std::string& baseName,
                           const PartRecord& record);

  // Closes the .part (which releases the lock); the file and its record stay.
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }
  const PartRecord& record() const { return record_; }

  // Puts the data written so far on the disk (fdatasync), then records onDisk as the bytes the
  // .part holds: a crash never leaves a record that claims bytes the disk lacks. 0 or an errno.
  int Checkpoint(const ByteRanges& onDisk);
  // Empties the .part for a new start of the file that record describes (the file changed, or the
  // server sent it whole). 0 or an errno.
  int StartOver(const PartRecord& record);
  // Cuts the .part to size, syncs it, gives it its final name in the folder (name, else
  // "name (n).ext": a file is never replaced) and removes its record. The path it got, or nullopt
  // with *error set.
  std::optional<std::string> MoveIntoPlace(std::uint64_t size, const std::string& name, int* error);
  // Removes the .part and its record (a cancelled download), as long as the name still leads to
  // this very file.
  void Remove();

 private:
  PartFile(std::string folder, std::string name, int fd, PartRecord record);

  std::string folder_;
  std::string name_;
  std::string path_;
  int fd_;
  PartRecord record_;
  bool moved_ = false;
};

}  // namespace lg
