// The real program (RunProgram, with whatever settings file XDG_CONFIG_HOME holds) and a scripted
// user who takes orders on stdin, one a line, for the start-up test:
//   captcha   presses the captcha button (the page address came on the command line)
//   answer X  types X into the answer box and presses Enter
//   download  chooses the download action in the plain address box's context menu
//   aria2     chooses the send-to-aria2 action there
//   close     closes the window the way a user does (the program then ends by itself)
// It reports on stdout, a line each: "ready" once the window is up, "plain <text>" when the plain
// address box is filled, and "caption <text>" whenever the caption changes (line breaks as
// spaces). Texts are UTF-8.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/program.h"

// Qt is not built with ThreadSanitizer: its own code is left out (as for the load driver).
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

template <typename Widget>
Widget* Control(QWidget* window, const char16_t* name) {
  return window->findChild<Widget*>(QString::fromUtf16(name));
}

void Say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

[[noreturn]] void Fail(const char* why) {
  Say(QStringLiteral("failed: ") + QString::fromUtf8(why));
  std::_Exit(3);
}

// Opens the box's context menu as a right click does and triggers the action named name.
void ChooseFromMenu(QLineEdit* box, const char* name) {
  emit box->customContextMenuRequested(QPoint(5, 5));
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* menu = qobject_cast<QMenu*>(widget);
    if (menu == nullptr || !menu->isVisible()) continue;
    auto* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    if (action == nullptr || !action->isEnabled()) Fail("the menu action is missing or disabled");
    action->trigger();
    menu->close();
    return;
  }
  Fail("no context menu opened");
}

void Drive() {
  QTimer::singleShot(0, [] {
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QStringLiteral("MainWindow")) window = widget;
    }
    if (window == nullptr) Fail("no window");
    auto* captcha = Control<QPushButton>(window, u"按钮_获取验证码");
    auto* answer = Control<QLineEdit>(window, u"编辑框_验证码");
    auto* plain = Control<QLineEdit>(window, u"编辑框_普通下载地址");
    auto* caption = Control<QLabel>(window, u"标签_文件信息显示");
    if (captcha == nullptr || answer == nullptr || plain == nullptr || caption == nullptr) {
      Fail("no controls");
    }

    QObject::connect(plain, &QLineEdit::textChanged, window, [](const QString& text) {
      if (!text.isEmpty()) Say(QStringLiteral("plain ") + text);
    });
    auto shown = std::make_shared<QString>(caption->text());
    auto* watch = new QTimer(window);
    watch->setInterval(20);
    QObject::connect(watch, &QTimer::timeout, window, [caption, shown] {
      if (caption->text() == *shown) return;
      *shown = caption->text();
      Say(QStringLiteral("caption ") + QString(*shown).replace(u'\n', u' '));
    });
    watch->start();

    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, window);
    auto pending = std::make_shared<std::string>();
    QObject::connect(input, &QSocketNotifier::activated, window, [=] {
      char bytes[512];
      const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n <= 0) {
        input->setEnabled(false);
        return;
      }
      pending->append(bytes, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending->find('\n')) != std::string::npos;) {
        const QString order = QString::fromUtf8(pending->substr(0, end));
        pending->erase(0, end + 1);
        if (order == QStringLiteral("captcha")) {
          captcha->click();
        } else if (order.startsWith(QStringLiteral("answer "))) {
          answer->setText(order.mid(7));
          QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
          QApplication::sendEvent(answer, &enter);
        } else if (order == QStringLiteral("download")) {
          ChooseFromMenu(plain, "downloadAction");
        } else if (order == QStringLiteral("aria2")) {
          ChooseFromMenu(plain, "aria2Action");
        } else if (order == QStringLiteral("close")) {
          window->close();
        } else {
          Fail("unknown order");
        }
      }
    });
    Say(QStringLiteral("ready"));
  });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Drive)

int main(int argc, char** argv) {
  return lg::RunProgram(argc, argv);
}
