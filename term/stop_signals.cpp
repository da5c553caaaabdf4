// The stop signals' handler does only what a handler may: it reads atomics, restores the
// terminal's settings (tcsetattr), writes a line break and ends the process.
#include "term/stop_signals.h"

#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace lg {
namespace {

// The handler's view of the process; signals are handled process-wide, so these are too.
std::atomic<int> deferring{0};
std::atomic<int> pendingSignal{0};
std::atomic<bool> echoTurnedOff{false};
int echoFd = -1;
termios savedTerminal{};
bool stderrIsTerminal = false;

// The process ends here, every thread with it. Straight to the kernel: a sanitizer's _exit runs
// its leak check first, which cannot run inside a signal handler.
[[noreturn]] void ExitProcess(int code) {
  ::syscall(SYS_exit_group, code);
  ::_exit(code);
}

void RestoreTerminal() {
  if (echoTurnedOff.load()) ::tcsetattr(echoFd, TCSANOW, &savedTerminal);
}

void OnStopSignal(int signal) {
  if (deferring.load() > 0) {
    int none = 0;
    pendingSignal.compare_exchange_strong(none, signal);
    return;
  }
  RestoreTerminal();
  // The cursor leaves the prompt or the progress line.
  if (stderrIsTerminal) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
  }
  ExitProcess(128 + signal);
}

}  // namespace

void InstallStopSignals() {
  stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

DeferredStop::DeferredStop() {
  ++deferring;
}

DeferredStop::~DeferredStop() {
  --deferring;
}

int StopSignal() {
  return pendingSignal.load();
}

void StopNow(int signal) {
  RestoreTerminal();
  if (stderrIsTerminal) std::fputs("\n", stderr);
  std::fflush(nullptr);
  ExitProcess(128 + signal);
}

EchoOff::EchoOff(int fd) {
  termios settings{};
  if (echoTurnedOff.load() || ::tcgetattr(fd, &settings) != 0) return;
  echoFd = fd;
  savedTerminal = settings;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  echoTurnedOff = true;
  active_ = ::tcsetattr(fd, TCSANOW, &settings) == 0;
  if (!active_) echoTurnedOff = false;
}

EchoOff::~EchoOff() {
  if (!active_) return;
  ::tcsetattr(echoFd, TCSANOW, &savedTerminal);
  echoTurnedOff = false;
}

}  // namespace lg
