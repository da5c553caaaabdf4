// The rename that never replaces: renameat2(RENAME_NOREPLACE), else link() then unlink() (a link
// fails on a taken name), else an exclusively made placeholder that the rename then replaces.
// Each step decides "taken" in the same system call that takes the name, so no file that appears
// in between is ever overwritten.
#include "download/no_replace_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "download/file_name.h"

namespace lg {

namespace {

constexpr int kMaxNumberedNames = 9999;

enum class Step { kMoved, kTaken, kUnsupported, kFailed };

Step RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Step::kMoved;
  }
  if (errno == EEXIST) return Step::kTaken;
  // NFS, some FUSE file systems and old kernels do not know the flag.
  return errno == EINVAL || errno == ENOSYS ? Step::kUnsupported : Step::kFailed;
}

Step LinkThenUnlink(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return Step::kMoved;
  }
  if (errno == EEXIST) return Step::kTaken;
  // FAT and some FUSE file systems have no hard links.
  return errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP ? Step::kUnsupported
                                                                  : Step::kFailed;
}

Step PlaceholderThenRename(const std::string& from, const std::string& to) {
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Step::kTaken : Step::kFailed;
  ::close(fd);
  // The name now holds an empty file of this download's own: the rename replaces only that.
  if (::rename(from.c_str(), to.c_str()) == 0) return Step::kMoved;
  const int error = errno;
  ::unlink(to.c_str());
  errno = error;
  return Step::kFailed;
}

}  // namespace

std::optional<std::string> MoveWithoutReplacing(const std::string& from, const std::string& folder,
                                                const std::string& name) {
  Step (*move)(const std::string&, const std::string&) = RenameNoReplace;
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    const std::string target = folder + "/" + (n == 0 ? name : NumberedFileName(name, n));
    Step step = move(from, target);
    if (step == Step::kUnsupported && move == RenameNoReplace) {
      move = LinkThenUnlink;
      step = move(from, target);
    }
    if (step == Step::kUnsupported && move == LinkThenUnlink) {
      move = PlaceholderThenRename;
      step = move(from, target);
    }
    switch (step) {
      case Step::kMoved:
        return target;
      case Step::kTaken:
        continue;
      case Step::kUnsupported:
      case Step::kFailed:
        return std::nullopt;
    }
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace lg
