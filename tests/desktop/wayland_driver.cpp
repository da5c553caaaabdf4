// linkgrab with a scripted user, for the Wayland test: the program's own start-up (RunProgram)
// against a stand-in running in this process. Once the event loop runs, a script types and clicks
// on the window's controls with QTest, whose events need no seat, double-clicks the plain address
// and reads the compositor's clipboard with wl-paste while the window is open, then closes the
// window as its close button does. Each step prints a line for the test to read; every wait is
// bounded, and a failed step still closes the window.
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/program.h"
#include "tools/standin/standin_service.h"

namespace {

using Clock = std::chrono::steady_clock;

// The stand-in the program talks to; set in main before the program starts.
lg::standin::StandinService* service = nullptr;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Handles events until done() holds or timeoutMs pass; whether it holds.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    QTest::qWait(20);
  }
  return true;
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
  if (!WaitUntil([&] { return paste.state() == QProcess::NotRunning; }, 5000)) {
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
  if (!WaitUntil([] { return !service->latestCode().empty(); }, 15000)) {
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
      15000);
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
      10000);
  Say("copied " + copied);
  return copied == plain;
}

void RunScript() {
  QWidget* window = MainWindow();
  if (window == nullptr) {
    Say("failed: no main window");
    std::quick_exit(3);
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
