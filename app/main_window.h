// MainWindow: the program's one window, its controls and every event handler.
//
// Handlers run on the window thread and return at once; the jobs run on threads of their own,
// started through LaunchThread, and reach the controls only through MainWindowPort.
#pragma once

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QWidget>
#include <functional>

#include "app/download_actions.h"
#include "jobs/app_state.h"
#include "jobs/window_port.h"
#include "platform/threads.h"
#include "text/types.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace lg {

class DownloadsWindow;
class TitleStrip;

// 图片框1: draws the picture at its natural size from its top-left corner, clipped to the box,
// and keeps its presses to itself so that they never move the window.
class PictureBox : public QFrame {
 public:
  explicit PictureBox(QWidget* parent);
  // Decodes the bytes of an image file; empty or undecodable bytes leave the box without a picture.
  void SetPicture(const ByteBuffer& image);
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
};

// 标签_文件信息显示: a label whose lines break between words and, where a word is longer than a
// line (an address), inside it, so that a long address shows whole. Its text stays as set.
class CaptionLabel : public QLabel {
 public:
  explicit CaptionLabel(QWidget* parent) : QLabel(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class MainWindow : public QWidget {
 public:
  // The thread routines the two job buttons start.
  struct JobRoutines {
    ThreadRoutine captchaJob = nullptr;
    ThreadRoutine addressJob = nullptr;
  };

  // endProgram runs when the window is being destroyed, after the last job was stopped; in the
  // program it ends the process. Closing the window while downloads run asks first whether to
  // stop them; OnMainWindowDestroying asks nothing.
  MainWindow(JobRoutines jobs, std::function<void()> endProgram);

  // Property writes; window thread only (MainWindowPort carries the jobs' writes here).
  void SetBoxText(Box box, const Text& text);
  void SetCaption(const Text& text);
  void SetPicture(const ByteBuffer& image);
  QLineEdit* BoxWidget(Box box) const;

  // The download and aria2 actions of the address boxes' context menus, which other windows
  // share.
  DownloadActions& downloadActions() const { return *downloadActions_; }
  void SetServiceHost(const QString& host) { downloadActions_->SetServiceHost(host); }
  void SetDownloadFolder(const QString& folder) { downloadActions_->SetDownloadFolder(folder); }
  void SetDownloadConnections(int connections) {
    downloadActions_->SetDownloadConnections(connections);
  }
  void DownloadFile(const Text& address);
  void SetAria2Rpc(const QString& rpcAddress) { downloadActions_->SetAria2Rpc(rpcAddress); }
  // The answer shows in the caption.
  void SendToAria2(const Text& address);
  DownloadsWindow* downloadsWindow() const { return downloadActions_->downloadsWindow(); }

  // Event handlers.
  void OnMainWindowCreated();
  void OnMainWindowDestroying();
  void OnCaptchaButtonClicked();
  void OnAddressButtonClicked();
  void OnAnswerKeyPressed(int keyCode, Qt::KeyboardModifiers modifiers);
  void OnCaptchaPicturePressed();
  void OnPlainAddressDoubleClicked();
  void OnThunderAddressDoubleClicked();
  void OnFlashgetAddressDoubleClicked();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void CreateControls();
  // Where the controls' area starts: below the title strip, where the window has one.
  int ContentTop() const;
  void FitOuterSize();
  void CentreOnScreen();
  void CopyAddress(AppText field, const Text& message);

  JobRoutines jobs_;
  std::function<void()> endProgram_;
  bool destroying_ = false;

  TitleStrip* titleStrip_ = nullptr;  // under Wayland only
  QGroupBox* inputGroup_ = nullptr;   // 分组框2
  QGroupBox* resultGroup_ = nullptr;  // 分组框1
  QLineEdit* pageAddressBox_ = nullptr;
  QLineEdit* answerBox_ = nullptr;
  QLineEdit* plainAddressBox_ = nullptr;
  QLineEdit* thunderAddressBox_ = nullptr;
  QLineEdit* flashgetAddressBox_ = nullptr;
  QLabel* infoLabel_ = nullptr;  // 标签_文件信息显示
  PictureBox* picture_ = nullptr;
  QPushButton* captchaButton_ = nullptr;
  QPushButton* addressButton_ = nullptr;
  DownloadActions* downloadActions_ = nullptr;

  // Moving the window: pressed_ from a left press on the background until the window manager
  // takes over or the button is released; dragging_ while it is moved by hand, when no window
  // manager takes over.
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint dragStartGlobal_;
  QPoint dragStartPosition_;
};

}  // namespace lg
