// One file download: the address's bytes streamed from the process's network thread (with the
// session's cookies) into a .part of the download's own in the download folder (download/
// part_file.h), renamed to its final name only when every byte arrived. A .part left by an
// earlier attempt at the same address is resumed with a range request that holds only while the
// file on the server is unchanged (If-Range). It runs on a thread of its own; progress() may be
// read from any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "text/types.h"

namespace lg {

namespace curlnet {
class NetworkThread;
class Transfer;
}  // namespace curlnet
class ByteRanges;
class PartFile;
struct SegmentedFetchOutcome;

struct DownloadRequest {
  Text address;           // an http or https address (GBK bytes, as the address box held it)
  std::string folder;     // the download folder; made when missing
  std::string userAgent;  // the jobs' user agent
  std::string referrer;   // the page the address came from
  long noDataTimeoutSeconds = 60;
  // The most connections the file is fetched over at once (1 to 16). A file of at least
  // kMinimumSegmentedSize whose server answers ranges and gives the size is split into segments
  // fetched at once; any other file takes one connection.
  int connections = 1;
};

enum class DownloadState { kRunning, kDone, kFailed, kCancelled };

enum class DownloadError {
  kNone,
  kCannotConnect,     // the host could not be reached or resolved
  kHttpError,         // the server answered with an error status (httpStatus)
  kConnectionLost,    // the body ended before every byte arrived
  kNoData,            // no byte arrived for noDataTimeoutSeconds
  kDiskFull,          // the folder's file system is full (or over quota)
  kPermissionDenied,  // the folder or the file cannot be written
  kFileError,         // any other failure to write the file (errno says which)
  kNotRegularFile,    // this address's .part is not a regular file (partName): left alone
  kNetworkError,      // any other failure of the exchange
};

// The smallest file that is fetched over several connections.
inline constexpr std::uint64_t kMinimumSegmentedSize = 4u << 20;

struct DownloadProgress {
  DownloadState state = DownloadState::kRunning;
  std::string fileName;        // UTF-8: the name the file gets; known once the server answered
  std::string filePath;        // the finished file, once done
  std::string partName;        // UTF-8: the .part the bytes go to, once known
  std::uint64_t received = 0;  // bytes in the file, those of a resumed .part included
  std::optional<std::uint64_t> total;  // the file's size, when the server said it
  bool resumed = false;                // the server continued an earlier .part
  int connections = 0;                 // connections fetching the file now
  DownloadError error = DownloadError::kNone;
  int httpStatus = 0;
  int systemError = 0;     // errno of a file error
  long noDataSeconds = 0;  // the request's no-data time-out, for the message
};

// The plain words for a finished download's failure, in GBK; empty when there is none.
Text DownloadErrorText(const DownloadProgress& progress);

// Writes the file's bytes at an offset; a seam so that tests can make a write fail (a full disk).
// Returns the count written, or -1 with errno set, like pwrite(2). A download over several
// connections calls it from several threads at once.
using DownloadWriteFunction =
    std::function<ssize_t(int fd, const void* data, std::size_t size, off_t offset)>;

class Download {
 public:
  // Starts at once on a thread of its own.
  Download(curlnet::NetworkThread& network, DownloadRequest request,
           DownloadWriteFunction write = nullptr);
  // Ends the download without cancelling it: the .part stays, to be resumed later.
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Stops the download and removes its own .part. Returns at once. A download whose file already
  // has its final name stays done.
  void Cancel();
  DownloadProgress progress() const;
  bool finished() const;  // the state is no longer kRunning
  // Blocks until the download has finished or timeoutMs passed; true when it finished.
  bool WaitFinished(int timeoutMs) const;
  const DownloadRequest& request() const { return request_; }

 private:
  struct Shared;
  void Run();
  // The file over several connections, first among them the first request's response, which
  // streams from firstOffset on.
  SegmentedFetchOutcome FetchSegments(std::shared_ptr<curlnet::Transfer> first,
                                      std::uint64_t firstOffset, std::uint64_t total,
                                      const std::string& url, PartFile& part,
                                      const ByteRanges& onDisk);

  curlnet::NetworkThread& network_;
  const DownloadRequest request_;
  DownloadWriteFunction write_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// The address as curl takes it: bytes it would refuse (controls, space, bytes from 0x80 on) are
// percent-encoded, everything else stays as given.
std::string EncodeAddressForTransfer(const Text& address);

}  // namespace lg
