// A download's figures as people read them, shared by every place that shows progress.
#pragma once

#include <cstdint>
#include <string>

namespace lg {

// "812 B", "12.4 KB", "3.1 MB", "1.25 GB" (units of 1024).
std::string SizeText(std::uint64_t bytes);
// "0:42", "12:05", "1:02:03": seconds rounded, minutes and seconds, hours when there are any.
std::string DurationText(double seconds);

}  // namespace lg
