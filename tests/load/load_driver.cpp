// The real program under load: RunProgram, with a start-up hook that, once the window is up, puts
// the page address from LINKGRAB_LOAD_PAGE into its box and presses the job buttons 50 times in
// quick succession (whichever of the two is enabled). It then reports "started <n> <ms>" on
// stdout, waits for a line on stdin, reports "closing" and closes the window the way a user does.
// The program must then end by itself; this file never ends it.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/program.h"

// Qt is not built with ThreadSanitizer and its QMutex waits on futexes directly, so the sanitizer
// sees neither side of Qt's own locking. Left out therefore: the memory operations Qt's own code
// makes (its allocations and copies), and the hand-over of a queued call from a job thread to the
// window thread. Races of the program's own code on anything else are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so\n"
         "called_from_lib:libQt6Gui.so\n"
         "called_from_lib:libQt6Widgets.so\n"
         "race:QMetaObject::invokeMethod\n"
         "race:QtPrivate::QFunctorSlotObject\n";
}
// Qt's font set-up keeps fontconfig objects for the life of the process; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace {

constexpr int kPresses = 50;
constexpr int kPressIntervalMs = 2;

template <typename Widget>
Widget* Control(QWidget* window, const char16_t* name) {
  return window->findChild<Widget*>(QString::fromUtf16(name));
}

void Fail(const char* why) {
  std::printf("failed: %s\n", why);
  std::fflush(stdout);
  std::_Exit(3);
}

void Drive() {
  QTimer::singleShot(0, [] {
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("MainWindow")) window = widget;
    }
    if (window == nullptr) Fail("no window");
    auto* page = Control<QLineEdit>(window, u"编辑框_文件下载页面地址");
    auto* captcha = Control<QPushButton>(window, u"按钮_获取验证码");
    auto* address = Control<QPushButton>(window, u"按钮_获取地址");
    if (page == nullptr || captcha == nullptr || address == nullptr) Fail("no controls");
    page->setText(QString::fromUtf8(qgetenv("LINKGRAB_LOAD_PAGE")));

    auto presses = std::make_shared<int>(0);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto* timer = new QTimer(window);
    timer->setInterval(kPressIntervalMs);
    QObject::connect(timer, &QTimer::timeout, window, [=] {
      (captcha->isEnabled() ? captcha : address)->click();
      if (++*presses < kPresses) return;
      timer->stop();
      std::printf("started %d %lld\n", *presses, static_cast<long long>(clock->elapsed()));
      std::fflush(stdout);
      auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, window);
      QObject::connect(input, &QSocketNotifier::activated, window, [=] {
        input->setEnabled(false);
        std::printf("closing\n");
        std::fflush(stdout);
        window->close();
      });
    });
    timer->start();
  });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)

int main(int argc, char** argv) {
  return lg::RunProgram(argc, argv);
}
