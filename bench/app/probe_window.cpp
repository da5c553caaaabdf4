// Start-up probe: starts the program's window as linkgrab does and ends the process once the
// window has been painted for the first time (bench/app/probe_exit.h).
#include <QApplication>

#include "app/program.h"
#include "app/window_text.h"
#include "bench/app/probe_exit.h"

int main(int argc, char** argv) {
  QApplication::setApplicationName(
      lg::ToQString(lg::Text("\xC4\xE3\xCE\xD2"
                             "eirfgiowrtg")));
  QApplication::setApplicationDisplayName(QStringLiteral("linkgrab"));
  QApplication app(argc, argv);
  lg::probe::FirstPaint firstPaint;
  app.installEventFilter(&firstPaint);
  lg::ShowMainWindow();
  return app.exec();
}
