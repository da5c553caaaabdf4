// linkgrab with a scripted user, for the Wayland tests: the program's own start-up (RunProgram)
// against a stand-in running in this process. Once the event loop runs, a script acts on the
// window's controls with QTest, whose events need no seat. The script LINKGRAB_DRIVER_SCRIPT
// names:
// - "job" (the default): types and clicks through the whole job, double-clicks the plain address
//   and reads the compositor's clipboard with wl-paste while the window is open, then closes the
//   window as the compositor's close does;
// - "title-strip": reports the window's frame and its own title strip, tells the test where to
//   drag it with the seat's real pointer and reports how the window followed; presses its
//   minimise button, then its close button, which ends the program.
// Each step prints a line for the test to read; every wait is bounded, and a failed step still
// closes the window.
#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program.h"
#include "support/wait_until.h"
#include "tools/standin/standin_service.h"

namespace {

using lg::test::WaitUntil;
using std::chrono::milliseconds;

// The stand-in the program talks to; set in main before the program starts.
lg::standin::StandinService* service = nullptr;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QStringLiteral("MainWindow")) return widget;
  }
  return nullptr;
}

template <typename Control>
Control* Find(QWidget* window, const char16_t* name) {
  return window->findChild<Control*>(QString::fromUtf16(name));
}

// The clipboard as another Wayland client sees it. The event loop keeps running meanwhile: this
// program itself hands the text over to wl-paste.
std::string PasteFromCompositor() {
  QProcess paste;
  paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
  if (!WaitUntil([&] { return paste.state() == QProcess::NotRunning; }, milliseconds(5000))) {
    paste.kill();
    paste.waitForFinished(1000);
    return "<wl-paste did not end within 5 s>";
  }
  if (paste.exitStatus() != QProcess::NormalExit || paste.exitCode() != 0) {
    return "<wl-paste failed: " + paste.readAllStandardError().toStdString() + ">";
  }
  return paste.readAllStandardOutput().toStdString();
}

// The user's part; false (after saying why) when a step does not come about.
bool ActAsTheUser(QWidget* window) {
  if (!QTest::qWaitForWindowExposed(window, 10000)) {
    Say("failed: the window was not shown on the compositor");
    return false;
  }
  auto* pageBox = Find<QLineEdit>(window, u"编辑框_文件下载页面地址");
  auto* captchaButton = Find<QPushButton>(window, u"按钮_获取验证码");
  auto* answerBox = Find<QLineEdit>(window, u"编辑框_验证码");
  auto* plainBox = Find<QLineEdit>(window, u"编辑框_普通下载地址");
  auto* thunderBox = Find<QLineEdit>(window, u"编辑框_迅雷下载地址");
  auto* flashgetBox = Find<QLineEdit>(window, u"编辑框_快车下载地址");
  if (!pageBox || !captchaButton || !answerBox || !plainBox || !thunderBox || !flashgetBox) {
    Say("failed: a control of the window is missing");
    return false;
  }

  const lg::standin::StandinFile file = lg::standin::StandinService::DefaultFiles().front();
  QTest::keyClicks(pageBox, QString::fromStdString(service->PageUrl(file.id)));
  QTest::mouseClick(captchaButton, Qt::LeftButton);
  if (!WaitUntil([] { return !service->latestCode().empty(); }, milliseconds(15000))) {
    Say("failed: no captcha was asked for");
    return false;
  }
  QTest::mouseClick(answerBox, Qt::LeftButton);
  QTest::keyClicks(answerBox, QString::fromStdString(service->latestCode()));
  QTest::keyClick(answerBox, Qt::Key_Return);

  const std::string plain = service->PlainAddress(file);
  const std::string thunder = lg::standin::StandinService::ThunderAddress(plain);
  const std::string flashget = lg::standin::StandinService::FlashgetAddress(plain, file.id);
  const bool shown = WaitUntil(
      [&] {
        return plainBox->text().toStdString() == plain &&
               thunderBox->text().toStdString() == thunder &&
               flashgetBox->text().toStdString() == flashget;
      },
      milliseconds(15000));
  if (!shown) {
    Say("failed: the three addresses were not shown; plain box: " + plainBox->text().toStdString());
    return false;
  }
  Say("addresses shown");

  QTest::mouseDClick(plainBox, Qt::LeftButton);
  Say("expected " + plain);
  // The compositor may take a moment to announce the new selection.
  std::string copied;
  WaitUntil(
      [&] {
        copied = PasteFromCompositor();
        return copied == plain;
      },
      milliseconds(10000));
  Say("copied " + copied);
  return copied == plain;
}

// The pointer over the window as the compositor reports it (in the window's coordinates), where
// the left button last went down, and how often the test pressed F12, which ends each of its
// steps.
class PointerWatch : public QObject {
 public:
  bool seen = false;
  QPointF at;
  bool pressed = false;
  QPointF pressedAt;
  int steps = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Enter:
        at = static_cast<QEnterEvent*>(event)->position();
        seen = true;
        break;
      case QEvent::MouseMove:
        at = static_cast<QMouseEvent*>(event)->position();
        seen = true;
        break;
      case QEvent::MouseButtonPress:
        pressed = true;
        pressedAt = static_cast<QMouseEvent*>(event)->position();
        break;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F12) {
          ++steps;
          return true;
        }
        break;
      default:
        break;
    }
    return false;
  }
};

std::string Pair(QPointF point) {
  const QPoint rounded = point.toPoint();
  return std::to_string(rounded.x()) + " " + std::to_string(rounded.y());
}

// What the title strip shows and offers, and a drag on it with the test's real pointer; then its
// minimise button. The close button is the caller's.
void ReportTitleStrip(QWidget* window) {
  PointerWatch pointer;
  window->windowHandle()->installEventFilter(&pointer);
  // The test brings the pointer over the window now.
  Say("shown");

  QWindow* handle = window->windowHandle();
  const bool frameless =
      handle->flags().testFlag(Qt::FramelessWindowHint) && handle->frameMargins().isNull();
  Say(std::string("frameless ") + (frameless ? "yes" : "no"));
  const QSize outer = window->frameGeometry().size();
  Say("outer " + std::to_string(outer.width()) + "x" + std::to_string(outer.height()));

  auto* strip = Find<QWidget>(window, u"标题栏");
  if (strip == nullptr) {
    Say("failed: the window has no title strip");
    return;
  }
  QLabel* title = nullptr;
  for (QLabel* label : strip->findChildren<QLabel*>()) {
    if (label->isVisible() && !label->text().isEmpty()) title = label;
  }
  Say("title " + (title != nullptr ? title->text().toStdString() : "<none>") + " of " +
      window->windowTitle().toStdString());
  std::string buttons;
  for (QAbstractButton* button : strip->findChildren<QAbstractButton*>()) {
    if (!button->isVisible()) continue;
    buttons += (buttons.empty() ? "" : ",") + button->accessibleName().toStdString();
  }
  Say("buttons " + buttons);

  // The controls keep their places below the strip, all inside the window.
  bool below = true;
  for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child == strip || child->isWindow()) continue;
    below = below && child->y() >= strip->geometry().bottom() + 1 &&
            window->rect().contains(child->geometry());
  }
  Say(std::string("controls below the strip ") + (below ? "yes" : "no"));

  // The drag: the test brings its pointer over the window and presses F12; then it goes from
  // there to the title and drags it, moves a pixel and presses F12 again. Where the compositor
  // moved the window along, the pointer is back where it pressed the title.
  if (title == nullptr ||
      !WaitUntil([&] { return pointer.steps == 1 && pointer.seen; }, milliseconds(10000))) {
    Say("failed: the pointer never came over the window");
    return;
  }
  Say("to the title " + Pair(QPointF(title->mapTo(window, title->rect().center())) - pointer.at));
  if (!WaitUntil([&] { return pointer.steps == 2; }, milliseconds(15000))) {
    Say("failed: the drag did not end with F12");
    return;
  }
  if (!pointer.pressed) {
    Say("failed: the window saw no press");
    return;
  }
  Say("pointer moved by " + Pair(pointer.at - pointer.pressedAt) + " over the window");

  auto* minimise = Find<QAbstractButton>(strip, u"按钮_最小化");
  if (minimise != nullptr) {
    QTest::mouseClick(minimise, Qt::LeftButton);
    QTest::qWait(200);
    Say("minimised");
  }
  window->windowHandle()->removeEventFilter(&pointer);
}

void RunScript() {
  QWidget* window = MainWindow();
  if (window == nullptr) {
    Say("failed: no main window");
    std::quick_exit(3);
  }
  if (qEnvironmentVariable("LINKGRAB_DRIVER_SCRIPT") == QStringLiteral("title-strip")) {
    if (QTest::qWaitForWindowExposed(window, 10000)) {
      ReportTitleStrip(window);
    } else {
      Say("failed: the window was not shown on the compositor");
    }
    Say("closing");
    if (auto* close = Find<QAbstractButton>(window, u"按钮_关闭")) {
      QTest::mouseClick(close, Qt::LeftButton);
      Say("failed: the program still runs after its close button");
      std::quick_exit(4);
    }
    Say("failed: the window has no close button");
    window->close();
    return;
  }
  if (ActAsTheUser(window)) Say("done");
  Say("closing");
  window->close();
}

void ScheduleScript() {
  QTimer::singleShot(0, RunScript);
}
// Runs when the program creates its QApplication: the script starts with the event loop, after
// the window is shown.
Q_COREAPP_STARTUP_FUNCTION(ScheduleScript)

}  // namespace

int main(int argc, char** argv) {
  lg::standin::StandinService standin;
  if (standin.Start() < 0) {
    Say("failed: the stand-in did not start");
    return 3;
  }
  service = &standin;
  setenv("LINKGRAB_SERVICE_HOST", standin.hostPort().c_str(), 1);
  return lg::RunProgram(argc, argv);
}
