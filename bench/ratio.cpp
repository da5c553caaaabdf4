// Interleaved pairs, their median ratio and its spread.
#include "bench/ratio.h"

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace lg::bench {
namespace {

// The longest a sample may repeat its work: a subject that is far slower than the calibration
// run suggested must not stretch one measure for minutes.
constexpr long kMaxRepeats = 100000;

// One timed sample of a piece of work; ok stays false when any run in the sample failed, and then
// perRun means nothing.
struct Sample {
  bool ok = false;
  double perRun = 0;  // seconds per run of the work
};

// Runs the work repeats times back to back on the given clock and divides the elapsed time by
// repeats. The first failure ends the sample at once and its partial time is dropped.
Sample Take(const Work& work, long repeats, Clock clock) {
  const double start = Now(clock);
  for (long i = 0; i < repeats; ++i) {
    if (!work()) return {};
  }
  return {true, (Now(clock) - start) / static_cast<double>(repeats)};
}

// Runs the work once to warm it up, then finds how many runs fill one sample.
long Calibrate(const Work& work, const Measure& measure) {
  // This untimed first run is the warm-up; a failure here makes the work unmeasurable, and 0 tells
  // the caller so.
  if (!work()) return 0;
  long repeats = 1;
  for (;;) {
    const Sample sample = Take(work, repeats, measure.clock);
    if (!sample.ok) return 0;
    const double took = sample.perRun * static_cast<double>(repeats);
    // Stops growing once a sample fills half of sampleSeconds. With 0.02 s and 1 ms per run: 1 run
    // takes 0.001 s, 4 take 0.004 s, 16 take 0.016 s, which is at least 0.01, so this returns
    // ceil(0.02 / 0.001) = 20.
    if (took >= measure.sampleSeconds / 2 || repeats >= kMaxRepeats) {
      // The 1e-9 floor keeps a run that read as zero time from dividing by zero.
      const double perRun = std::max(sample.perRun, 1e-9);
      return std::clamp(static_cast<long>(std::ceil(measure.sampleSeconds / perRun)), 1L,
                        kMaxRepeats);
    }
    repeats *= 4;
  }
}

// Every thread of this process, by id.
std::vector<pid_t> Threads() {
  std::vector<pid_t> threads;
  // Each entry of /proc/self/task is a thread id; "." and ".." are skipped by their leading dot.
  // If the directory cannot be opened, the list is empty and nothing gets pinned.
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(tasks);
  }
  return threads;
}

void NotMeasured(const std::string& name) {
  std::printf("%s: not measured\n", name.c_str());
  std::fflush(stdout);
}

}  // namespace

OneCpu::OneCpu() {
  if (sched_getaffinity(0, sizeof original_, &original_) != 0) return;
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // Set before the threads are moved, so the destructor restores the saved mask whenever the
  // original mask was read, whatever each sched_setaffinity returned.
  pinned_ = true;
  for (pid_t thread : Threads()) sched_setaffinity(thread, sizeof one, &one);
}

OneCpu::~OneCpu() {
  if (!pinned_) return;
  for (pid_t thread : Threads()) sched_setaffinity(thread, sizeof original_, &original_);
}

double Now(Clock clock) {
  if (clock == Clock::kProcessCpu) {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool PrintRatio(const std::string& name, std::vector<double> ratios, std::optional<double> target,
                const std::string& note) {
  if (ratios.empty()) {
    NotMeasured(name);
    return false;
  }
  std::sort(ratios.begin(), ratios.end());
  const std::size_t n = ratios.size();
  // Sorted, so with 21 pairs this is ratios[10]; with 4 it is the mean of ratios[1] and ratios[2].
  const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  std::printf("%s: ratio %.2f ", name.c_str(), median);
  if (target) {
    std::printf("(target <= %g)", *target);
  } else {
    std::printf("(report)");
  }
  std::printf(" [%.2f-%.2f, %zu pairs]%s%s%s\n", ratios.front(), ratios.back(), n,
              note.empty() ? "" : "  ", note.c_str(), target && median > *target ? "  MISSED" : "");
  std::fflush(stdout);
  return true;
}

bool MeasureRatio(const Measure& measure) {
  std::optional<OneCpu> oneCpu;
  // The pinning lasts until this function returns, covering calibration and every pair, and the
  // optional's destructor then restores each thread's mask.
  if (measure.clock == Clock::kProcessCpu) oneCpu.emplace();
  const long subjectRepeats = Calibrate(measure.subject, measure);
  const long baselineRepeats = Calibrate(measure.baseline, measure);
  if (subjectRepeats == 0 || baselineRepeats == 0) {
    NotMeasured(measure.name);
    return false;
  }
  // LINKGRAB_BENCH_VERBOSE=1 shows every pair's times per run on stderr.
  const bool verbose = std::getenv("LINKGRAB_BENCH_VERBOSE") != nullptr;
  std::vector<double> ratios;
  // Subject and baseline alternate inside each pair, so a slow spell on the machine falls on both
  // sides of one ratio.
  for (int pair = 0; pair < measure.pairs; ++pair) {
    const Sample subject = Take(measure.subject, subjectRepeats, measure.clock);
    const Sample baseline = Take(measure.baseline, baselineRepeats, measure.clock);
    if (!subject.ok || !baseline.ok) {
      NotMeasured(measure.name);
      return false;
    }
    // A pair whose baseline read zero adds no ratio, so fewer than measure.pairs ratios may reach
    // PrintRatio; if none do, it prints "not measured".
    if (baseline.perRun > 0) ratios.push_back(subject.perRun / baseline.perRun);
    if (verbose) {
      std::fprintf(stderr, "%s: pair %d: %.3f ms / %.3f ms\n", measure.name.c_str(), pair,
                   subject.perRun * 1e3, baseline.perRun * 1e3);
    }
  }
  return PrintRatio(measure.name, std::move(ratios), measure.target, measure.note);
}

}  // namespace lg::bench
