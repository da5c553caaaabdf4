// The one line on stderr that follows a running download: its name, the bytes in, the speed and
// the time left. On a terminal it is redrawn in place; elsewhere (a log, a pipe) a new line is
// written every few seconds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "download/download.h"

namespace lg {

class ProgressLine {
 public:
  static constexpr std::int64_t kLogIntervalMs = 5000;

  // columns: the terminal's width (the line never wraps, so it can be redrawn).
  ProgressLine(std::FILE* to, bool terminal, int columns);

  // With the download's progress at nowMs (a steady clock's milliseconds); called often.
  void Update(const DownloadProgress& progress, std::int64_t nowMs);
  // The last state, and the line ended, when the download has finished or is left.
  void Finish(const DownloadProgress& progress, std::int64_t nowMs);

  // The line's text (UTF-8) for a progress and a speed in bytes per second (0: not known yet).
  static std::string Describe(const DownloadProgress& progress, double bytesPerSecond);

 private:
  void Sample(const DownloadProgress& progress, std::int64_t nowMs);
  void Print(const std::string& text, bool endLine);

  std::FILE* to_;
  bool terminal_;
  int columns_;
  bool sampled_ = false;
  std::uint64_t lastReceived_ = 0;
  std::int64_t lastSampleMs_ = 0;
  double bytesPerSecond_ = 0;
  std::int64_t lastLogMs_ = 0;
};

}  // namespace lg
