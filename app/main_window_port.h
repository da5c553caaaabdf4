// MainWindowPort: how the jobs reach MainWindow from their own threads.
//
// Writes are queued to the window thread (with qApp as the context and a QPointer to the window,
// so a write that arrives after the window is gone does nothing). Reads come from a copy of the
// boxes' texts that the window thread keeps up to date under a mutex, so a job never waits for the
// window thread.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <mutex>
#include <vector>

#include "app/main_window.h"
#include "jobs/window_port.h"

namespace lg {

class MainWindowPort : public WindowPort {
 public:
  // Create and destroy on the window thread.
  explicit MainWindowPort(MainWindow* window);
  ~MainWindowPort() override;
  MainWindowPort(const MainWindowPort&) = delete;
  MainWindowPort& operator=(const MainWindowPort&) = delete;

  Text ReadBox(Box box) override;
  void WriteBox(Box box, const Text& text) override;
  void SetCaption(const Text& text) override;
  void SetPicture(const ByteBuffer& image) override;

 private:
  static constexpr int kBoxCount = 5;
  QPointer<MainWindow> window_;
  std::mutex mutex_;
  Text boxTexts_[kBoxCount];
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace lg
