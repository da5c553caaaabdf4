// The connections of one download whose server answers ranges and gave the file's size: each
// fetches its segment (download/segment_plan.h) on a transfer of its own through the network
// thread and writes at its offset in the .part. A connection the server refuses (an error status,
// a 200 instead of the range, a reset, no answer) ends and leaves its bytes to the others; the
// download fails only when no connection is left. The record beside the .part names the bytes
// written, and only after they are on the disk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "download/download.h"
#include "download/part_record.h"
#include "download/segment_plan.h"
#include "platform/wininet.h"

namespace lg {

class PartFile;

struct SegmentedFetchSetup {
  curlnet::NetworkThread* network = nullptr;
  std::string url;  // as transferred
  std::string agent;
  std::string referrer;
  long noDataTimeoutSeconds = 0;
  // The validator each range request carries in If-Range (empty: none), and whether a range
  // response's header block belongs to the same version of the file.
  std::string ifRange;
  std::function<bool(const std::string& headers)> sameVersion;
  std::uint64_t total = 0;  // the file's size
  int connections = 1;
  std::uint64_t minimumSplit = 1u << 20;  // no segment is halved below this
  PartFile* part = nullptr;               // open, allocated at the file's size
  DownloadWriteFunction write;
  ByteRanges onDisk;  // what the .part already holds
  // How often the record catches up with what was written.
  std::uint64_t checkpointBytes = 32u << 20;
  std::chrono::steady_clock::duration checkpointTime = std::chrono::seconds(2);
  // Called after every write, from the connections' threads: the bytes in the file, and how many
  // connections fetch now.
  std::function<void(std::uint64_t received, int connections)> report;
};

struct SegmentedFetchOutcome {
  DownloadError error = DownloadError::kNone;  // kNone: every byte is in the .part
  int systemError = 0;
  int httpStatus = 0;  // of a refusal, when that is why the download failed
};

class SegmentedFetch {
 public:
  explicit SegmentedFetch(SegmentedFetchSetup setup);
  ~SegmentedFetch();
  SegmentedFetch(const SegmentedFetch&) = delete;
  SegmentedFetch& operator=(const SegmentedFetch&) = delete;

  // Fetches every missing byte. first: the response already streaming the file from
  // firstOffset to its end (the download's first request); it becomes the first connection.
  // Blocks until done, failed or stopped; the record is brought up to date before it returns.
  SegmentedFetchOutcome Run(std::shared_ptr<curlnet::Transfer> first, std::uint64_t firstOffset);
  // Ends every connection at once (cancel, close); Run then returns. Any thread, any time.
  void Stop();

 private:
  // One connection, until no work is left for it. first, when given, is the stream it starts on,
  // for the segment work.
  void RunConnection(std::shared_ptr<curlnet::Transfer> first, std::optional<SegmentWork> work);
  // Starts the range request for work and waits for its answer: the transfer when the server
  // sends that range of this file, else nullptr (*status: the refusal's status, 0 for none).
  std::shared_ptr<curlnet::Transfer> Request(const SegmentWork& work, std::uint64_t* streamEnd,
                                             int* status, DWORD* error);
  void Track(const std::shared_ptr<curlnet::Transfer>& transfer);
  void Untrack(const std::shared_ptr<curlnet::Transfer>& transfer);
  // Writes count bytes at offset; false (and the download failed) on a file error.
  bool Write(const char* data, std::uint64_t count, std::uint64_t offset);
  // Records the bytes written so far once they are on the disk, when that is due.
  void CheckpointIfDue();
  // Fails the whole download (a file error): every connection stops. Needs mutex_.
  void FailLocked(DownloadError error, int systemError);
  void Report();

  const SegmentedFetchSetup setup_;

  std::mutex mutex_;
  std::condition_variable changed_;
  SegmentPlan plan_;
  ByteRanges written_;  // on the disk or written to it
  std::uint64_t received_ = 0;
  std::uint64_t sinceCheckpoint_ = 0;
  std::chrono::steady_clock::time_point lastCheckpoint_;
  bool checkpointing_ = false;
  std::set<int> unconfirmed_;  // segments whose request awaits its answer
  int alive_ = 0;              // connections that have not ended
  int streaming_ = 0;          // connections whose response streams now
  bool stopped_ = false;
  bool failed_ = false;
  SegmentedFetchOutcome outcome_;   // the failure, once failed_
  SegmentedFetchOutcome lastLoss_;  // why the latest connection ended, for when none is left
  std::vector<std::shared_ptr<curlnet::Transfer>> transfers_;
};

}  // namespace lg
