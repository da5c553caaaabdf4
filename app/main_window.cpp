// The main window: its controls, its size and place on the screen, moving it, and the handlers.
#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextOption>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "app/address_menu.h"
#include "app/clipboard.h"
#include "app/stop_downloads_question.h"
#include "app/title_strip.h"
#include "app/window_icon.h"
#include "app/window_text.h"
#include "platform/process_services.h"
#include "text/primitives.h"

namespace lg {
namespace {

// The window's outer size, frame and title bar included.
constexpr int kOuterWidth = 570;
constexpr int kOuterHeight = 356;

// The key code of Enter.
constexpr int kEnterKey = 13;

// "原下载页面地址"
const char kPageAddressLabelText[] = "\xD4\xAD\xCF\xC2\xD4\xD8\xD2\xB3\xC3\xE6\xB5\xD8\xD6\xB7";
// "获取验证码"
const char kCaptchaButtonText[] = "\xBB\xF1\xC8\xA1\xD1\xE9\xD6\xA4\xC2\xEB";
// "输入验证码:"
const char kAnswerLabelText[] = "\xCA\xE4\xC8\xEB\xD1\xE9\xD6\xA4\xC2\xEB:";
// "获取地址"
const char kAddressButtonText[] = "\xBB\xF1\xC8\xA1\xB5\xD8\xD6\xB7";
// "文件下载地址"
const char kResultGroupText[] = "\xCE\xC4\xBC\xFE\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7";
// "普通下载地址"
const char kPlainLabelText[] = "\xC6\xD5\xCD\xA8\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7";
// "迅雷下载地址"
const char kThunderLabelText[] = "\xD1\xB8\xC0\xD7\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7";
// "快车下载地址"
const char kFlashgetLabelText[] = "\xBF\xEC\xB3\xB5\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7";

// "\r\n 将原下载页面地址填到上面\r\n 然后点击[获取验证码] 单击或双击验证码图片可更换验证码\r\n
//  将验证码填好后 点击[获取地址]\r\n 获取到地址后 双击相应地址编辑框 自动复制到剪贴板"
const char kInstructionText[] =
    "\r\n \xBD\xAB\xD4\xAD\xCF\xC2\xD4\xD8\xD2\xB3\xC3\xE6\xB5\xD8\xD6\xB7\xCC\xEE\xB5\xBD\xC9\xCF"
    "\xC3\xE6\r\n \xC8\xBB\xBA\xF3\xB5\xE3\xBB\xF7[\xBB\xF1\xC8\xA1\xD1\xE9\xD6\xA4\xC2\xEB] \xB5"
    "\xA5\xBB\xF7\xBB\xF2\xCB\xAB\xBB\xF7\xD1\xE9\xD6\xA4\xC2\xEB\xCD\xBC\xC6\xAC\xBF\xC9\xB8\xFC"
    "\xBB\xBB\xD1\xE9\xD6\xA4\xC2\xEB\r\n \xBD\xAB\xD1\xE9\xD6\xA4\xC2\xEB\xCC\xEE\xBA\xC3\xBA\xF3"
    " \xB5\xE3\xBB\xF7[\xBB\xF1\xC8\xA1\xB5\xD8\xD6\xB7]\r\n \xBB\xF1\xC8\xA1\xB5\xBD\xB5\xD8\xD6"
    "\xB7\xBA\xF3 \xCB\xAB\xBB\xF7\xCF\xE0\xD3\xA6\xB5\xD8\xD6\xB7\xB1\xE0\xBC\xAD\xBF\xF2 \xD7\xD4"
    "\xB6\xAF\xB8\xB4\xD6\xC6\xB5\xBD\xBC\xF4\xCC\xF9\xB0\xE5";

// "已经成功复制普通地址\r\n"
const Text kPlainCopiedMessage(
    "\xD2\xD1\xBE\xAD\xB3\xC9\xB9\xA6\xB8\xB4\xD6\xC6\xC6\xD5\xCD\xA8\xB5\xD8\xD6\xB7\r\n");
// "已经成功复制迅雷地址\r\n"
const Text kThunderCopiedMessage(
    "\xD2\xD1\xBE\xAD\xB3\xC9\xB9\xA6\xB8\xB4\xD6\xC6\xD1\xB8\xC0\xD7\xB5\xD8\xD6\xB7\r\n");
// "已经成功复制快车地址\r\n"
const Text kFlashgetCopiedMessage(
    "\xD2\xD1\xBE\xAD\xB3\xC9\xB9\xA6\xB8\xB4\xD6\xC6\xBF\xEC\xB3\xB5\xB5\xD8\xD6\xB7\r\n");

enum class Kind { kGroupBox, kLabel, kWrappedLabel, kEditBox, kPictureBox, kButton };

// One row of the window definition. parent is null for the window itself; text is GBK.
struct ControlDefinition {
  const char16_t* name;
  Kind kind;
  const char16_t* parent;
  int left, top, width, height;
  const char* text;
};

// Created in this order, which is also the tab order.
const ControlDefinition kControls[] = {
    {u"分组框2", Kind::kGroupBox, nullptr, 9, 4, 544, 176, ""},
    {u"标签1", Kind::kLabel, u"分组框2", 12, 15, 120, 24, kPageAddressLabelText},
    {u"编辑框_文件下载页面地址", Kind::kEditBox, u"分组框2", 137, 15, 391, 24, ""},
    {u"图片框1", Kind::kPictureBox, u"分组框2", 11, 49, 160, 107, ""},
    {u"标签_文件信息显示", Kind::kWrappedLabel, u"分组框2", 193, 49, 335, 80, kInstructionText},
    {u"按钮_获取验证码", Kind::kButton, u"分组框2", 191, 136, 80, 24, kCaptchaButtonText},
    {u"标签3", Kind::kLabel, u"分组框2", 284, 136, 72, 24, kAnswerLabelText},
    {u"编辑框_验证码", Kind::kEditBox, u"分组框2", 369, 136, 64, 24, ""},
    {u"按钮_获取地址", Kind::kButton, u"分组框2", 448, 136, 80, 24, kAddressButtonText},
    {u"分组框1", Kind::kGroupBox, nullptr, 9, 187, 544, 125, kResultGroupText},
    {u"标签4", Kind::kLabel, u"分组框1", 13, 20, 77, 24, kPlainLabelText},
    {u"编辑框_普通下载地址", Kind::kEditBox, u"分组框1", 98, 20, 437, 24, ""},
    {u"标签5", Kind::kLabel, u"分组框1", 13, 55, 77, 24, kThunderLabelText},
    {u"编辑框_迅雷下载地址", Kind::kEditBox, u"分组框1", 98, 55, 437, 24, ""},
    {u"标签2", Kind::kLabel, u"分组框1", 13, 89, 77, 24, kFlashgetLabelText},
    {u"编辑框_快车下载地址", Kind::kEditBox, u"分组框1", 98, 89, 437, 24, ""},
};

QString Name(const char16_t* name) {
  return QString::fromUtf16(name);
}

// A label draws CR LF as one line break.
QString CaptionToDisplay(const Text& text) {
  QString shown = ToQString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  // For screen readers: what the box is, and whether it shows a captcha.
  setAccessibleName(QString::fromUtf16(u"验证码图片"));
  setAccessibleDescription(QString::fromUtf16(u"无验证码"));
}

void PictureBox::SetPicture(const ByteBuffer& image) {
  picture_ = image.empty()
                 ? QImage()
                 : QImage::fromData(reinterpret_cast<const uchar*>(image.data()), image.size());
  setAccessibleDescription(QString::fromUtf16(picture_.isNull() ? u"无验证码" : u"已显示验证码"));
  update();
}

void PictureBox::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (picture_.isNull()) return;
  QPainter painter(this);
  const QRect inside = contentsRect();
  painter.setClipRect(inside);
  painter.drawImage(inside.topLeft(), picture_);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  event->accept();
}

void CaptionLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  drawFrame(&painter);
  // The text's place as QLabel has it: inside the frame and the margin, indented by half an "x"
  // when the label has a frame.
  QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  int indentation = indent();
  if (indentation < 0 && frameWidth() > 0) indentation = fontMetrics().horizontalAdvance(u'x') / 2;
  if (indentation > 0) area.adjust(indentation, indentation, 0, 0);
  QTextOption option(alignment());
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  painter.setFont(font());
  painter.drawText(QRectF(area), text(), option);
}

namespace {

// The window's title bar and buttons: the window manager's frame offers minimise and close, where
// the platform has a frame for it; elsewhere the window draws its own title strip.
Qt::WindowFlags WindowFlags() {
  // Alone: Qt drops the frameless hint from a window that also asks for a title or buttons.
  if (DrawsOwnTitleStrip()) return Qt::Window | Qt::FramelessWindowHint;
  return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
}

}  // namespace

MainWindow::MainWindow(JobRoutines jobs, std::function<void()> endProgram)
    : QWidget(nullptr, WindowFlags()), jobs_(jobs), endProgram_(std::move(endProgram)) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowIcon(ProgramIcon());
  // The title X11 window managers already show (Qt gives them the application's display name);
  // the title strip shows it under Wayland.
  setWindowTitle(QStringLiteral("linkgrab"));
  // Without a window manager the client area is the whole outer size; FitOuterSize takes the
  // frame off once a window manager has put one around the window.
  setFixedSize(kOuterWidth, kOuterHeight);
  downloadActions_ = new DownloadActions(this);
  if (DrawsOwnTitleStrip()) titleStrip_ = new TitleStrip(this);
  CreateControls();
  CentreOnScreen();
  pageAddressBox_->setFocus();
  OnMainWindowCreated();
}

void MainWindow::CreateControls() {
  for (const ControlDefinition& control : kControls) {
    QWidget* parent = this;
    if (control.parent != nullptr) parent = findChild<QWidget*>(Name(control.parent));
    const QString text = ToQString(Text(control.text));
    QWidget* widget = nullptr;
    switch (control.kind) {
      case Kind::kGroupBox:
        widget = new QGroupBox(text, parent);
        break;
      case Kind::kLabel: {
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        widget = label;
        break;
      }
      case Kind::kWrappedLabel: {
        auto* label = new CaptionLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setLineWidth(1);
        label->setText(CaptionToDisplay(Text(control.text)));
        widget = label;
        break;
      }
      case Kind::kEditBox:
        widget = new QLineEdit(parent);
        break;
      case Kind::kPictureBox:
        widget = new PictureBox(parent);
        break;
      case Kind::kButton: {
        auto* button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        button->setDefault(false);
        widget = button;
        break;
      }
    }
    widget->setObjectName(Name(control.name));
    // The window's own controls lie below the title strip, where the window has one.
    const int top = control.parent == nullptr ? ContentTop() : 0;
    widget->setGeometry(control.left, top + control.top, control.width, control.height);
  }

  inputGroup_ = findChild<QGroupBox*>(Name(u"分组框2"));
  resultGroup_ = findChild<QGroupBox*>(Name(u"分组框1"));
  pageAddressBox_ = findChild<QLineEdit*>(Name(u"编辑框_文件下载页面地址"));
  answerBox_ = findChild<QLineEdit*>(Name(u"编辑框_验证码"));
  plainAddressBox_ = findChild<QLineEdit*>(Name(u"编辑框_普通下载地址"));
  thunderAddressBox_ = findChild<QLineEdit*>(Name(u"编辑框_迅雷下载地址"));
  flashgetAddressBox_ = findChild<QLineEdit*>(Name(u"编辑框_快车下载地址"));
  infoLabel_ = findChild<QLabel*>(Name(u"标签_文件信息显示"));
  picture_ = findChild<PictureBox*>(Name(u"图片框1"));
  captchaButton_ = findChild<QPushButton*>(Name(u"按钮_获取验证码"));
  addressButton_ = findChild<QPushButton*>(Name(u"按钮_获取地址"));

  addressButton_->setEnabled(false);

  // Each box is named by the label beside it (screen readers read a label's buddy by its text).
  const std::pair<const char16_t*, QLineEdit*> buddies[] = {
      {u"标签1", pageAddressBox_},    {u"标签3", answerBox_},          {u"标签4", plainAddressBox_},
      {u"标签5", thunderAddressBox_}, {u"标签2", flashgetAddressBox_},
  };
  for (const auto& [label, box] : buddies) findChild<QLabel*>(Name(label))->setBuddy(box);

  connect(captchaButton_, &QPushButton::clicked, this, [this] { OnCaptchaButtonClicked(); });
  connect(addressButton_, &QPushButton::clicked, this, [this] { OnAddressButtonClicked(); });
  answerBox_->installEventFilter(this);
  picture_->installEventFilter(this);
  plainAddressBox_->installEventFilter(this);
  thunderAddressBox_->installEventFilter(this);
  flashgetAddressBox_->installEventFilter(this);
  for (QLineEdit* box : {plainAddressBox_, thunderAddressBox_, flashgetAddressBox_}) {
    InstallAddressMenu(box, {[this](const Text& address) { DownloadFile(address); },
                             [this](const Text& address) { SendToAria2(address); }});
  }
}

QLineEdit* MainWindow::BoxWidget(Box box) const {
  switch (box) {
    case Box::kPageAddress:
      return pageAddressBox_;
    case Box::kAnswer:
      return answerBox_;
    case Box::kPlainAddress:
      return plainAddressBox_;
    case Box::kThunderAddress:
      return thunderAddressBox_;
    case Box::kFlashgetAddress:
      return flashgetAddressBox_;
  }
  return nullptr;
}

void MainWindow::SetBoxText(Box box, const Text& text) {
  QLineEdit* edit = BoxWidget(box);
  edit->setText(ToQString(text));
  edit->setCursorPosition(0);  // an address is shown from its start
}

void MainWindow::SetCaption(const Text& text) {
  infoLabel_->setText(CaptionToDisplay(text));
}

void MainWindow::SetPicture(const ByteBuffer& image) {
  picture_->SetPicture(image);
}

// --- size and place ---------------------------------------------------------------------------

int MainWindow::ContentTop() const {
  return titleStrip_ != nullptr ? titleStrip_->geometry().bottom() + 1 : 0;
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (titleStrip_ == nullptr) return;
  // Without a frame of the platform's the window's edge is a line of its own.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MainWindow::CentreOnScreen() {
  QScreen* screen = this->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  move(area.left() + (area.width() - kOuterWidth) / 2,
       area.top() + (area.height() - kOuterHeight) / 2);
}

void MainWindow::FitOuterSize() {
  QWindow* handle = windowHandle();
  if (handle == nullptr) return;
  const QMargins frame = handle->frameMargins();
  const QSize client(kOuterWidth - frame.left() - frame.right(),
                     kOuterHeight - frame.top() - frame.bottom());
  if (client == size() || client.width() <= 0 || client.height() <= 0) return;
  setFixedSize(client);
  CentreOnScreen();
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::WindowStateChange:
      // The window has one size: a window manager's fullscreen (or maximise) is undone at once,
      // and the outer size is fitted again once the frame is back.
      if (windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)) {
        QTimer::singleShot(0, this, [this] {
          setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized));
          QTimer::singleShot(300, this, [this] { FitOuterSize(); });
        });
      }
      break;
    case QEvent::Show:
      FitOuterSize();
      // The window manager may put its frame around the window a little later.
      QTimer::singleShot(300, this, [this] { FitOuterSize(); });
      break;
    case QEvent::Move:
      FitOuterSize();
      break;
    default:
      break;
  }
  return handled;
}

// --- moving the window by its background, labels and group boxes --------------------------------
// Presses on labels and group boxes are not taken by them and reach the window.

void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  // The window manager's move starts with the first motion while the button is down, not on the
  // press: after a tap (press and release within a millisecond) it would start with the button
  // already up and keep the window stuck to the pointer until the next click.
  pressed_ = true;
  dragging_ = false;
  dragStartGlobal_ = event->globalPosition().toPoint();
  dragStartPosition_ = pos();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_ || !event->buttons().testFlag(Qt::LeftButton)) {
    pressed_ = false;
    dragging_ = false;
    QWidget::mouseMoveEvent(event);
    return;
  }
  event->accept();
  if (!dragging_) {
    QWindow* handle = windowHandle();
    if (handle != nullptr && handle->startSystemMove()) {
      pressed_ = false;  // the window manager moves the window from here on
      return;
    }
    dragging_ = true;  // no window manager: move the window by hand while the button is down
  }
  move(dragStartPosition_ + (event->globalPosition().toPoint() - dragStartGlobal_));
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = false;
    dragging_ = false;
  }
  QWidget::mouseReleaseEvent(event);
}

// --- events of the controls --------------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == answerBox_ && type == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    OnAnswerKeyPressed(enter ? kEnterKey : key->key(), key->modifiers());
    return false;  // the box handles the key as usual
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
  const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
  if (watched == picture_) {
    if ((type == QEvent::MouseButtonPress && button == Qt::RightButton) ||
        (type == QEvent::MouseButtonDblClick && button == Qt::LeftButton)) {
      OnCaptchaPicturePressed();
    }
    return false;
  }
  if (type == QEvent::MouseButtonDblClick && button == Qt::LeftButton) {
    QLineEdit* box = nullptr;
    if (watched == plainAddressBox_) {
      OnPlainAddressDoubleClicked();
      box = plainAddressBox_;
    }
    if (watched == thunderAddressBox_) {
      OnThunderAddressDoubleClicked();
      box = thunderAddressBox_;
    }
    if (watched == flashgetAddressBox_) {
      OnFlashgetAddressDoubleClicked();
      box = flashgetAddressBox_;
    }
    if (box != nullptr) {
      // The whole address is selected, not the word under the pointer, so that X11's PRIMARY
      // (taken when the button comes up) holds the same address as the clipboard.
      box->selectAll();
      return true;
    }
  }
  return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Downloads still running end with the program only when the user says so.
  if (!destroying_ && !MayStopRunningDownloads(this, downloadsWindow())) {
    event->ignore();
    return;
  }
  event->accept();
  OnMainWindowDestroying();
}

// --- handlers ------------------------------------------------------------------------------------

void MainWindow::OnMainWindowCreated() {
  SeedRandom();
}

void MainWindow::OnMainWindowDestroying() {
  if (destroying_) return;
  destroying_ = true;
  StopThread(TheAppState().workerThread);
  if (endProgram_) endProgram_();
}

void MainWindow::OnCaptchaButtonClicked() {
  flashgetAddressBox_->setText(QString());
  thunderAddressBox_->setText(QString());
  plainAddressBox_->setText(QString());
  answerBox_->setText(QString());
  TheAppState().workerThread = LaunchThread(jobs_.captchaJob);
  addressButton_->setEnabled(true);
  captchaButton_->setEnabled(false);
}

void MainWindow::OnAddressButtonClicked() {
  TheAppState().workerThread = LaunchThread(jobs_.addressJob);
  captchaButton_->setEnabled(true);
  addressButton_->setEnabled(false);
}

void MainWindow::OnAnswerKeyPressed(int keyCode, Qt::KeyboardModifiers /*modifiers*/) {
  if (keyCode == kEnterKey) OnAddressButtonClicked();
}

void MainWindow::OnCaptchaPicturePressed() {
  OnCaptchaButtonClicked();
}

void MainWindow::CopyAddress(AppText field, const Text& message) {
  const Text address = TheAppState().Read(field);
  SetClipboardText(address);
  SetCaption(ConcatText(message, address));
}

void MainWindow::OnPlainAddressDoubleClicked() {
  CopyAddress(AppText::plainAddress, kPlainCopiedMessage);
}

void MainWindow::OnThunderAddressDoubleClicked() {
  CopyAddress(AppText::thunderAddress, kThunderCopiedMessage);
}

void MainWindow::DownloadFile(const Text& address) {
  downloadActions_->DownloadFile(address);
}

void MainWindow::SendToAria2(const Text& address) {
  QPointer<MainWindow> self(this);
  downloadActions_->SendToAria2(address, [self](bool /*sent*/, const Text& message) {
    if (self) self->SetCaption(message);
  });
}

void MainWindow::OnFlashgetAddressDoubleClicked() {
  CopyAddress(AppText::flashgetAddress, kFlashgetCopiedMessage);
}

}  // namespace lg
