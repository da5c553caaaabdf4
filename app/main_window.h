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

#include "jobs/app_state.h"
#include "jobs/window_port.h"
#include "platform/threads.h"
#include "text/types.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace lg {

class Aria2Secret;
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

  // The service host the referrer names before any page was fetched (by default the setting's
  // default).
  void SetServiceHost(const QString& host) { serviceHost_ = host; }
  // Downloads started from the address boxes' context menus go into this folder (by default the
  // setting DownloadDir's default).
  void SetDownloadFolder(const QString& folder) { downloadFolder_ = folder; }
  // How many connections a download may use at once (setting Connections).
  void SetDownloadConnections(int connections) { downloadConnections_ = connections; }
  void DownloadFile(const Text& address);
  // Hands the address to aria2 at this JSON-RPC address (by default the setting Aria2Rpc's
  // default); the answer shows in the caption.
  void SetAria2Rpc(const QString& rpcAddress) { aria2Rpc_ = rpcAddress; }
  void SendToAria2(const Text& address);
  DownloadsWindow* downloadsWindow() const { return downloadsWindow_; }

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
  std::string DownloadFolder() const;
  QString Aria2Rpc() const;
  Text Referrer() const;
  void CallAria2(const Text& address, const std::string& secret, bool asked);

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
  QString serviceHost_;
  QString downloadFolder_;
  int downloadConnections_ = 0;                 // 0: the settings' default
  DownloadsWindow* downloadsWindow_ = nullptr;  // made with the first download
  QString aria2Rpc_;
  Aria2Secret* aria2Secret_ = nullptr;

  // Moving the window: pressed_ from a left press on the background until the window manager
  // takes over or the button is released; dragging_ while it is moved by hand, when no window
  // manager takes over.
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint dragStartGlobal_;
  QPoint dragStartPosition_;
};

}  // namespace lg
