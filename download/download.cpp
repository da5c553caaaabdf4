// The download thread: one transfer on the network thread, its body written to the .part file.
#include "download/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "download/download_error.h"
#include "download/file_name.h"
#include "download/part_file.h"
#include "download/part_record.h"
#include "download/response_headers.h"
#include "download/segmented_fetch.h"
#include "platform/curl_header_lines.h"
#include "platform/curl_network.h"
#include "platform/wininet.h"
#include "text/codepages.h"

namespace lg {

struct Download::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable finishedChanged;
  DownloadProgress progress;
  bool cancelled = false;                       // the user cancelled: the .part goes
  bool abandoned = false;                       // the owner is going away: the .part stays
  std::shared_ptr<curlnet::Transfer> transfer;  // the first request's
  SegmentedFetch* fetch = nullptr;              // the connections, while several run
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

ByteRanges WrittenFromStart(std::uint64_t size) {
  ByteRanges ranges;
  ranges.Add({0, size});
  return ranges;
}

// Reserves the disk space of the whole file, so that a full disk shows before the first byte.
// The file keeps its length (the bytes written so far), which is what a .part shows of its
// progress. 0, or the errno of a failure other than a file system that cannot reserve (the
// bytes then find their room as they are written).
int AllocateFile(int fd, std::uint64_t size) {
  if (size == 0) return 0;
  while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    if (errno == EINTR) continue;
    return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL || errno == ENODEV ? 0 : errno;
  }
  return 0;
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
    if (shared_->fetch) shared_->fetch->Stop();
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
    if (shared_->fetch) shared_->fetch->Stop();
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

SegmentedFetchOutcome Download::FetchSegments(std::shared_ptr<curlnet::Transfer> first,
                                              std::uint64_t firstOffset, std::uint64_t total,
                                              const std::string& url, PartFile& part,
                                              const ByteRanges& onDisk) {
  Shared& shared = *shared_;
  SegmentedFetchSetup setup;
  setup.network = &network_;
  setup.url = url;
  setup.agent = request_.userAgent;
  setup.referrer = request_.referrer;
  setup.noDataTimeoutSeconds = request_.noDataTimeoutSeconds;
  const PartRecord record = part.record();
  setup.ifRange = record.Validator();
  setup.sameVersion = [record](const std::string& headers) {
    return SameVersion(record, ValidatorsOf(headers));
  };
  setup.total = total;
  setup.connections = request_.connections;
  setup.part = &part;
  setup.write = write_;
  setup.onDisk = onDisk;
  setup.checkpointBytes = kCheckpointBytes;
  setup.checkpointTime = kCheckpointTime;
  setup.report = [&shared](std::uint64_t received, int connections) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.progress.received = received;
    shared.progress.connections = connections;
  };
  SegmentedFetch fetch(std::move(setup));
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.fetch = &fetch;
    if (shared.cancelled || shared.abandoned) fetch.Stop();
  }
  const SegmentedFetchOutcome outcome = fetch.Run(std::move(first), firstOffset);
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.fetch = nullptr;
  shared.progress.connections = 0;
  return outcome;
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
    p.connections = 0;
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
    // Only the bytes the record vouches for, and only for a file the server can tell apart from
    // a changed one, are continued: the request asks from the first byte missing (several
    // connections fill the gaps after it).
    bool resuming = false;
    std::uint64_t existing = 0;
    if (!startOver && part && !part->record().Validator().empty() &&
        !part->record().onDisk.empty()) {
      resuming = true;
      existing = part->record().onDisk.PrefixEnd();
    }

    curlnet::TransferRequest transferRequest;
    transferRequest.verb = "GET";
    transferRequest.url = url;
    if (resuming) {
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
    const std::optional<ContentRange> range = ContentRangeOf(headers);
    const Validators validators = ValidatorsOf(headers);

    bool append = false;
    std::optional<std::uint64_t> total;
    if (resuming) {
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

    const std::string fileName =
        SaveFileName(request_.address, curlnet::BlockHeader(headers, "Content-Disposition"));
    std::uint64_t received = append ? existing : 0;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      DownloadProgress& p = shared.progress;
      p.fileName = fileName;
      p.total = total;
      p.received = received;
      p.resumed = append && resuming;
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

    const bool alreadyWhole = append && total == existing;
    if (total && !alreadyWhole) {
      // Room for the whole file first: a full disk shows now, not near the end.
      if (const int error = AllocateFile(part->fd(), *total)) {
        network_.Cancel(transfer);
        removePartIfCancelled();
        return finish(FileErrorFor(error), error);
      }
    }

    // Several connections for a large file whose server answers ranges, and for the gaps that
    // an earlier download over several connections left; one for any other file.
    const ByteRanges onDisk = append ? part->record().onDisk : ByteRanges();
    const bool gaps = !(onDisk == WrittenFromStart(received));
    const bool rangesServed = status == 206 || AcceptsByteRanges(headers);
    bool fetched = false;
    if (total && !alreadyWhole && rangesServed &&
        ((request_.connections > 1 && *total >= kMinimumSegmentedSize) || gaps)) {
      const SegmentedFetchOutcome outcome =
          FetchSegments(transfer, received, *total, url, *part, onDisk);
      if (outcome.error != DownloadError::kNone) {
        if (cancelled()) {
          removePartIfCancelled();
          return finish(DownloadError::kNone);
        }
        if (outcome.httpStatus != 0) {
          std::lock_guard<std::mutex> lock(shared.mutex);
          shared.progress.httpStatus = outcome.httpStatus;
        }
        return finish(outcome.error, outcome.systemError);
      }
      received = *total;
      fetched = true;
    }

    // Records the bytes written so far once they are on the disk, for a later resume.
    auto checkpoint = [&] { return part->Checkpoint(WrittenFromStart(received)); };
    auto lastCheckpoint = std::chrono::steady_clock::now();
    std::uint64_t checkpointed = received;
    if (!alreadyWhole && !fetched) {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.progress.connections = 1;
    }
    while (!alreadyWhole && !fetched) {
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
