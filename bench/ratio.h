// Runs the registered Google Benchmark cases and prints one line per measure:
//   NAME: ratio R (target <= T)     or     NAME: ratio R (report)
// where R is the subject's time per iteration divided by its baseline's, both measured in this run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lg::bench {

struct Ratio {
  std::string name;              // printed name of the measure
  std::string subject;           // benchmark name of the thing measured
  std::string baseline;          // benchmark name of the baseline
  std::optional<double> target;  // upper bound of the ratio, or nothing for "report"
};

// Runs every registered benchmark (Google Benchmark's own flags apply), then prints the ratio
// lines. Returns 0, or 1 when a benchmark of a ratio did not run.
int RunRatios(int argc, char** argv, const std::vector<Ratio>& ratios);

}  // namespace lg::bench
