// LaunchThread, StopThread, WaitThread and the stop listeners.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace lg {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A gate that test routines block on until the test opens it, or until they are asked to stop.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;

  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    opened.wait(lock, [this] { return open; });
  }
};

Gate gate;
std::atomic<std::uint32_t> seenArgument{0};
std::atomic<ThreadHandle> seenHandle{0};
std::atomic<bool> seenStop{false};
std::atomic<int> finished{0};

void RecordAndBlock(std::uint32_t argument) {
  seenArgument = argument;
  seenHandle = CurrentThreadHandle();
  gate.Wait();
  seenStop = CurrentThreadStopRequested();
  ++finished;
}

void Quick(std::uint32_t) {
  ++finished;
}

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gate.Reset();
    seenArgument = 0;
    seenHandle = 0;
    seenStop = false;
    finished = 0;
  }
  // Every thread a test starts has ended before the next test begins, so no stray thread
  // touches the next test's counters.
  void TearDown() override {
    gate.Open();
    for (ThreadHandle handle : launched_) EXPECT_TRUE(WaitThread(handle, 10000));
  }
  ThreadHandle Launch(ThreadRoutine routine, std::uint32_t argument = 0) {
    ThreadHandle handle = LaunchThread(routine, argument);
    if (handle != 0) launched_.push_back(handle);
    return handle;
  }

 private:
  std::vector<ThreadHandle> launched_;
};

TEST_F(ThreadsTest, RunsTheRoutineWithItsArgumentAndReportsItsEnd) {
  ThreadHandle handle = Launch(RecordAndBlock, 0xDEADBEEF);
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(ThreadIsRunning(handle));
  EXPECT_FALSE(WaitThread(handle, 20));  // still blocked on the gate
  gate.Open();
  ASSERT_TRUE(WaitThread(handle, 10000));
  EXPECT_FALSE(ThreadIsRunning(handle));
  EXPECT_EQ(seenArgument, 0xDEADBEEFu);
  EXPECT_EQ(seenHandle, handle);
  EXPECT_FALSE(seenStop);
  EXPECT_EQ(CurrentThreadHandle(), 0u);  // the test's own thread was not launched by us
  EXPECT_FALSE(CurrentThreadStopRequested());
  // An ended thread still reads as ended.
  EXPECT_TRUE(WaitThread(handle, 0));
}

TEST_F(ThreadsTest, ArgumentDefaultsToZero) {
  seenArgument = 7;
  gate.Open();
  ThreadHandle handle = Launch(RecordAndBlock);
  ASSERT_TRUE(WaitThread(handle, 10000));
  EXPECT_EQ(seenArgument, 0u);
}

TEST_F(ThreadsTest, HandlesAreNeverReused) {
  std::set<ThreadHandle> handles;
  for (int i = 0; i < 200; ++i) {
    ThreadHandle handle = Launch(Quick);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(handles.insert(handle).second) << handle;
    if (i % 2 == 0) {
      ASSERT_TRUE(WaitThread(handle, 10000));
    }
  }
  for (ThreadHandle handle : handles) ASSERT_TRUE(WaitThread(handle, 10000));
  EXPECT_EQ(finished, 200);
}

TEST_F(ThreadsTest, NullRoutineStartsNothing) {
  EXPECT_EQ(LaunchThread(nullptr, 1), 0u);
}

TEST_F(ThreadsTest, StopAsksTheRunningThreadAndReportsTrueOnlyWhileItRuns) {
  EXPECT_FALSE(StopThread(0));
  EXPECT_FALSE(StopThread(0xFFFFFFF0u));  // never handed out

  ThreadHandle handle = Launch(RecordAndBlock);
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(StopThread(handle));
  EXPECT_TRUE(ThreadIsRunning(handle));  // cooperative: it runs on until its routine returns
  gate.Open();
  ASSERT_TRUE(WaitThread(handle, 10000));
  EXPECT_TRUE(seenStop);
  EXPECT_FALSE(StopThread(handle));
}

TEST_F(ThreadsTest, WaitOnUnknownHandlesFailsAtOnce) {
  auto start = Clock::now();
  EXPECT_FALSE(WaitThread(0, 5000));
  EXPECT_FALSE(WaitThread(0xFFFFFFF0u, 5000));
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

TEST_F(ThreadsTest, WaitHonoursItsTimeout) {
  ThreadHandle handle = Launch(RecordAndBlock);
  auto start = Clock::now();
  EXPECT_FALSE(WaitThread(handle, 150));
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(150));
  EXPECT_LT(waited, milliseconds(3000));
}

// A thread that waits for another one and is itself stopped returns from its wait at once.
std::atomic<ThreadHandle> waitTarget{0};
std::atomic<int> waitResult{-1};
std::atomic<long long> waitedMs{-1};

void WaitForTarget(std::uint32_t) {
  auto start = Clock::now();
  waitResult = WaitThread(waitTarget, 60000) ? 1 : 0;
  waitedMs = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

TEST_F(ThreadsTest, StoppingTheWaiterEndsItsWait) {
  waitTarget = Launch(RecordAndBlock);
  ThreadHandle waiter = Launch(WaitForTarget);
  ASSERT_NE(waiter, 0u);
  EXPECT_FALSE(WaitThread(waiter, 100));  // the waiter is blocked
  ASSERT_TRUE(StopThread(waiter));
  ASSERT_TRUE(WaitThread(waiter, 10000));
  EXPECT_EQ(waitResult, 0);
  EXPECT_LT(waitedMs, 10000);
  EXPECT_TRUE(ThreadIsRunning(waitTarget));  // stopping the waiter left the target alone
}

TEST_F(ThreadsTest, WaitSeesTheEndWhileOthersComeAndGo) {
  ThreadHandle blocked = Launch(RecordAndBlock);
  // Unrelated threads ending wake the waiter without ending its wait.
  for (int i = 0; i < 20; ++i) Launch(Quick);
  EXPECT_FALSE(WaitThread(blocked, 100));
  gate.Open();
  EXPECT_TRUE(WaitThread(blocked, 10000));
}

TEST_F(ThreadsTest, StopListenersHearEveryStopUntilRemoved) {
  std::mutex mutex;
  std::vector<ThreadHandle> heard;
  int id = AddStopListener([&](ThreadHandle handle) {
    std::lock_guard<std::mutex> lock(mutex);
    heard.push_back(handle);
  });

  ThreadHandle first = Launch(RecordAndBlock);
  ThreadHandle second = Launch(RecordAndBlock);
  EXPECT_TRUE(StopThread(second));
  EXPECT_FALSE(StopThread(0));
  RemoveStopListener(id);
  EXPECT_TRUE(StopThread(first));
  gate.Open();
  ASSERT_TRUE(WaitThread(first, 10000));
  ASSERT_TRUE(WaitThread(second, 10000));
  EXPECT_FALSE(StopThread(first));

  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(heard, std::vector<ThreadHandle>{second});
}

// Stops from many threads at once, while listeners come and go (a race for TSan to judge).
std::atomic<ThreadHandle> stopTargets[16];

void StopAll(std::uint32_t) {
  for (auto& target : stopTargets) StopThread(target);
}

TEST_F(ThreadsTest, ConcurrentStopsAndListeners) {
  std::atomic<int> calls{0};
  for (auto& target : stopTargets) target = Launch(RecordAndBlock);
  std::vector<ThreadHandle> stoppers;
  for (int i = 0; i < 4; ++i) stoppers.push_back(Launch(StopAll));
  for (int i = 0; i < 50; ++i) {
    int id = AddStopListener([&calls](ThreadHandle) { ++calls; });
    RemoveStopListener(id);
  }
  for (ThreadHandle stopper : stoppers) ASSERT_TRUE(WaitThread(stopper, 10000));
  gate.Open();
  for (auto& target : stopTargets) ASSERT_TRUE(WaitThread(target, 10000));
  EXPECT_EQ(finished, 16);
}

// Launches that follow each other may run on one reused system thread: each still sees its own
// handle and its own stop flag, and a stop of an ended launch does not reach the next one.
TEST_F(ThreadsTest, EveryLaunchStartsAfreshOnAReusedThread) {
  gate.Open();
  for (int round = 0; round < 20; ++round) {
    ThreadHandle stopped = Launch(RecordAndBlock);
    ASSERT_NE(stopped, 0u);
    StopThread(stopped);  // may come after the end: then it reports false and changes nothing
    ASSERT_TRUE(WaitThread(stopped, 10000));
    EXPECT_FALSE(StopThread(stopped));
    EXPECT_EQ(seenHandle, stopped);

    ThreadHandle next = Launch(RecordAndBlock);
    ASSERT_NE(next, 0u);
    EXPECT_GT(next, stopped);
    ASSERT_TRUE(WaitThread(next, 10000));
    EXPECT_FALSE(ThreadIsRunning(next));
    EXPECT_EQ(seenHandle, next);
    EXPECT_FALSE(seenStop) << "round " << round;
  }
  EXPECT_EQ(finished, 40);
}

// Many launches at once, more than the idle threads: every one runs, none is lost.
TEST_F(ThreadsTest, BurstsOfLaunchesAllRun) {
  for (int burst = 0; burst < 5; ++burst) {
    std::vector<ThreadHandle> handles;
    for (int i = 0; i < 40; ++i) handles.push_back(Launch(Quick));
    for (ThreadHandle handle : handles) {
      ASSERT_NE(handle, 0u);
      ASSERT_TRUE(WaitThread(handle, 10000));
    }
  }
  EXPECT_EQ(finished, 200);
}

}  // namespace
}  // namespace lg
