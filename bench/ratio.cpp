// Collects the per-iteration times of a benchmark run and prints ratios between them.
#include "bench/ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace lg::bench {
namespace {

// Keeps the best real time per iteration of every benchmark; prints nothing itself.
class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      const double perIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto [it, inserted] = best.emplace(run.run_name.str(), perIteration);
      if (!inserted && perIteration < it->second) it->second = perIteration;
    }
  }
  std::map<std::string, double> best;
};

}  // namespace

int RunRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  int status = 0;
  for (const Ratio& ratio : ratios) {
    auto subject = collector.best.find(ratio.subject);
    auto baseline = collector.best.find(ratio.baseline);
    if (subject == collector.best.end() || baseline == collector.best.end() ||
        baseline->second <= 0) {
      std::printf("%s: not measured\n", ratio.name.c_str());
      status = 1;
      continue;
    }
    const double r = subject->second / baseline->second;
    if (ratio.target) {
      std::printf("%s: ratio %.2f (target <= %g)%s\n", ratio.name.c_str(), r, *ratio.target,
                  r <= *ratio.target ? "" : "  MISSED");
    } else {
      std::printf("%s: ratio %.2f (report)\n", ratio.name.c_str(), r);
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace lg::bench
