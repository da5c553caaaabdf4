// The download thread: one transfer on the network thread, its body written to the .part file.
#include "download/download.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "download/file_name.h"
#include "download/part_file.h"
#include "download/part_record.h"
#include "platform/curl_header_lines.h"
#include "platform/curl_network.h"
#include "platform/wininet.h"
#include "text/codepages.h"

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

// 下载的临时文件不是普通文件：, before the .part's name
const char kNotRegularFileText[] =
    "\xcf\xc2\xd4\xd8\xb5\xc4\xc1\xd9\xca\xb1\xce\xc4\xbc\xfe\xb2\xbb\xca\xc7\xc6\xd5\xcd\xa8"
    "\xce\xc4\xbc\xfe\xa3\xba";

constexpr std::size_t kReadSize = 256u << 10;
// How often the record of a running download catches up with the bytes written: what a crash
// can cost is this much to fetch again, what it buys is fewer syncs.
constexpr std::uint64_t kCheckpointBytes = 32u << 20;
constexpr std::chrono::seconds kCheckpointTime{2};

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

// What tells this version of the file from a changed one, as the response gave it.
struct Validators {
  std::string etag;  // a strong ETag; a weak one cannot vouch for bytes
  std::string lastModified;
};

Validators ValidatorsOf(const std::string& headers) {
  Validators validators;
  if (auto etag = curlnet::BlockHeader(headers, "ETag")) {
    const std::string_view value = curlnet::TrimBlanks(*etag);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      validators.etag = std::string(value);
    }
  }
  if (auto date = curlnet::BlockHeader(headers, "Last-Modified")) {
    validators.lastModified = std::string(curlnet::TrimBlanks(*date));
  }
  return validators;
}

// Whether a response's validators allow it to be the rest of the file the record describes.
bool SameVersion(const PartRecord& record, const Validators& response) {
  if (!record.etag.empty() && !response.etag.empty()) return record.etag == response.etag;
  if (record.etag.empty() && !record.lastModified.empty() && !response.lastModified.empty()) {
    return record.lastModified == response.lastModified;
  }
  return true;
}

ByteRanges WrittenFromStart(std::uint64_t size) {
  ByteRanges ranges;
  ranges.Add({0, size});
  return ranges;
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
    case DownloadError::kNotRegularFile:
      return Text(kNotRegularFileText + Utf8ToGbk(Text(progress.partName)).bytes());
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
      write_(write ? std::move(write) : DownloadWriteFunction(::pwrite)),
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

  const std::string url = EncodeAddressForTransfer(request_.address);
  const std::string addressName = SanitizeFileName(FileNameFromAddress(request_.address));
  // This address's own .part from an earlier attempt, when there is one.
  PartOutcome found = PartFile::Find(folder, addressName, url);
  if (!found.notRegularFile.empty()) {
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.progress.partName = found.notRegularFile;
    }
    return finish(DownloadError::kNotRegularFile);
  }
  if (found.systemError) return finish(FileErrorFor(found.systemError), found.systemError);
  std::unique_ptr<PartFile> part = std::move(found.part);
  auto showPart = [&] {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.progress.partName = part ? part->name() : std::string();
  };
  showPart();
  // A cancelled download takes its own .part with it; any other end leaves it for a later resume.
  auto removePartIfCancelled = [&] {
    if (part && cancelled()) part->Remove();
  };

  std::vector<char> buffer(kReadSize);
  for (bool startOver = false;; startOver = true) {
    // Only the bytes from the start on that the record vouches for, and only for a file the
    // server can tell apart from a changed one, are continued.
    std::uint64_t existing = 0;
    if (!startOver && part && !part->record().Validator().empty()) {
      existing = part->record().onDisk.PrefixEnd();
    }

    curlnet::TransferRequest transferRequest;
    transferRequest.verb = "GET";
    transferRequest.url = url;
    if (existing > 0) {
      transferRequest.headerLines.push_back("Range: bytes=" + std::to_string(existing) + "-");
      // A file that changed since comes back whole (200) instead of as the rest of another one.
      transferRequest.headerLines.push_back("If-Range: " + part->record().Validator());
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
    const Validators validators = ValidatorsOf(headers);

    bool append = false;
    std::optional<std::uint64_t> total;
    if (existing > 0) {
      const PartRecord& record = part->record();
      const bool sameFile = SameVersion(record, validators) &&
                            (!record.total || !range || range->total == record.total);
      if (status == 206 && sameFile && range && range->first == existing && range->total &&
          range->last && *range->last + 1 == *range->total) {
        append = true;
        total = range->total;
      } else if (status == 416 && sameFile && range && range->total && record.total &&
                 existing == *record.total) {
        // The record says every byte is on the disk and the server confirms the size.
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
          removePartIfCancelled();
          return finish(DownloadError::kHttpError);
        }
        total = range->total;
      } else if (!curlnet::BlockHeader(headers, "Transfer-Encoding")) {
        if (auto length = curlnet::BlockHeader(headers, "Content-Length"))
          total = ParseNumber(*length);
      }
    }

    std::string fileName = addressName;
    if (auto disposition = curlnet::BlockHeader(headers, "Content-Disposition")) {
      if (auto named = FileNameFromDisposition(*disposition)) fileName = SanitizeFileName(*named);
    }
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

    if (!append) {
      // The whole file from its first byte: into this download's .part, emptied, or a new one.
      PartRecord record;
      record.address = url;
      record.etag = validators.etag;
      record.lastModified = validators.lastModified;
      record.total = total;
      int error = 0;
      if (part) {
        error = part->StartOver(record);
      } else {
        PartOutcome claimed = PartFile::Claim(folder, addressName, record);
        error = claimed.systemError;
        part = std::move(claimed.part);
        showPart();
      }
      if (error != 0) {
        network_.Cancel(transfer);
        removePartIfCancelled();
        return finish(FileErrorFor(error), error);
      }
    }

    // Records the bytes written so far once they are on the disk, for a later resume.
    auto checkpoint = [&] { return part->Checkpoint(WrittenFromStart(received)); };
    auto lastCheckpoint = std::chrono::steady_clock::now();
    std::uint64_t checkpointed = received;
    const bool alreadyWhole = append && total == existing;
    while (!alreadyWhole) {
      DWORD readError = 0;
      const std::size_t count = transfer->Read(buffer.data(), buffer.size(), &readError);
      if (readError != 0) {
        if (cancelled()) {
          removePartIfCancelled();
        } else {
          checkpoint();
        }
        return finish(NetworkErrorFor(readError));
      }
      if (count == 0) break;
      for (std::size_t done = 0; done < count;) {
        const ssize_t written = write_(part->fd(), buffer.data() + done, count - done,
                                       static_cast<off_t>(received + done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
          const int error = written < 0 ? errno : ENOSPC;
          network_.Cancel(transfer);
          if (cancelled()) {
            removePartIfCancelled();
          } else {
            checkpoint();
          }
          return finish(FileErrorFor(error), error);
        }
        done += static_cast<std::size_t>(written);
      }
      received += count;
      {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.progress.received = received;
      }
      const auto now = std::chrono::steady_clock::now();
      if (received - checkpointed >= kCheckpointBytes || now - lastCheckpoint >= kCheckpointTime) {
        if (const int error = checkpoint()) {
          network_.Cancel(transfer);
          return finish(FileErrorFor(error), error);
        }
        checkpointed = received;
        lastCheckpoint = now;
      }
    }
    if (total && received != *total) {
      checkpoint();
      return finish(DownloadError::kConnectionLost);
    }
    if (cancelled()) {
      removePartIfCancelled();
      return finish(DownloadError::kNone);
    }
    int error = 0;
    std::optional<std::string> path = part->MoveIntoPlace(received, fileName, &error);
    if (!path) {
      if (!cancelled()) checkpoint();
      removePartIfCancelled();
      return finish(FileErrorFor(error), error);
    }
    // The file has its name: a cancel that comes now is too late to undo that.
    std::lock_guard<std::mutex> lock(shared.mutex);
    DownloadProgress& p = shared.progress;
    p.filePath = *path;
    p.received = received;
    p.state = DownloadState::kDone;
    p.error = DownloadError::kNone;
    shared.transfer.reset();
    shared.finishedChanged.notify_all();
    return;
  }
}

}  // namespace lg
