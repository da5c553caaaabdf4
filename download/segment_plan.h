// How the bytes a download still lacks are shared among its connections: at the start they are
// divided into one segment per connection; a connection that is free takes a segment nobody
// fetches yet, else the back half of the largest unfinished one, so that no connection idles while
// a large part remains. Pure bookkeeping: no file, no network, no lock (the download holds one).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace lg {

// Bytes [first, end) of the file.
struct Segment {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint64_t size() const { return end - first; }
  bool operator==(const Segment& other) const { return first == other.first && end == other.end; }
};

// What a connection is given to fetch.
struct SegmentWork {
  int id = 0;  // the connection's segment, for the calls below
  Segment bytes;
};

// The bytes a connection may write now: count bytes at offset.
struct SegmentClaim {
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
};

class SegmentPlan {
 public:
  // missing: the bytes to fetch, sorted and apart. They are divided into about `connections`
  // segments of equal size, none smaller than minimumSplit unless its gap is, in file order.
  // A running segment is halved later only when each half gets at least minimumSplit bytes.
  SegmentPlan(const std::vector<Segment>& missing, int connections, std::uint64_t minimumSplit);

  // Work for a free connection: the first segment nobody fetches, else the back half of the
  // running segment with the most bytes left (which then ends where the new one starts). nullopt
  // when no segment is waiting and none is large enough to halve.
  std::optional<SegmentWork> Take();

  // For a connection whose segment ended at `position` while its stream goes on up to `limit`:
  // the waiting segment that starts right there (as far as the stream reaches; the rest of it
  // waits on), so that the same stream carries on without a new request. nullopt when none.
  std::optional<SegmentWork> TakeFollowing(std::uint64_t position, std::uint64_t limit);
  // The running segment whose rest holds `position`, if any.
  std::optional<int> Owner(std::uint64_t position) const;

  // Connection `id` has `available` bytes for its position: claims as many as still belong to it
  // (its end may have moved closer since it started) and moves its position past them. A claim
  // of fewer bytes than available, or one that reaches the end, finishes the segment.
  SegmentClaim Claim(int id, std::uint64_t available);
  // Whether the segment has reached its end (a finished segment is dropped from the plan).
  bool finished(int id) const;
  // The connection stopped before its segment's end (refused, cut off): what is left of it waits
  // for another connection.
  void Release(int id);

  // The segments waiting for a connection, and the rest of each running one ([position, end)).
  const std::vector<Segment>& waiting() const { return waiting_; }
  std::vector<Segment> running() const;
  // No byte left to fetch: nothing waits and nothing runs.
  bool complete() const { return waiting_.empty() && running_.empty(); }

 private:
  std::vector<Segment> waiting_;    // in file order
  std::map<int, Segment> running_;  // by id: [position, end)
  std::uint64_t minimumSplit_;
  int nextId_ = 0;
};

}  // namespace lg
