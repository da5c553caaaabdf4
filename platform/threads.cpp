// LaunchThread/StopThread on std::thread: a table of 32-bit handles (never reused), detached
// threads, and a cooperative stop that wakes the stopped thread's waits and lets the layers that
// work on a thread's behalf (the HTTP layer) cancel that work through stop listeners.
//
// Starting a system thread and seeing it end costs about as much as a whole loopback HTTP
// exchange, and every request runs on a thread of its own; so a thread that has run its routine
// stays idle for a while and takes the next launch. Each launch still gets a handle of its own,
// its own stop flag and its own "current thread"; only the system thread underneath is reused.
#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lg {
namespace {

struct ThreadState {
  ThreadHandle handle = 0;
  bool running = true;             // guarded by Registry::mutex
  bool stopRequested = false;      // guarded by Registry::mutex
  std::atomic<bool> ended{false};  // set once the routine has returned; read without the lock
};

// The thread table and the stop listeners. It is never destroyed: detached threads may still
// run while the process exits.
struct Registry {
  std::mutex mutex;
  // Signalled whenever a thread ends or is asked to stop; every WaitThread re-checks its own
  // condition, so one variable serves all waiters.
  std::condition_variable changed;
  ThreadHandle lastHandle = 0;
  // Only threads that still run are in the table; a handle at or below lastHandle that is not
  // here belongs to a thread that has ended.
  std::unordered_map<ThreadHandle, std::shared_ptr<ThreadState>> threads;

  // Held shared while listeners run, so that RemoveStopListener returns only when no call of
  // the removed listener is under way.
  std::shared_mutex listenersMutex;
  int lastListenerId = 0;
  std::map<int, std::function<void(ThreadHandle)>> listeners;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

thread_local std::shared_ptr<ThreadState> currentThread;

// One launch: the routine, its argument and its state.
struct Launch {
  std::shared_ptr<ThreadState> state;
  ThreadRoutine routine = nullptr;
  std::uint32_t argument = 0;
};

// A pooled thread while it waits for its next launch.
struct IdleThread {
  std::condition_variable handed;
  std::optional<Launch> launch;        // guarded by Pool::mutex
  std::atomic<bool> hasLaunch{false};  // launch is set; read without the lock while spinning
};

// The idle threads, the one that went idle last at the back. Never destroyed, like the
// registry. A launch goes to the thread that went idle last: it is the one most likely still
// spinning (so no wake-up is needed) and still warm, and the others sleep undisturbed until
// their idle time ends.
struct Pool {
  std::mutex mutex;
  std::vector<IdleThread*> idle;
};

// A waiter that is about to sleep first looks again for this long: the thing waited for (a
// request's worker, the next launch) usually comes within a few hundred microseconds, and a
// sleeping thread costs a wake-up that can take as long as a whole loopback exchange.
constexpr std::chrono::microseconds kSpinTime(300);

template <typename Ready>
bool SpinFor(std::chrono::steady_clock::time_point until, Ready ready) {
  until = std::min(until, std::chrono::steady_clock::now() + kSpinTime);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

// How long an idle thread waits for a launch before it ends, and how many may wait at once.
constexpr std::chrono::seconds kIdleTime(10);
constexpr int kMaxIdle = 32;

Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

void RunLaunch(Launch launch) {
  currentThread = launch.state;
  launch.routine(launch.argument);
  currentThread.reset();
  Registry& registry = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    launch.state->running = false;
    registry.threads.erase(launch.state->handle);
  }
  launch.state->ended.store(true, std::memory_order_release);
  registry.changed.notify_all();
}

// A pooled thread: runs its first launch, then the launches handed to it while it is idle.
void PoolThread(Launch first) {
  RunLaunch(std::move(first));
  Pool& pool = ThePool();
  IdleThread self;
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    if (pool.idle.size() >= static_cast<std::size_t>(kMaxIdle)) return;
    pool.idle.push_back(&self);
    lock.unlock();
    SpinFor(std::chrono::steady_clock::time_point::max(),
            [&] { return self.hasLaunch.load(std::memory_order_acquire); });
    lock.lock();
    if (!self.handed.wait_for(lock, kIdleTime, [&] { return self.launch.has_value(); })) {
      // No launch came: this thread leaves the pool. Nothing can be handed to it any more once
      // it is off the list, which is changed only under the lock.
      pool.idle.erase(std::find(pool.idle.begin(), pool.idle.end(), &self));
      return;
    }
    Launch next = std::move(*self.launch);
    self.launch.reset();
    self.hasLaunch.store(false, std::memory_order_relaxed);
    lock.unlock();
    RunLaunch(std::move(next));
    lock.lock();
  }
}

}  // namespace

ThreadHandle LaunchThread(ThreadRoutine threadRoutine, std::uint32_t threadArgument) {
  if (threadRoutine == nullptr) return 0;
  Registry& registry = TheRegistry();
  auto state = std::make_shared<ThreadState>();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    // After 2^32 - 1 threads the handles are spent: refusing beats handing one out twice.
    if (registry.lastHandle == UINT32_MAX) return 0;
    state->handle = ++registry.lastHandle;
    registry.threads.emplace(state->handle, state);
  }
  Launch launch{state, threadRoutine, threadArgument};
  Pool& pool = ThePool();
  std::unique_lock<std::mutex> poolLock(pool.mutex);
  if (!pool.idle.empty()) {
    IdleThread* thread = pool.idle.back();
    pool.idle.pop_back();
    thread->launch = std::move(launch);
    thread->hasLaunch.store(true, std::memory_order_release);
    // Woken under the lock: once the lock is let go the thread may run the launch, go idle and
    // end, and its waiting place with it. A thread still spinning needs no wake-up at all.
    thread->handed.notify_one();
    return state->handle;
  }
  poolLock.unlock();
  try {
    std::thread(PoolThread, std::move(launch)).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.threads.erase(state->handle);
    return 0;
  }
  return state->handle;
}

bool StopThread(ThreadHandle handle) {
  if (handle == 0) return false;
  Registry& registry = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.threads.find(handle);
    if (found == registry.threads.end()) return false;
    found->second->stopRequested = true;
  }
  registry.changed.notify_all();
  std::shared_lock<std::shared_mutex> lock(registry.listenersMutex);
  for (const auto& [id, listener] : registry.listeners) listener(handle);
  return true;
}

ThreadHandle CurrentThreadHandle() {
  return currentThread ? currentThread->handle : 0;
}

bool CurrentThreadStopRequested() {
  if (!currentThread) return false;
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  return currentThread->stopRequested;
}

bool ThreadIsRunning(ThreadHandle handle) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.threads.count(handle) != 0;
}

bool WaitThread(ThreadHandle handle, std::uint32_t timeoutMs) {
  Registry& registry = TheRegistry();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(registry.mutex);
  if (handle == 0 || handle > registry.lastHandle) return false;
  auto found = registry.threads.find(handle);
  if (found == registry.threads.end()) return true;
  std::shared_ptr<ThreadState> state = found->second;
  lock.unlock();
  if (SpinFor(deadline, [&] { return state->ended.load(std::memory_order_acquire); })) return true;
  lock.lock();
  for (;;) {
    if (registry.threads.count(handle) == 0) return true;
    if (currentThread && currentThread->stopRequested) return false;
    if (registry.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      return registry.threads.count(handle) == 0;
    }
  }
}

int AddStopListener(std::function<void(ThreadHandle)> listener) {
  Registry& registry = TheRegistry();
  std::unique_lock<std::shared_mutex> lock(registry.listenersMutex);
  int id = ++registry.lastListenerId;
  registry.listeners.emplace(id, std::move(listener));
  return id;
}

void RemoveStopListener(int id) {
  Registry& registry = TheRegistry();
  std::unique_lock<std::shared_mutex> lock(registry.listenersMutex);
  registry.listeners.erase(id);
}

}  // namespace lg
