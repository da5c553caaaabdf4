// Dividing the missing bytes into segments, halving the largest when a connection is free.
#include "download/segment_plan.h"

#include <algorithm>

namespace lg {

// A minimumSplit of 0 is raised to 1, so no piece or halved part can be empty.
SegmentPlan::SegmentPlan(const std::vector<Segment>& missing, int connections,
                         std::uint64_t minimumSplit)
    : minimumSplit_(std::max<std::uint64_t>(minimumSplit, 1)) {
  // Each gap starts as one piece; while there are fewer pieces than connections, the gap whose
  // pieces are largest gets one more, as long as its pieces stay at least minimumSplit.
  std::vector<Segment> gaps;
  for (const Segment& gap : missing) {
    // Empty gaps are dropped so every piece has at least one byte.
    if (gap.size() > 0) gaps.push_back(gap);
  }
  std::vector<std::uint64_t> pieces(gaps.size(), 1);
  // Counting starts at the number of gaps, so with more gaps than connections each gap stays one
  // piece.
  for (std::size_t count = gaps.size(); count < static_cast<std::size_t>(connections); ++count) {
    std::size_t widest = gaps.size();
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      // A gap is passed over when one more piece would make its pieces smaller than minimumSplit.
      if (gaps[i].size() / (pieces[i] + 1) < minimumSplit_) continue;
      if (widest == gaps.size() ||
          gaps[i].size() / pieces[i] > gaps[widest].size() / pieces[widest]) {
        widest = i;
      }
    }
    // No gap can take another piece, so the plan ends with fewer segments than connections.
    if (widest == gaps.size()) break;
    ++pieces[widest];
  }
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    // Equal pieces; the first ones take the odd bytes.
    const std::uint64_t base = gaps[i].size() / pieces[i];
    // For example, 10 bytes in 3 pieces: base 3, extra 1, giving sizes 4, 3, 3 at offsets first,
    // first+4 and first+7.
    const std::uint64_t extra = gaps[i].size() % pieces[i];
    std::uint64_t at = gaps[i].first;
    for (std::uint64_t n = 0; n < pieces[i]; ++n) {
      const std::uint64_t size = base + (n < extra ? 1 : 0);
      waiting_.push_back({at, at + size});
      at += size;
    }
  }
}

std::optional<SegmentWork> SegmentPlan::Take() {
  if (!waiting_.empty()) {
    const Segment next = waiting_.front();
    // Taking from the front keeps waiting segments handed out in file order.
    waiting_.erase(waiting_.begin());
    const int id = nextId_++;
    running_[id] = next;
    return SegmentWork{id, next};
  }
  auto largest = running_.end();
  for (auto it = running_.begin(); it != running_.end(); ++it) {
    // Ties keep the first in map order, the lowest id.
    if (largest == running_.end() || it->second.size() > largest->second.size()) largest = it;
  }
  // Halving needs at least 2 * minimumSplit left, so each half gets at least minimumSplit.
  if (largest == running_.end() || largest->second.size() < 2 * minimumSplit_) {
    return std::nullopt;
  }
  Segment& halved = largest->second;
  // The back half takes the odd byte: a rest of [100, 105) keeps [100, 102) and gives away [102,
  // 105).
  const std::uint64_t middle = halved.first + halved.size() / 2;
  const Segment back{middle, halved.end};
  halved.end = middle;
  const int id = nextId_++;
  running_[id] = back;
  return SegmentWork{id, back};
}

std::optional<SegmentWork> SegmentPlan::TakeFollowing(std::uint64_t position, std::uint64_t limit) {
  auto it = std::find_if(waiting_.begin(), waiting_.end(),
                         [position](const Segment& s) { return s.first == position; });
  // Only a waiting segment that starts exactly at position qualifies, and only while the stream
  // still reaches past it.
  if (it == waiting_.end() || position >= limit) return std::nullopt;
  Segment taken = *it;
  // A segment reaching beyond the stream's limit is split: the part up to limit runs, the rest
  // stays waiting from limit on.
  if (taken.end > limit) {
    it->first = limit;
    taken.end = limit;
  } else {
    waiting_.erase(it);
  }
  const int id = nextId_++;
  running_[id] = taken;
  return SegmentWork{id, taken};
}

std::optional<int> SegmentPlan::Owner(std::uint64_t position) const {
  for (const auto& [id, rest] : running_) {
    // Running rests never overlap, so at most one matches.
    if (position >= rest.first && position < rest.end) return id;
  }
  return std::nullopt;
}

SegmentClaim SegmentPlan::Claim(int id, std::uint64_t available) {
  auto it = running_.find(id);
  // An unknown or already finished id claims nothing: offset 0, count 0.
  if (it == running_.end()) return {};
  Segment& rest = it->second;
  const SegmentClaim claim{rest.first, std::min(available, rest.size())};
  rest.first += claim.count;
  // Erasing the entry is what makes finished(id) true; after that the id claims nothing and
  // Release ignores it.
  if (claim.count < available || rest.size() == 0) running_.erase(it);
  return claim;
}

bool SegmentPlan::finished(int id) const {
  return running_.find(id) == running_.end();
}

void SegmentPlan::Release(int id) {
  auto it = running_.find(id);
  if (it == running_.end()) return;
  const Segment rest = it->second;
  running_.erase(it);
  // An empty rest is not put back, so waiting_ never holds empty segments.
  if (rest.size() == 0) return;
  // upper_bound by start offset keeps waiting_ in file order.
  waiting_.insert(
      std::upper_bound(waiting_.begin(), waiting_.end(), rest,
                       [](const Segment& a, const Segment& b) { return a.first < b.first; }),
      rest);
}

std::vector<Segment> SegmentPlan::running() const {
  std::vector<Segment> rests;
  for (const auto& [id, rest] : running_) rests.push_back(rest);
  return rests;
}

}  // namespace lg
