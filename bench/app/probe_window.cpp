// Start-up probe: starts the program's window as linkgrab does and ends the process as soon as
// the window has been painted for the first time.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "app/window_text.h"

namespace {

class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget != nullptr && widget->isWindow()) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication::setApplicationName(
      lg::ToQString(lg::Text("\xC4\xE3\xCE\xD2"
                             "eirfgiowrtg")));
  QApplication::setApplicationDisplayName(QStringLiteral("linkgrab"));
  QApplication app(argc, argv);
  FirstPaint firstPaint;
  app.installEventFilter(&firstPaint);
  lg::ShowMainWindow();
  return app.exec();
}
