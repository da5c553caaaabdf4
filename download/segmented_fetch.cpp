// The connections of a segmented download, each on a thread of its own: ask for a segment, write
// what arrives at its offset, take the next segment when it is done.
#include "download/segmented_fetch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>

#include "download/download_error.h"
#include "download/part_file.h"
#include "download/response_headers.h"
#include "platform/curl_network.h"

namespace lg {
namespace {

constexpr std::size_t kReadSize = 256u << 10;
constexpr int kMaxConnections = 16;
// A connection the server refuses while it is the only one left, or after it had worked (the
// server may still count the connection it just closed), tries again this often, after a pause
// that grows with each try.
constexpr int kRetries = 3;
constexpr std::chrono::milliseconds kRetryPause{500};

std::vector<Segment> Gaps(const ByteRanges& ranges) {
  std::vector<Segment> gaps;
  for (const ByteRange& range : ranges.ranges()) gaps.push_back({range.first, range.end});
  return gaps;
}

std::uint64_t Size(const ByteRanges& ranges) {
  std::uint64_t size = 0;
  for (const ByteRange& range : ranges.ranges()) size += range.end - range.first;
  return size;
}

}  // namespace

SegmentedFetch::SegmentedFetch(SegmentedFetchSetup setup)
    : setup_(std::move(setup)),
      plan_(Gaps(setup_.onDisk.Missing(setup_.total)),
            std::clamp(setup_.connections, 1, kMaxConnections), setup_.minimumSplit),
      written_(setup_.onDisk.ClippedTo(setup_.total)),
      received_(Size(written_)),
      lastCheckpoint_(std::chrono::steady_clock::now()) {}

SegmentedFetch::~SegmentedFetch() = default;

void SegmentedFetch::Stop() {
  std::vector<std::shared_ptr<curlnet::Transfer>> transfers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    transfers = transfers_;
    changed_.notify_all();
  }
  for (const auto& transfer : transfers) setup_.network->Cancel(transfer);
}

SegmentedFetchOutcome SegmentedFetch::Run(std::shared_ptr<curlnet::Transfer> first,
                                          std::uint64_t firstOffset) {
  const int connections = std::clamp(setup_.connections, 1, kMaxConnections);
  // The first response streams from firstOffset to the end of the file: its segment is the
  // plan's first, which starts there, taken before any other connection takes one.
  std::optional<SegmentWork> firstWork;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    alive_ = connections;
    firstWork = plan_.Take();
    if (firstWork && firstWork->bytes.first != firstOffset) {
      plan_.Release(firstWork->id);
      firstWork.reset();
    }
    if (firstWork) ++streaming_;
  }
  if (!firstWork) {
    setup_.network->Cancel(first);
    first = nullptr;
  }
  std::vector<std::thread> others;
  for (int slot = 1; slot < connections; ++slot) {
    others.emplace_back([this] { RunConnection(nullptr, {}); });
  }
  RunConnection(std::move(first), firstWork);
  for (std::thread& thread : others) thread.join();

  // Every connection has ended. Unless every byte is in, what was written goes into the record
  // for a later resume.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failed_ && plan_.complete()) return {};
  const int error = setup_.part->Checkpoint(written_);
  if (failed_) return outcome_;
  if (error != 0) return {FileErrorFor(error), error, 0};
  if (stopped_ || lastLoss_.error == DownloadError::kNone) {
    return {DownloadError::kConnectionLost, 0, 0};
  }
  return lastLoss_;
}

void SegmentedFetch::RunConnection(std::shared_ptr<curlnet::Transfer> transfer,
                                   std::optional<SegmentWork> work) {
  std::vector<char> buffer(kReadSize);
  int id = -1;
  std::uint64_t position = 0;   // the offset of the stream's next byte
  std::uint64_t streamEnd = 0;  // where the stream's bytes end
  bool worked = false;          // the server has sent this connection a range before
  int retries = 0;
  // Ends this connection; with mutex_ held.
  auto end = [this] {
    --alive_;
    changed_.notify_all();
  };
  if (transfer) {
    Track(transfer);
    id = work->id;
    position = work->bytes.first;
    streamEnd = setup_.total;
    worked = true;
  }

  for (;;) {
    if (!transfer) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          if (stopped_ || failed_ || plan_.complete()) return end();
          work = plan_.Take();
          if (work) break;
          // Nothing to take now: wait for a segment another connection gives back.
          changed_.wait(lock);
        }
        unconfirmed_.insert(work->id);
      }
      int status = 0;
      DWORD error = 0;
      transfer = Request(*work, &streamEnd, &status, &error);
      std::unique_lock<std::mutex> lock(mutex_);
      unconfirmed_.erase(work->id);
      if (!transfer) {
        plan_.Release(work->id);
        changed_.notify_all();
        lastLoss_ = status != 0 ? SegmentedFetchOutcome{DownloadError::kHttpError, 0, status}
                                : SegmentedFetchOutcome{NetworkErrorFor(error), 0, 0};
        if (stopped_ || failed_) return end();
        // The others go on without a connection the server never took; the only one left, or
        // one that worked before, tries again after a pause.
        if ((alive_ > 1 && !worked) || ++retries > kRetries) return end();
        changed_.wait_for(lock, kRetryPause * retries, [this] { return stopped_ || failed_; });
        continue;
      }
      id = work->id;
      position = work->bytes.first;
      worked = true;
      retries = 0;
      ++streaming_;
      changed_.notify_all();
    }
    Report();

    // The stream's bytes, each claimed for the segment that owns it, then written.
    while (transfer) {
      DWORD readError = 0;
      const std::size_t count = transfer->Read(buffer.data(), buffer.size(), &readError);
      if (readError != 0 || count == 0) {
        // The stream ended before its segment did: what is left of the segment waits for a
        // connection. A response that was shorter than the range asked for (a server that
        // sends ranges in pieces) leaves this connection free for it; a reset or a cut-off
        // body ends the connection, and the others go on.
        setup_.network->Cancel(transfer);
        Untrack(transfer);
        transfer = nullptr;
        std::unique_lock<std::mutex> lock(mutex_);
        plan_.Release(id);
        --streaming_;
        changed_.notify_all();
        if (readError == 0 && position == streamEnd) break;
        lastLoss_ = {readError != 0 ? NetworkErrorFor(readError) : DownloadError::kConnectionLost,
                     0, 0};
        return end();
      }
      for (std::size_t at = 0; at < count && transfer;) {
        SegmentClaim claim;
        bool done = false;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          claim = plan_.Claim(id, count - at);
          done = plan_.finished(id);
        }
        if (claim.count > 0) {
          if (!Write(buffer.data() + at, claim.count, claim.offset)) {
            setup_.network->Cancel(transfer);
            Untrack(transfer);
            std::lock_guard<std::mutex> lock(mutex_);
            --streaming_;
            return end();
          }
          at += claim.count;
          position += claim.count;
          Report();
          CheckpointIfDue();
        }
        if (!done) continue;

        // The segment is done. When the bytes after it wait for the answer to another
        // connection's request, that answer decides: a refused segment is carried on here, on
        // the same stream, as is any waiting segment that starts where this one ended.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.notify_all();
        for (;;) {
          if (stopped_ || failed_) break;
          const std::optional<int> owner = plan_.Owner(position);
          if (!owner || unconfirmed_.count(*owner) == 0) break;
          changed_.wait(lock);
        }
        if (stopped_ || failed_) {
          --streaming_;
          lock.unlock();
          setup_.network->Cancel(transfer);
          Untrack(transfer);
          lock.lock();
          return end();
        }
        if (std::optional<SegmentWork> next = plan_.TakeFollowing(position, streamEnd)) {
          id = next->id;
          continue;
        }
        --streaming_;
        lock.unlock();
        if (position == streamEnd) {
          // The response is complete: reading its end lets the connection serve the next one.
          DWORD ignored = 0;
          char rest[1];
          transfer->Read(rest, sizeof rest, &ignored);
        } else {
          setup_.network->Cancel(transfer);
        }
        Untrack(transfer);
        transfer = nullptr;
      }
    }
  }
}

std::shared_ptr<curlnet::Transfer> SegmentedFetch::Request(const SegmentWork& work,
                                                           std::uint64_t* streamEnd, int* status,
                                                           DWORD* error) {
  curlnet::TransferRequest request;
  request.verb = "GET";
  request.url = setup_.url;
  request.headerLines.push_back("Range: bytes=" + std::to_string(work.bytes.first) + "-" +
                                std::to_string(work.bytes.end - 1));
  if (!setup_.ifRange.empty()) request.headerLines.push_back("If-Range: " + setup_.ifRange);
  request.agent = setup_.agent;
  request.referrer = setup_.referrer;
  request.maxBody = std::numeric_limits<std::uint64_t>::max();
  request.noDataTimeoutSeconds = setup_.noDataTimeoutSeconds;
  std::shared_ptr<curlnet::Transfer> transfer = setup_.network->Start(std::move(request));
  Track(transfer);
  if (!transfer->WaitForHeaders()) {
    *error = transfer->error();
    Untrack(transfer);
    return nullptr;
  }
  const std::string headers = transfer->HeaderText().value_or("");
  *status = StatusCode(headers);
  // Only the range asked for (or its beginning), of this very file, is taken.
  const std::optional<ContentRange> range = ContentRangeOf(headers);
  const bool taken = *status == 206 && range && range->first == work.bytes.first && range->last &&
                     *range->last < work.bytes.end && range->total == setup_.total &&
                     (!setup_.sameVersion || setup_.sameVersion(headers));
  if (!taken) {
    setup_.network->Cancel(transfer);
    Untrack(transfer);
    return nullptr;
  }
  *streamEnd = *range->last + 1;
  return transfer;
}

void SegmentedFetch::Track(const std::shared_ptr<curlnet::Transfer>& transfer) {
  bool stop = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    transfers_.push_back(transfer);
    stop = stopped_ || failed_;
  }
  if (stop) setup_.network->Cancel(transfer);
}

void SegmentedFetch::Untrack(const std::shared_ptr<curlnet::Transfer>& transfer) {
  std::lock_guard<std::mutex> lock(mutex_);
  transfers_.erase(std::remove(transfers_.begin(), transfers_.end(), transfer), transfers_.end());
}

bool SegmentedFetch::Write(const char* data, std::uint64_t count, std::uint64_t offset) {
  for (std::uint64_t done = 0; done < count;) {
    const ssize_t written = setup_.write(setup_.part->fd(), data + done, count - done,
                                         static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : ENOSPC;
      std::lock_guard<std::mutex> lock(mutex_);
      FailLocked(FileErrorFor(error), error);
      return false;
    }
    done += static_cast<std::uint64_t>(written);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  written_.Add({offset, offset + count});
  received_ += count;
  sinceCheckpoint_ += count;
  return true;
}

void SegmentedFetch::CheckpointIfDue() {
  ByteRanges snapshot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (checkpointing_ || failed_ ||
        (sinceCheckpoint_ < setup_.checkpointBytes &&
         now - lastCheckpoint_ < setup_.checkpointTime)) {
      return;
    }
    // Only bytes whose writes have returned: the sync below puts them on the disk before the
    // record names them.
    snapshot = written_;
    sinceCheckpoint_ = 0;
    lastCheckpoint_ = now;
    checkpointing_ = true;
  }
  const int error = setup_.part->Checkpoint(snapshot);
  std::lock_guard<std::mutex> lock(mutex_);
  checkpointing_ = false;
  if (error != 0) FailLocked(FileErrorFor(error), error);
}

void SegmentedFetch::FailLocked(DownloadError error, int systemError) {
  if (!failed_) {
    failed_ = true;
    outcome_ = {error, systemError, 0};
  }
  for (const auto& transfer : transfers_) setup_.network->Cancel(transfer);
  changed_.notify_all();
}

void SegmentedFetch::Report() {
  std::uint64_t received = 0;
  int streaming = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received = received_;
    streaming = streaming_;
  }
  if (setup_.report) setup_.report(received, streaming);
}

}  // namespace lg
