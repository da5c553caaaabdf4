// How both start-up probes end: once the window's first paint is done (its texts laid out and
// drawn, so fonts are loaded in both), with the process's peak resident
// memory so far written to stdout as "peak_kb <N>". The figure comes from the process itself
// (VmHWM): the rusage a parent gets counts the memory of the parent it was spawned from.
#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lg::probe {

[[noreturn]] inline void ReportPeakAndExit() {
  long peakKb = 0;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) peakKb = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(status);
  }
  std::printf("peak_kb %ld\n", peakKb);
  std::fflush(nullptr);
  std::_Exit(0);
}

class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget != nullptr && widget->isWindow() && !painted_) {
      // The window and its children paint in this pass; the queued call runs after it.
      painted_ = true;
      QTimer::singleShot(0, [] { ReportPeakAndExit(); });
    }
    return false;
  }

 private:
  bool painted_ = false;
};

}  // namespace lg::probe
