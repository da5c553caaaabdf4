// Start-up probe: the program as a user starts it (RunProgram: the command line, the settings
// file, libcurl and its TLS library loaded, the network thread, Qt's translations, the window),
// ended once the window has been painted for the first time (bench/app/probe_exit.h).
#include <QCoreApplication>

#include "app/program.h"
#include "bench/app/probe_exit.h"

namespace {

// Runs as the program's application object is made, before its window exists.
void WatchForTheFirstPaint() {
  QCoreApplication::instance()->installEventFilter(new lg::probe::FirstPaint());
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForTheFirstPaint)

int main(int argc, char** argv) {
  return lg::RunProgram(argc, argv);
}
