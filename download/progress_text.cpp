// Sizes and durations for progress displays.
#include "download/progress_text.h"

#include <cstdio>

namespace lg {

std::string SizeText(std::uint64_t bytes) {
  const double value = static_cast<double>(bytes);
  char text[32];
  // Below 1024 the count is printed whole; each larger unit starts at the next power of 1024, so
  // 1536 bytes gives 1536 / 1024 = 1.5, "1.5 KB".
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < (std::uint64_t{1} << 20)) {
    std::snprintf(text, sizeof text, "%.1f KB", value / 1024);
  } else if (bytes < (std::uint64_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f MB", value / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", value / (1 << 30));
  }
  return text;
}

std::string DurationText(double seconds) {
  // Adding 0.5 before truncating rounds to the nearest second, so 3723.4 gives 3723, "1:02:03";
  // zero, negative and NaN input all fail the comparison and become 0, "0:00".
  const long long s = seconds > 0 ? static_cast<long long>(seconds + 0.5) : 0;
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace lg
