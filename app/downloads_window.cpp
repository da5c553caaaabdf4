// The downloads window's rows, refreshed from each download's progress twice a second.
#include "app/downloads_window.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include "app/window_text.h"
#include "download/progress_text.h"

namespace lg {
namespace {

// 下载列表
const char kTitle[] = "\xcf\xc2\xd4\xd8\xc1\xd0\xb1\xed";
// 取消
const char kCancelText[] = "\xc8\xa1\xcf\xfb";
// 打开文件夹
const char kOpenFolderText[] = "\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe\xbc\xd0";
// 已完成
const char kDoneText[] = "\xd2\xd1\xcd\xea\xb3\xc9";
// 正在连接…
const char kConnectingText[] = "\xd5\xfd\xd4\xda\xc1\xac\xbd\xd3\xa1\xad";
// " 个连接", after the number of connections
const char kConnectionsText[] = " \xb8\xf6\xc1\xac\xbd\xd3";
// "剩余 ", before the time left
const char kTimeLeftText[] = "\xca\xa3\xd3\xe0 ";

// The timer's period; half of it is also the shortest gap between two speed samples in Refresh.
constexpr int kRefreshMs = 500;

QString Gbk(const char* text) {
  return ToQString(Text(text));
}

QString Size(std::uint64_t bytes) {
  return QString::fromStdString(SizeText(bytes));
}

QString Duration(double seconds) {
  return QString::fromStdString(DurationText(seconds));
}

}  // namespace

// The timer is set up but not started: Start starts it and Refresh stops it once no row is
// running.
DownloadsWindow::DownloadsWindow(curlnet::NetworkThread& network, QWidget* parent)
    : QWidget(parent, Qt::Window), network_(network) {
  setObjectName(QStringLiteral("DownloadsWindow"));
  setWindowTitle(Gbk(kTitle));
  // The main window alone decides when the program ends.
  setAttribute(Qt::WA_QuitOnClose, false);
  grid_ = new QGridLayout(this);
  grid_->setColumnStretch(1, 1);
  grid_->setColumnMinimumWidth(1, 160);
  resize(840, 120);
  timer_.setInterval(kRefreshMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
}

DownloadsWindow::~DownloadsWindow() = default;

// A running download with the same address and folder is reused: its window is raised and no row
// is added. A finished one never matches, so the same address can be downloaded again in a new
// row. Rows are only appended, so a row's index is also its grid line.
const Download* DownloadsWindow::Start(DownloadRequest request) {
  for (const Row& row : rows_) {
    if (!row.download->finished() && row.download->request().address == request.address &&
        row.download->request().folder == request.folder) {
      show();
      raise();
      return row.download.get();
    }
  }
  // Taken before the request is moved into the Download, for the open-folder button.
  const QString folder = QString::fromStdString(request.folder);
  Row row;
  row.download = std::make_unique<Download>(network_, std::move(request));
  const int line = static_cast<int>(rows_.size());
  row.name = new QLabel(this);
  row.name->setTextFormat(Qt::PlainText);
  row.name->setMinimumWidth(180);
  row.bar = new QProgressBar(this);
  // The bar counts in tenths of a percent.
  row.bar->setRange(0, 1000);
  row.bar->setValue(0);
  row.bytes = new QLabel(this);
  row.speed = new QLabel(this);
  row.speed->setTextFormat(Qt::PlainText);
  row.connections = new QLabel(this);
  row.left = new QLabel(this);
  row.cancel = new QPushButton(Gbk(kCancelText), this);
  row.open = new QPushButton(Gbk(kOpenFolderText), this);
  for (QWidget* widget :
       std::initializer_list<QWidget*>{row.name, row.bar, row.bytes, row.speed, row.connections,
                                       row.left, row.cancel, row.open}) {
    // Each widget carries its row index, and the buttons get names such as cancel0 and
    // openFolder0.
    widget->setProperty("downloadRow", line);
  }
  row.cancel->setObjectName(QStringLiteral("cancel%1").arg(line));
  row.open->setObjectName(QStringLiteral("openFolder%1").arg(line));
  // The lambda keeps the Download, not the Row, so the vector moving its rows as it grows does not
  // leave the pointer dangling.
  Download* download = row.download.get();
  connect(row.cancel, &QPushButton::clicked, this, [this, download] {
    download->Cancel();
    Refresh();
  });
  connect(row.open, &QPushButton::clicked, this,
          [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
  // The first speed sample then measures from when the row was made.
  row.lastSampleMs = QDateTime::currentMSecsSinceEpoch();
  grid_->addWidget(row.name, line, 0);
  grid_->addWidget(row.bar, line, 1);
  grid_->addWidget(row.bytes, line, 2);
  grid_->addWidget(row.speed, line, 3);
  grid_->addWidget(row.connections, line, 4);
  grid_->addWidget(row.left, line, 5);
  grid_->addWidget(row.cancel, line, 6);
  grid_->addWidget(row.open, line, 7);
  rows_.push_back(std::move(row));
  // Fills the new row at once, and starts the timer again in case it stopped after earlier
  // downloads ended.
  Refresh();
  timer_.start();
  show();
  raise();
  return download;
}

void DownloadsWindow::Refresh() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  bool running = false;
  for (Row& row : rows_) {
    const DownloadProgress p = row.download->progress();
    row.name->setText(p.fileName.empty() ? Gbk(kConnectingText)
                                         : QString::fromStdString(p.fileName));
    row.bytes->setText(p.total ? Size(p.received) + QStringLiteral(" / ") + Size(*p.total)
                               : Size(p.received));
    // With a known size, for example 250 of 1000 bytes gives 250; an unknown or zero size while
    // running turns the bar into a busy indicator.
    if (p.total && *p.total > 0) {
      row.bar->setRange(0, 1000);
      row.bar->setValue(static_cast<int>(p.received * 1000 / *p.total));
    } else if (p.state == DownloadState::kRunning) {
      row.bar->setRange(0, 0);  // busy: the size is not known
    }
    if (p.state == DownloadState::kRunning) {
      running = true;
      const qint64 elapsed = now - row.lastSampleMs;
      // Samples only after at least 250 ms, so a Refresh from Cancel right after a tick does not
      // divide by a tiny gap. The min keeps a received count below the last one from wrapping.
      // Example: 500,000 bytes in 500 ms is 1,000,000 B/s; with 800,000 before, the figure becomes
      // 860,000. A speed of 0 takes the new sample as it is.
      if (elapsed >= kRefreshMs / 2) {
        const double recent =
            static_cast<double>(p.received - std::min(p.received, row.lastReceived)) * 1000.0 /
            static_cast<double>(elapsed);
        // Smoothed, so that the figure does not jump with every sample.
        row.bytesPerSecond =
            row.bytesPerSecond == 0 ? recent : 0.7 * row.bytesPerSecond + 0.3 * recent;
        row.lastReceived = p.received;
        row.lastSampleMs = now;
      }
      row.speed->setText(Size(static_cast<std::uint64_t>(row.bytesPerSecond)) +
                         QStringLiteral("/s"));
      row.connections->setText(
          p.connections > 0 ? QString::number(p.connections) + Gbk(kConnectionsText) : QString());
      // The time left is the bytes to go divided by the speed: 3,000,000 bytes at 1,000,000 B/s is
      // 3 s. It stays empty while the size is unknown or the speed is 0; the min guards against
      // received exceeding the total.
      row.left->setText(
          p.total && row.bytesPerSecond > 0
              ? Gbk(kTimeLeftText) +
                    Duration(static_cast<double>(*p.total - std::min(*p.total, p.received)) /
                             row.bytesPerSecond)
              : QString());
      continue;
    }
    // A row that has stopped can no longer be cancelled, and its connection and time-left labels
    // are cleared.
    row.cancel->setEnabled(false);
    row.connections->clear();
    row.left->clear();
    if (p.state == DownloadState::kDone) {
      row.bar->setRange(0, 1000);
      row.bar->setValue(1000);
      row.speed->setText(Gbk(kDoneText));
    } else {
      // A failed download still showing the busy indicator gets a normal range back, so it stops
      // animating.
      if (row.bar->maximum() == 0) row.bar->setRange(0, 1000);
      row.speed->setText(ToQString(DownloadErrorText(p)));
    }
  }
  // When no row is running the timer stops; the next Start starts it again.
  if (!running) timer_.stop();
}

// Counts by finished(), not by the progress state Refresh reads.
int DownloadsWindow::runningCount() const {
  int running = 0;
  for (const Row& row : rows_) {
    if (!row.download->finished()) ++running;
  }
  return running;
}

// row must be a valid index, counted in the order the rows were started; the labels' texts are
// joined with '|'.
QString DownloadsWindow::RowText(int row) const {
  const Row& r = rows_[row];
  return r.name->text() + QLatin1Char('|') + r.bytes->text() + QLatin1Char('|') + r.speed->text() +
         QLatin1Char('|') + r.left->text() + QLatin1Char('|') + r.connections->text();
}

}  // namespace lg
