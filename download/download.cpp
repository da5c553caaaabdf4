// The download thread: one transfer on the network thread, its body written to the .part file.
#include "download/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "download/file_name.h"
#include "platform/curl_header_lines.h"
#include "platform/curl_network.h"
#include "platform/wininet.h"

namespace lg {

struct Download::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable finishedChanged;
  DownloadProgress progress;
  bool cancelled = false;  // the user cancelled: the .part goes
  bool abandoned = false;  // the owner is going away: the .part stays
  std::shared_ptr<curlnet::Transfer> transfer;
};

namespace {

// 无法连接服务器
const char kCannotConnectText[] = "\xce\xde\xb7\xa8\xc1\xac\xbd\xd3\xb7\xfe\xce\xf1\xc6\xf7";
// 服务器返回错误：HTTP
const char kHttpErrorText[] =
    "\xb7\xfe\xce\xf1\xc6\xf7\xb7\xb5\xbb\xd8\xb4\xed\xce\xf3\xa3\xba"
    "HTTP ";
// 连接中断，文件没有下载完整
const char kConnectionLostText[] =
    "\xc1\xac\xbd\xd3\xd6\xd0\xb6\xcf\xa3\xac\xce\xc4\xbc\xfe\xc3\xbb\xd3\xd0\xcf\xc2\xd4\xd8\xcd"
    "\xea\xd5\xfb";
// " 秒内没有收到数据", after the number of seconds
const char kNoDataText[] = " \xc3\xeb\xc4\xda\xc3\xbb\xd3\xd0\xca\xd5\xb5\xbd\xca\xfd\xbe\xdd";
// 磁盘已满
const char kDiskFullText[] = "\xb4\xc5\xc5\xcc\xd2\xd1\xc2\xfa";
// 没有权限写入下载文件夹
const char kPermissionDeniedText[] =
    "\xc3\xbb\xd3\xd0\xc8\xa8\xcf\xde\xd0\xb4\xc8\xeb\xcf\xc2\xd4\xd8\xce\xc4\xbc\xfe\xbc\xd0";
// 无法写入文件
const char kFileErrorText[] = "\xce\xde\xb7\xa8\xd0\xb4\xc8\xeb\xce\xc4\xbc\xfe";
// 网络错误
const char kNetworkErrorText[] = "\xcd\xf8\xc2\xe7\xb4\xed\xce\xf3";
// 已取消
const char kCancelledText[] = "\xd2\xd1\xc8\xa1\xcf\xfb";

constexpr std::size_t kReadSize = 256u << 10;
constexpr int kMaxNumberedNames = 9999;

// Closes the file descriptor it holds.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // 0, or the errno of a failed close.
  int Close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// The response's status code.
int StatusCode(const std::string& headerText) {
  const std::size_t space = headerText.find(' ');
  if (space == std::string::npos) return 0;
  return std::atoi(headerText.c_str() + space + 1);
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  return std::stoull(std::string(text));
}

// "bytes first-last/total"; total "*" (unknown) is none. Also "bytes */total" (first none).
struct ContentRange {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
  std::optional<std::uint64_t> total;
};

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  if (value.substr(0, 6) != "bytes ") return std::nullopt;
  value.remove_prefix(6);
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  ContentRange range;
  range.total = ParseNumber(curlnet::TrimBlanks(value.substr(slash + 1)));
  std::string_view span = curlnet::TrimBlanks(value.substr(0, slash));
  if (span != "*") {
    const std::size_t dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    range.first = ParseNumber(span.substr(0, dash));
    range.last = ParseNumber(span.substr(dash + 1));
    if (!range.first || !range.last || *range.last < *range.first) return std::nullopt;
  }
  return range;
}

DownloadError FileErrorFor(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DownloadError::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return DownloadError::kPermissionDenied;
    default:
      return DownloadError::kFileError;
  }
}

DownloadError NetworkErrorFor(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT:
      return DownloadError::kCannotConnect;
    case ERROR_INTERNET_TIMEOUT:
      return DownloadError::kNoData;
    case ERROR_INTERNET_CONNECTION_RESET:
      return DownloadError::kConnectionLost;
    default:
      return DownloadError::kNetworkError;
  }
}

bool IsRegularFile(const std::string& path, std::uint64_t* size) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

// Moves part to folder/name, or to "name (n).ext" when that exists: an existing file is never
// replaced. Returns the path, or nullopt with errno set.
std::optional<std::string> MoveIntoPlace(const std::string& part, const std::string& folder,
                                         const std::string& name) {
  for (int n = 0; n <= kMaxNumberedNames; ++n) {
    const std::string target = folder + "/" + (n == 0 ? name : NumberedFileName(name, n));
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    // A file system without RENAME_NOREPLACE: look first, then rename.
    struct stat info;
    if (::lstat(target.c_str(), &info) == 0) continue;
    if (::rename(part.c_str(), target.c_str()) == 0) return target;
    return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace

Text DownloadErrorText(const DownloadProgress& progress) {
  if (progress.state == DownloadState::kCancelled) return Text(kCancelledText);
  switch (progress.error) {
    case DownloadError::kNone:
      return Text();
    case DownloadError::kCannotConnect:
      return Text(kCannotConnectText);
    case DownloadError::kHttpError:
      return Text(kHttpErrorText + std::to_string(progress.httpStatus));
    case DownloadError::kConnectionLost:
      return Text(kConnectionLostText);
    case DownloadError::kNoData:
      return Text(std::to_string(progress.noDataSeconds) + kNoDataText);
    case DownloadError::kDiskFull:
      return Text(kDiskFullText);
    case DownloadError::kPermissionDenied:
      return Text(kPermissionDeniedText);
    case DownloadError::kFileError:
      return Text(std::string(kFileErrorText) + " (" + std::strerror(progress.systemError) + ")");
    case DownloadError::kNetworkError:
      return Text(kNetworkErrorText);
  }
  return Text();
}

std::string EncodeAddressForTransfer(const Text& address) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url;
  for (unsigned char c : address.view()) {
    if (c <= 0x20 || c >= 0x7F) {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    } else {
      url += static_cast<char>(c);
    }
  }
  return url;
}

Download::Download(curlnet::NetworkThread& network, DownloadRequest request,
                   DownloadWriteFunction write)
    : network_(network),
      request_(std::move(request)),
      write_(write ? std::move(write) : DownloadWriteFunction(::write)),
      shared_(std::make_shared<Shared>()) {
  shared_->progress.noDataSeconds = request_.noDataTimeoutSeconds;
  thread_ = std::thread([this] { Run(); });
}

Download::~Download() {
  std::shared_ptr<curlnet::Transfer> transfer;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->abandoned = true;
    transfer = shared_->transfer;
  }
  if (transfer) network_.Cancel(transfer);
  thread_.join();
}

void Download::Cancel() {
  std::shared_ptr<curlnet::Transfer> transfer;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->progress.state != DownloadState::kRunning) return;
    shared_->cancelled = true;
    transfer = shared_->transfer;
  }
  if (transfer) network_.Cancel(transfer);
}

DownloadProgress Download::progress() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->progress;
}

bool Download::finished() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->progress.state != DownloadState::kRunning;
}

bool Download::WaitFinished(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return shared_->finishedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return shared_->progress.state != DownloadState::kRunning;
  });
}

void Download::Run() {
  Shared& shared = *shared_;
  // Ends the download: failed with error (kNone: done); a cancel wins over any other outcome.
  auto finish = [&](DownloadError error, int systemError = 0) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    DownloadProgress& p = shared.progress;
    if (shared.cancelled) {
      p.state = DownloadState::kCancelled;
    } else {
      p.state = error == DownloadError::kNone ? DownloadState::kDone : DownloadState::kFailed;
      p.error = error;
      p.systemError = systemError;
    }
    shared.transfer.reset();
    shared.finishedChanged.notify_all();
  };
  auto cancelled = [&] {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.cancelled;
  };
  auto stopped = [&] {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.cancelled || shared.abandoned;
  };

  const std::string& folder = request_.folder;
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return finish(FileErrorFor(made.value()), made.value());

  const std::string addressName = SanitizeFileName(FileNameFromAddress(request_.address));
  const std::string partPath = folder + "/" + addressName + ".part";
  // A cancelled download takes its .part with it; any other end leaves it for a later resume.
  auto removePartIfCancelled = [&] {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.cancelled) ::unlink(partPath.c_str());
  };

  std::vector<char> buffer(kReadSize);
  for (bool startOver = false;; startOver = true) {
    std::uint64_t existing = 0;
    if (!startOver && !IsRegularFile(partPath, &existing)) existing = 0;

    curlnet::TransferRequest transferRequest;
    transferRequest.verb = "GET";
    transferRequest.url = EncodeAddressForTransfer(request_.address);
    if (existing > 0) {
      transferRequest.headerLines.push_back("Range: bytes=" + std::to_string(existing) + "-");
    }
    transferRequest.agent = request_.userAgent;
    transferRequest.referrer = request_.referrer;
    transferRequest.maxBody = std::numeric_limits<std::uint64_t>::max();
    transferRequest.noDataTimeoutSeconds = request_.noDataTimeoutSeconds;
    std::shared_ptr<curlnet::Transfer> transfer = network_.Start(std::move(transferRequest));
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.transfer = transfer;
    }
    if (stopped()) network_.Cancel(transfer);

    if (!transfer->WaitForHeaders()) {
      removePartIfCancelled();
      return finish(NetworkErrorFor(transfer->error()));
    }
    const std::string headers = transfer->HeaderText().value_or("");
    const int status = StatusCode(headers);
    std::optional<ContentRange> range;
    if (auto value = curlnet::BlockHeader(headers, "Content-Range"))
      range = ParseContentRange(*value);

    bool append = false;
    std::optional<std::uint64_t> total;
    if (existing > 0) {
      if (status == 206 && range && range->first == existing && range->total && range->last &&
          *range->last + 1 == *range->total) {
        append = true;
        total = range->total;
      } else if (status == 416 && range && range->total == existing) {
        // The .part already holds the whole file.
        network_.Cancel(transfer);
        append = true;
        total = existing;
      } else if (status == 206 || status == 416) {
        // Not the rest of this .part: ask for the whole file again.
        network_.Cancel(transfer);
        if (stopped()) {
          removePartIfCancelled();
          return finish(DownloadError::kNone);
        }
        continue;
      }
    }
    if (!append) {
      if (status < 200 || status >= 300) {
        network_.Cancel(transfer);
        {
          std::lock_guard<std::mutex> lock(shared.mutex);
          shared.progress.httpStatus = status;
        }
        removePartIfCancelled();
        return finish(DownloadError::kHttpError);
      }
      if (status == 206) {
        // A range this download did not ask for: only one that starts at 0 is usable.
        if (!range || range->first != std::uint64_t{0} || !range->total ||
            *range->last + 1 != *range->total) {
          network_.Cancel(transfer);
          {
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.progress.httpStatus = status;
          }
          return finish(DownloadError::kHttpError);
        }
        total = range->total;
      } else if (!curlnet::BlockHeader(headers, "Transfer-Encoding")) {
        if (auto length = curlnet::BlockHeader(headers, "Content-Length"))
          total = ParseNumber(*length);
      }
    }

    const std::string fileName =
        SaveFileName(request_.address, curlnet::BlockHeader(headers, "Content-Disposition"));
    std::uint64_t received = append ? existing : 0;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      DownloadProgress& p = shared.progress;
      p.fileName = fileName;
      p.total = total;
      p.received = received;
      p.resumed = append && existing > 0;
      p.httpStatus = status;
    }

    FileDescriptor file(::open(
        partPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644));
    if (file.get() < 0) {
      const int error = errno;
      network_.Cancel(transfer);
      return finish(FileErrorFor(error), error);
    }

    const bool alreadyWhole = append && total == existing;
    while (!alreadyWhole) {
      DWORD readError = 0;
      const std::size_t count = transfer->Read(buffer.data(), buffer.size(), &readError);
      if (readError != 0) {
        file.Close();
        removePartIfCancelled();
        return finish(NetworkErrorFor(readError));
      }
      if (count == 0) break;
      for (std::size_t done = 0; done < count;) {
        const ssize_t written = write_(file.get(), buffer.data() + done, count - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
          const int error = written < 0 ? errno : ENOSPC;
          network_.Cancel(transfer);
          file.Close();
          removePartIfCancelled();
          return finish(FileErrorFor(error), error);
        }
        done += static_cast<std::size_t>(written);
      }
      received += count;
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.progress.received = received;
    }
    if (total && received != *total) {
      file.Close();
      return finish(DownloadError::kConnectionLost);
    }
    // Every byte is in: on the disk before the file takes its name, so that a crash never
    // leaves a short file under the final name.
    if (::fsync(file.get()) != 0 && errno != EINVAL) {
      const int error = errno;
      return finish(FileErrorFor(error), error);
    }
    if (const int error = file.Close()) return finish(FileErrorFor(error), error);
    if (cancelled()) {
      removePartIfCancelled();
      return finish(DownloadError::kNone);
    }
    std::optional<std::string> path = MoveIntoPlace(partPath, folder, fileName);
    if (!path) {
      const int error = errno;
      return finish(FileErrorFor(error), error);
    }
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.progress.filePath = *path;
      shared.progress.received = received;
    }
    return finish(DownloadError::kNone);
  }
}

}  // namespace lg
