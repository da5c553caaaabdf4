// Ctrl+C (SIGINT), SIGTERM and SIGHUP in the terminal: the program stops at once with exit code
// 128 + the signal's number. While a download runs they only raise a flag that its loop reads,
// so that the download ends the way its owner ends it and keeps its .part for a later resume.
#pragma once

namespace lg {

// Installs the handlers (for the whole process). Call once, at the start of the run.
void InstallStopSignals();

// While one exists, a stop signal only raises the flag.
class DeferredStop {
 public:
  DeferredStop();
  ~DeferredStop();
  DeferredStop(const DeferredStop&) = delete;
  DeferredStop& operator=(const DeferredStop&) = delete;
};

// The stop signal received, or 0.
int StopSignal();
// Ends the process at once with 128 + signal, output flushed, the terminal's echo restored.
[[noreturn]] void StopNow(int signal);

// Turns the terminal's echo off on fd while it lives (for a secret typed in); a stop signal
// restores it before the process ends.
class EchoOff {
 public:
  explicit EchoOff(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  bool active_ = false;
};

}  // namespace lg
