// The downloads window: one row per file download with its name, a progress bar, bytes of
// total, speed, the connections it runs on, time left, and buttons to cancel it and to open its
// folder. It opens with the
// first download; closing it leaves the downloads running.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "download/download.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace lg {

class DownloadsWindow : public QWidget {
 public:
  // A window of its own, destroyed with parent.
  DownloadsWindow(curlnet::NetworkThread& network, QWidget* parent);
  // Ends the downloads still running without removing their .part files.
  ~DownloadsWindow() override;

  // Starts a download, adds its row, shows the window and returns the download. The same address
  // is not downloaded twice at once: while it runs, the window is only raised and the running
  // one returned. Downloads live as long as the window.
  const Download* Start(DownloadRequest request);

  int rowCount() const { return static_cast<int>(rows_.size()); }
  // How many downloads have not finished yet.
  int runningCount() const;
  const Download& download(int row) const { return *rows_[row].download; }
  // The texts a row shows (for tests): name, bytes, speed or error, time left, connections.
  QString RowText(int row) const;
  void Refresh();

 private:
  struct Row {
    std::unique_ptr<Download> download;
    QLabel* name = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* bytes = nullptr;
    QLabel* speed = nullptr;        // the speed while running, else the outcome
    QLabel* connections = nullptr;  // how many connections fetch the file, while running
    QLabel* left = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* open = nullptr;
    std::uint64_t lastReceived = 0;
    qint64 lastSampleMs = 0;
    double bytesPerSecond = 0;
  };

  curlnet::NetworkThread& network_;
  QGridLayout* grid_ = nullptr;
  std::vector<Row> rows_;
  QTimer timer_;
};

}  // namespace lg
