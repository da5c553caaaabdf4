// Ratios that repeat from run to run on a busy machine: the subject and its baseline run in
// interleaved pairs (A, B, A, B ...), each pair gives one ratio, and the line printed is the
// median of the pair ratios with their spread:
//   NAME: ratio R (target <= T) [min-max, N pairs]     or     NAME: ratio R (report) [...]
// Work that is CPU-bound in this process is timed by the process's CPU time (user + sys, all
// threads), which another program's load barely moves, with every thread of the process on one
// CPU; work whose point is waiting, by wall time.
#pragma once

#include <sched.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lg::bench {

enum class Clock {
  kProcessCpu,  // CLOCK_PROCESS_CPUTIME_ID: user + sys of every thread of this process, all of
                // them held on one CPU while the pairs run
  kWall,        // steady clock
};

// One run of a subject or a baseline; false when it failed (the line then says "not measured").
using Work = std::function<bool()>;

struct Measure {
  std::string name;
  Work subject;
  Work baseline;
  std::optional<double> target;  // upper bound of the ratio, or nothing for "report"
  Clock clock = Clock::kProcessCpu;
  int pairs = 21;
  // A sample repeats its work until it has taken this long (on its clock), so that one sample
  // is well above the clock's and the scheduler's grain.
  double sampleSeconds = 0.02;
  // Printed after the spread, e.g. the best a report line can reach.
  std::string note = std::string();
};

// Warms both up, takes the pairs and prints the line. False when either side failed.
bool MeasureRatio(const Measure& measure);

// For pairs a caller takes itself (child processes, memory): prints the line for these ratios.
// False (and "not measured") when there are none.
bool PrintRatio(const std::string& name, std::vector<double> ratios, std::optional<double> target,
                const std::string& note = std::string());

// While it lives, every thread of the process (and every thread or child process they start) runs
// on the one CPU the creating thread is on. The threads of a request hand over to each other all
// the time; on one CPU a hand-over is a plain switch, while across CPUs it is a wake-up of another
// processor whose cost depends on where the scheduler happened to put each thread, which changed
// a measure's CPU time by a factor of four from one pair to the next.
class OneCpu {
 public:
  OneCpu();
  ~OneCpu();
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

 private:
  cpu_set_t original_{};
  bool pinned_ = false;
};

// Seconds on the given clock, from an arbitrary start.
double Now(Clock clock);

}  // namespace lg::bench
