// The signals reach the window thread through a pipe: the handler only writes a byte, which is
// all a signal handler may safely do, and a socket notifier reads it in the event loop.
#include "app/exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

namespace lg {
namespace {

// The pipe's write end, for the handler; set once before any handler is installed.
int signalPipeWrite = -1;

void OnExitSignal(int /*signal*/) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a byte that ends the program.
  [[maybe_unused]] const ssize_t written = write(signalPipeWrite, &byte, 1);
  errno = saved;
}

}  // namespace

void EndOnExitSignals(std::function<void()> onSignal) {
  if (signalPipeWrite >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signalPipeWrite = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [notifier, readEnd = fds[0], onSignal = std::move(onSignal)] {
                     char bytes[16];
                     while (read(readEnd, bytes, sizeof bytes) > 0) {
                     }
                     notifier->setEnabled(false);  // once is enough: the program is ending
                     onSignal();
                   });

  struct sigaction action {};
  action.sa_handler = OnExitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace lg
