// The process's random generator, uptime and event handling.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <climits>
#include <set>
#include <thread>
#include <vector>

#include "platform/process_services.h"

namespace lg {
namespace {

std::vector<int> Draws(int n) {
  std::vector<int> values;
  for (int i = 0; i < n; ++i) values.push_back(RandomInRange(0, 32767));
  return values;
}

TEST(Random, SeededSequenceIsTheClassicLcg) {
  SeedRandom(1);
  EXPECT_EQ(Draws(3), (std::vector<int>{41, 18467, 6334}));
  SeedRandom(7);
  const std::vector<int> first = Draws(20);
  SeedRandom(7);
  EXPECT_EQ(Draws(20), first);
}

TEST(Random, BoundRules) {
  SeedRandom(7);
  const int firstDraw = RandomInRange(0, 32767);
  SeedRandom(7);
  EXPECT_EQ(RandomInRange(5, 5), 5);
  EXPECT_EQ(RandomInRange(-3, -9), 0);            // both raised to 0: no draw either
  EXPECT_EQ(RandomInRange(0, 32767), firstDraw);  // the equal bounds made no draw
  for (int i = 0; i < 5000; ++i) {
    const int a = RandomInRange(9, 3);
    EXPECT_TRUE(a >= 3 && a <= 9) << a;
    const int b = RandomInRange(-4, 2);
    EXPECT_TRUE(b >= 0 && b <= 2) << b;
    const int c = RandomInRange(111111, 999999);
    EXPECT_TRUE(c >= 111111 && c <= 143878) << c;
    const int d = RandomInRange();
    EXPECT_TRUE(d >= 0 && d <= 32767) << d;
    const int e = RandomInRange(INT_MAX - 1, INT_MAX);
    EXPECT_TRUE(e == INT_MAX - 1 || e == INT_MAX) << e;
    const int f = RandomInRange(std::nullopt, 10);
    EXPECT_TRUE(f >= 0 && f <= 10) << f;
  }
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) seen.insert(RandomInRange(3, 9));
  EXPECT_EQ(seen.size(), 7u);  // every value of a small range comes out
}

TEST(Random, SeedingWithoutSeedDiffersEvenInTheSameMillisecond) {
  SeedRandom();
  const std::vector<int> a = Draws(4);
  SeedRandom();
  const std::vector<int> b = Draws(4);
  EXPECT_NE(a, b);
}

TEST(Random, AFreshThreadContinuesTheSeededSequence) {
  SeedRandom(99);
  const std::vector<int> expected = Draws(2);
  SeedRandom(99);
  const int onThisThread = RandomInRange(0, 32767);
  int onOtherThread = -1;
  std::thread([&] { onOtherThread = RandomInRange(0, 32767); }).join();
  EXPECT_EQ(onThisThread, expected[0]);
  EXPECT_EQ(onOtherThread, expected[1]);
}

// True when draws, in any order, are the first n steps of sequence and then its first
// draws.size() - n steps again, for some n from least on: what a reseeding with the sequence's own
// seed after n draws gives.
bool IsSequenceReseededOnce(const std::vector<int>& draws, const std::vector<int>& sequence,
                            std::size_t least) {
  const std::size_t total = draws.size();
  if (sequence.size() < total || least > total) return false;
  // balance[v]: how often v was drawn, less how often it occurs in the two prefixes for n = total
  // (all of the sequence, then nothing); 'uneven' counts the values whose balance is not 0.
  std::vector<int> balance(32768, 0);
  for (int v : draws) ++balance[static_cast<std::size_t>(v)];
  for (std::size_t i = 0; i < total; ++i) --balance[static_cast<std::size_t>(sequence[i])];
  int uneven = 0;
  for (int b : balance) uneven += b != 0;
  const auto move = [&](int value, int by) {
    int& b = balance[static_cast<std::size_t>(value)];
    uneven -= b != 0;
    b += by;
    uneven += b != 0;
  };
  for (std::size_t n = total;; --n) {
    if (uneven == 0) return true;
    if (n == least) return false;
    move(sequence[n - 1], +1);      // the first run is one step shorter
    move(sequence[total - n], -1);  // the run after the reseeding one step longer
  }
}

TEST(Random, ConcurrentDrawsLoseNoStep) {
  constexpr int kThreads = 8;
  constexpr int kDraws = 5000;
  SeedRandom(2024);
  const std::vector<int> expected = Draws(kThreads * kDraws);
  SeedRandom(2024);
  std::vector<std::vector<int>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &got] {
      for (int i = 0; i < kDraws; ++i) got[t].push_back(RandomInRange(0, 32767));
      if (t == 0) SeedRandom(2024 + 0);  // a seeding racing with draws must not tear the state
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int> all;
  for (auto& v : got) all.insert(all.end(), v.begin(), v.end());
  ASSERT_EQ(all.size(), expected.size());
  // Each draw is one step of the sequence, none lost or repeated, the reseeding after thread 0's
  // own draws at the earliest.
  EXPECT_TRUE(IsSequenceReseededOnce(all, expected, kDraws));
}

TEST(Random, TheReseedingCheckFindsTheSplitAndNothingElse) {
  const std::vector<int> sequence = {5, 9, 5, 7, 3, 1};
  EXPECT_TRUE(IsSequenceReseededOnce({5, 9, 5, 7, 3, 1}, sequence, 0));   // no reseeding
  EXPECT_TRUE(IsSequenceReseededOnce({9, 5, 5, 5, 9, 7}, sequence, 3));   // 5 9 5 7 | 5 9
  EXPECT_TRUE(IsSequenceReseededOnce({5, 9, 5, 5, 9, 5}, sequence, 3));   // 5 9 5 | 5 9 5
  EXPECT_FALSE(IsSequenceReseededOnce({5, 9, 5, 5, 9, 5}, sequence, 4));  // too early
  EXPECT_FALSE(IsSequenceReseededOnce({5, 9, 5, 7, 3, 3}, sequence, 0));  // a step repeated
  EXPECT_FALSE(IsSequenceReseededOnce({5, 9, 5, 7, 3, 2}, sequence, 0));  // not of the sequence
}

TEST(Random, ConcurrentDrawsWithoutSeedingGiveExactlyTheSequence) {
  constexpr int kThreads = 8;
  constexpr int kDraws = 5000;
  SeedRandom(31);
  std::vector<int> expected = Draws(kThreads * kDraws);
  SeedRandom(31);
  std::vector<std::vector<int>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &got] {
      for (int i = 0; i < kDraws; ++i) got[t].push_back(RandomInRange(0, 32767));
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int> all;
  for (auto& v : got) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);  // every step of the sequence drawn once: none lost, none repeated
}

TEST(Uptime, MillisecondsMoveForward) {
  const std::uint32_t before = UptimeMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::uint32_t elapsed = UptimeMs() - before;  // wrapping subtraction, as callers do
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 10000u);
}

TEST(Events, WithoutAnApplicationReturnsAtOnce) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  ProcessEvents();
}

TEST(Events, HandlesTheCallingThreadsQueuedCalls) {
  int argc = 1;
  char name[] = "process_services_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  bool ran = false;
  QMetaObject::invokeMethod(
      &app, [&ran] { ran = true; }, Qt::QueuedConnection);
  EXPECT_FALSE(ran);
  ProcessEvents();
  EXPECT_TRUE(ran);
  // A plain thread has no event dispatcher: nothing to do, and no waiting.
  std::thread([] { ProcessEvents(); }).join();
}

}  // namespace
}  // namespace lg
