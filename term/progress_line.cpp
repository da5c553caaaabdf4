// The progress line's text and when it is written.
#include "term/progress_line.h"

#include <algorithm>

#include "download/progress_text.h"
#include "term/terminal_text.h"

namespace lg {
namespace {

// 正在连接…
const char kConnectingText[] = "\xd5\xfd\xd4\xda\xc1\xac\xbd\xd3\xa1\xad";
// "剩余 ", before the time left
const char kTimeLeftText[] = "\xca\xa3\xd3\xe0 ";

// A new speed sample at most this often; the figure is smoothed over the samples.
constexpr std::int64_t kSampleMs = 500;

}  // namespace

ProgressLine::ProgressLine(std::FILE* to, bool terminal, int columns)
    : to_(to), terminal_(terminal), columns_(std::max(columns, 20)) {}

std::string ProgressLine::Describe(const DownloadProgress& progress, double bytesPerSecond) {
  std::string line =
      progress.fileName.empty() ? ToUtf8(Text(kConnectingText)) : OneLine(progress.fileName);
  line += "  " + SizeText(progress.received);
  if (progress.total) {
    line += " / " + SizeText(*progress.total);
    if (*progress.total > 0) {
      const std::uint64_t percent = std::min<std::uint64_t>(
          100, static_cast<std::uint64_t>(static_cast<double>(progress.received) * 100.0 /
                                          static_cast<double>(*progress.total)));
      line += " (" + std::to_string(percent) + "%)";
    }
  }
  if (bytesPerSecond > 0) {
    line += "  " + SizeText(static_cast<std::uint64_t>(bytesPerSecond)) + "/s";
    if (progress.total && progress.state == DownloadState::kRunning) {
      const std::uint64_t left = *progress.total - std::min(*progress.total, progress.received);
      line += "  " + ToUtf8(Text(kTimeLeftText)) +
              DurationText(static_cast<double>(left) / bytesPerSecond);
    }
  }
  return line;
}

void ProgressLine::Sample(const DownloadProgress& progress, std::int64_t nowMs) {
  if (!sampled_) {
    // Bytes of a resumed .part were there before: they are not part of the speed.
    sampled_ = true;
    lastReceived_ = progress.received;
    lastSampleMs_ = nowMs;
    lastLogMs_ = nowMs;
    return;
  }
  const std::int64_t elapsed = nowMs - lastSampleMs_;
  if (elapsed < kSampleMs) return;
  const double recent =
      static_cast<double>(progress.received - std::min(progress.received, lastReceived_)) * 1000.0 /
      static_cast<double>(elapsed);
  bytesPerSecond_ = bytesPerSecond_ == 0 ? recent : 0.7 * bytesPerSecond_ + 0.3 * recent;
  lastReceived_ = progress.received;
  lastSampleMs_ = nowMs;
}

void ProgressLine::Print(const std::string& text, bool endLine) {
  if (terminal_) {
    // Back to the line's start, the new text, the rest of the old one cleared.
    std::fprintf(to_, "\r%s\x1b[K%s", FitWidth(text, columns_ - 1).c_str(), endLine ? "\n" : "");
  } else {
    std::fprintf(to_, "%s\n", text.c_str());
  }
  std::fflush(to_);
}

void ProgressLine::Update(const DownloadProgress& progress, std::int64_t nowMs) {
  Sample(progress, nowMs);
  if (terminal_) {
    Print(Describe(progress, bytesPerSecond_), false);
  } else if (nowMs - lastLogMs_ >= kLogIntervalMs) {
    lastLogMs_ = nowMs;
    Print(Describe(progress, bytesPerSecond_), false);
  }
}

void ProgressLine::Finish(const DownloadProgress& progress, std::int64_t nowMs) {
  Sample(progress, nowMs);
  if (terminal_ || progress.received > 0) Print(Describe(progress, bytesPerSecond_), true);
}

}  // namespace lg
