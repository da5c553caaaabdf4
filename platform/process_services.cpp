// The process's one random generator, the monotonic millisecond uptime, and handling the calling
// thread's waiting Qt events.
#include "platform/process_services.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>

namespace lg {
namespace {

// A linear congruential generator with draws of 15 bits; one for the whole process, so that a
// job thread continues the sequence the window thread seeded.
class Generator {
 public:
  int Draw() {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }
  void Seed(std::uint32_t seed) {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = seed;
  }
  // Seeds from the uptime plus the seeding counter, then moves the counter on, so two seedings
  // in the same millisecond differ.
  void SeedFromUptime(std::uint32_t uptime) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::uint32_t seed = uptime + counter_;
    state_ = seed;
    counter_ = counter_ + (seed % 256u) + 100u;
  }

 private:
  std::mutex lock_;
  std::uint32_t state_ = 1;  // the sequence of the seed 1 until the first seeding
  std::uint32_t counter_ = 0;
};

// Never destroyed, so that a job thread still drawing while the process exits finds it intact.
Generator& TheGenerator() {
  static Generator* const generator = new Generator();
  return *generator;
}

}  // namespace

int RandomInRange(std::optional<int> low, std::optional<int> high) {
  const int a = std::max(0, low.value_or(0));
  const int b = std::max(0, high.value_or(INT_MAX));
  const int lo = std::min(a, b);
  const int hi = std::max(a, b);
  if (lo == hi) return lo;
  int span = hi - lo;
  if (lo == 0 && hi == INT_MAX) span = INT_MAX - 1;  // so that span + 1 stays an int
  const int r = TheGenerator().Draw();
  return lo + r % (span + 1);
}

void SeedRandom(std::optional<int> seed) {
  if (seed) {
    TheGenerator().Seed(static_cast<std::uint32_t>(*seed));
  } else {
    TheGenerator().SeedFromUptime(UptimeMs());
  }
}

std::uint32_t UptimeMs() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

bool ThreadProcessesEvents() {
  // Cheap way out first: the base64 decoder calls ProcessEvents for every four characters.
  if (QCoreApplication::instance() == nullptr) return false;
  return QAbstractEventDispatcher::instance() != nullptr;  // else a thread without Qt events
}

void ProcessEvents() {
  if (ThreadProcessesEvents()) QCoreApplication::processEvents();
}

}  // namespace lg
