// Sharing a download's missing bytes among connections: the first division, halving the largest
// segment for a free connection, claims that stop at a moved end, and segments given back.
#include "download/segment_plan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace lg {

std::ostream& operator<<(std::ostream& out, const Segment& segment) {
  return out << "[" << segment.first << "," << segment.end << ")";
}

namespace {

constexpr std::uint64_t kMiB = 1u << 20;

// Every waiting segment taken, in the order connections get them.
std::vector<Segment> TakeAll(SegmentPlan& plan, std::vector<int>* ids = nullptr) {
  std::vector<Segment> taken;
  while (!plan.waiting().empty()) {
    const std::optional<SegmentWork> work = plan.Take();
    if (!work) break;
    taken.push_back(work->bytes);
    if (ids) ids->push_back(work->id);
  }
  return taken;
}

TEST(SegmentPlanTest, TheMissingBytesAreDividedIntoOneSegmentPerConnection) {
  struct Case {
    const char* name;
    std::vector<Segment> missing;
    int connections;
    std::uint64_t minimum;
    std::vector<Segment> expected;
  };
  const Case cases[] = {
      {"equal parts",
       {{0, 64 * kMiB}},
       8,
       kMiB,
       {{0, 8 * kMiB},
        {8 * kMiB, 16 * kMiB},
        {16 * kMiB, 24 * kMiB},
        {24 * kMiB, 32 * kMiB},
        {32 * kMiB, 40 * kMiB},
        {40 * kMiB, 48 * kMiB},
        {48 * kMiB, 56 * kMiB},
        {56 * kMiB, 64 * kMiB}}},
      {"odd bytes go to the first parts", {{0, 100}}, 3, 1, {{0, 34}, {34, 67}, {67, 100}}},
      {"one connection", {{0, 64 * kMiB}}, 1, kMiB, {{0, 64 * kMiB}}},
      {"no connection counts as one", {{0, 10}}, 0, 1, {{0, 10}}},
      {"no part below the minimum",
       {{0, 5 * kMiB / 2}},
       8,
       kMiB,
       {{0, 5 * kMiB / 4}, {5 * kMiB / 4, 5 * kMiB / 2}}},
      {"smaller than two minimums", {{0, kMiB + 1}}, 16, kMiB, {{0, kMiB + 1}}},
      {"resumed: the larger gap gets more parts",
       {{0, 10}, {40, 100}},
       4,
       1,
       {{0, 10}, {40, 60}, {60, 80}, {80, 100}}},
      {"resumed: more gaps than connections",
       {{0, 1}, {5, 6}, {9, 10}},
       2,
       1,
       {{0, 1}, {5, 6}, {9, 10}}},
      {"empty gaps are skipped", {{0, 0}, {3, 3}, {7, 9}}, 2, 1, {{7, 8}, {8, 9}}},
      {"nothing missing", {}, 4, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SegmentPlan plan(c.missing, c.connections, c.minimum);
    EXPECT_EQ(plan.waiting(), c.expected);
    EXPECT_EQ(TakeAll(plan), c.expected);
    EXPECT_EQ(plan.complete(), c.expected.empty());
  }
}

TEST(SegmentPlanTest, AFreeConnectionTakesTheBackHalfOfTheLargestRest) {
  SegmentPlan plan({{0, 400}}, 4, 10);
  std::vector<int> ids;
  ASSERT_EQ(TakeAll(plan, &ids).size(), 4u);  // [0,100) [100,200) [200,300) [300,400)
  // The connections got this far: the third has the most left.
  EXPECT_EQ(plan.Claim(ids[0], 100).count, 100u);  // finished
  EXPECT_EQ(plan.Claim(ids[1], 70).count, 70u);    // 30 left
  EXPECT_EQ(plan.Claim(ids[2], 20).count, 20u);    // 80 left
  EXPECT_EQ(plan.Claim(ids[3], 50).count, 50u);    // 50 left
  EXPECT_TRUE(plan.finished(ids[0]));
  EXPECT_FALSE(plan.finished(ids[1]));

  const std::optional<SegmentWork> first = plan.Take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, (Segment{260, 300}));
  EXPECT_EQ(plan.running(), (std::vector<Segment>{{170, 200}, {220, 260}, {350, 400}, {260, 300}}));

  // The halved connection now stops at the new end: of 60 bytes it has, 40 are its own.
  const SegmentClaim claim = plan.Claim(ids[2], 60);
  EXPECT_EQ(claim.offset, 220u);
  EXPECT_EQ(claim.count, 40u);
  EXPECT_TRUE(plan.finished(ids[2]));

  // Halving goes on while each half keeps the minimum of 10: the rest of 50 is the largest.
  const std::optional<SegmentWork> second = plan.Take();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->bytes, (Segment{375, 400}));
  EXPECT_EQ(plan.Claim(second->id, 25).count, 25u);
  EXPECT_EQ(plan.Claim(ids[3], 25).count, 25u);
  EXPECT_EQ(plan.Claim(ids[1], 25).count, 25u);  // 5 left of [170,200)
  const std::optional<SegmentWork> third = plan.Take();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->bytes, (Segment{280, 300}));  // [260,300) had the largest rest
  EXPECT_EQ(plan.running(), (std::vector<Segment>{{195, 200}, {260, 280}, {280, 300}}));

  // Rests under twice the minimum are not halved: a free connection gets nothing.
  plan.Claim(first->id, 1);
  plan.Claim(third->id, 1);
  EXPECT_FALSE(plan.Take());
  EXPECT_FALSE(plan.complete());
}

TEST(SegmentPlanTest, ClaimsFinishTheSegmentAtItsEndOrWhenCut) {
  SegmentPlan plan({{0, 100}}, 1, 1);
  const std::optional<SegmentWork> work = plan.Take();
  ASSERT_TRUE(work);
  EXPECT_EQ(plan.Claim(work->id, 30).offset, 0u);
  const SegmentClaim claim = plan.Claim(work->id, 30);
  EXPECT_EQ(claim.offset, 30u);
  EXPECT_EQ(claim.count, 30u);
  EXPECT_FALSE(plan.finished(work->id));
  EXPECT_EQ(plan.Claim(work->id, 40).count, 40u);
  EXPECT_TRUE(plan.finished(work->id));
  EXPECT_TRUE(plan.complete());
  EXPECT_EQ(plan.Claim(work->id, 10).count, 0u) << "a finished segment claims nothing more";
  EXPECT_FALSE(plan.Take());
}

TEST(SegmentPlanTest, AReleasedRestWaitsAndIsTakenBeforeAnyHalving) {
  SegmentPlan plan({{0, 300}}, 3, 10);
  std::vector<int> ids;
  ASSERT_EQ(TakeAll(plan, &ids).size(), 3u);
  // The second connection was refused after 20 bytes; its rest waits in file order.
  EXPECT_EQ(plan.Claim(ids[1], 20).count, 20u);
  plan.Release(ids[1]);
  EXPECT_TRUE(plan.finished(ids[1]));
  EXPECT_EQ(plan.waiting(), (std::vector<Segment>{{120, 200}}));
  // The third connection gives up without a byte: its whole segment waits behind the first.
  plan.Release(ids[2]);
  EXPECT_EQ(plan.waiting(), (std::vector<Segment>{{120, 200}, {200, 300}}));
  plan.Release(ids[2]);  // twice: nothing more
  EXPECT_EQ(plan.waiting().size(), 2u);

  // The first finishes and takes what waits, first in file order, untouched.
  EXPECT_EQ(plan.Claim(ids[0], 100).count, 100u);
  std::optional<SegmentWork> work = plan.Take();
  ASSERT_TRUE(work);
  EXPECT_EQ(work->bytes, (Segment{120, 200}));
  work = plan.Take();
  ASSERT_TRUE(work);
  EXPECT_EQ(work->bytes, (Segment{200, 300}));
  EXPECT_TRUE(plan.waiting().empty());
  EXPECT_EQ(plan.Claim(work->id, 100).count, 100u);
  EXPECT_FALSE(plan.complete());
}

TEST(SegmentPlanTest, AStreamCarriesOnIntoTheWaitingSegmentThatFollowsIt) {
  SegmentPlan plan({{0, 300}}, 3, 10);
  std::vector<int> ids;
  ASSERT_EQ(TakeAll(plan, &ids).size(), 3u);
  plan.Release(ids[1]);  // [100,200) was refused
  plan.Release(ids[2]);  // and so was [200,300)
  EXPECT_EQ(plan.Owner(50), std::optional<int>(ids[0]));
  EXPECT_FALSE(plan.Owner(150));
  EXPECT_EQ(plan.Claim(ids[0], 100).count, 100u);
  EXPECT_FALSE(plan.Owner(50));

  // A stream that reaches to 250 carries on into [100,200), then into [200,250); [250,300) waits.
  EXPECT_FALSE(plan.TakeFollowing(99, 300)) << "no waiting segment starts there";
  std::optional<SegmentWork> next = plan.TakeFollowing(100, 250);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->bytes, (Segment{100, 200}));
  EXPECT_EQ(plan.Owner(150), std::optional<int>(next->id));
  EXPECT_EQ(plan.Claim(next->id, 100).count, 100u);
  next = plan.TakeFollowing(200, 250);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->bytes, (Segment{200, 250}));
  EXPECT_EQ(plan.waiting(), (std::vector<Segment>{{250, 300}}));
  EXPECT_EQ(plan.Claim(next->id, 60).count, 50u);
  EXPECT_FALSE(plan.TakeFollowing(250, 250)) << "the stream ends there";
  next = plan.Take();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->bytes, (Segment{250, 300}));
}

TEST(SegmentPlanTest, EveryByteIsClaimedExactlyOnceWhateverTheOrder) {
  // Connections that advance at different speeds and take work whenever they are free: the
  // claims cover the missing bytes exactly, with no gap and no overlap.
  const std::vector<Segment> missing = {{0, 1000}, {1500, 1503}, {2000, 9000}};
  for (int connections : {1, 2, 3, 5, 16}) {
    SCOPED_TRACE(connections);
    SegmentPlan plan(missing, connections, 7);
    std::vector<std::optional<SegmentWork>> slots(connections);
    std::vector<char> covered(9000, 0);
    int round = 0;
    while (!plan.complete()) {
      ASSERT_LT(++round, 100000);
      for (int c = 0; c < connections; ++c) {
        if (!slots[c] || plan.finished(slots[c]->id)) slots[c] = plan.Take();
        if (!slots[c]) continue;
        const SegmentClaim claim = plan.Claim(slots[c]->id, 1 + (round * 7 + c * 13) % 29);
        for (std::uint64_t i = claim.offset; i < claim.offset + claim.count; ++i) {
          ASSERT_EQ(covered[i], 0) << "byte " << i << " claimed twice";
          covered[i] = 1;
        }
      }
    }
    for (std::uint64_t i = 0; i < covered.size(); ++i) {
      bool wanted = false;
      for (const Segment& gap : missing) wanted = wanted || (i >= gap.first && i < gap.end);
      ASSERT_EQ(covered[i] != 0, wanted) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace lg
