// Start-up and shutdown of the program, and the routines of its job threads.
#pragma once

#include <cstdint>

namespace lg {

// The program's entry on the window thread: the Qt application, the exit routine, the window and
// the event loop. Ends the process with exit code 0 when the window is closed, and on SIGTERM,
// SIGINT and SIGHUP (see EndOnSignal).
int RunProgram(int argc, char** argv);

// What SIGTERM, SIGINT and SIGHUP do, on the window thread: the main window ends as when it is
// closed, but asks nothing: downloads still running stop where they are, their .part files kept.
// Before the window exists the program ends at once.
void EndOnSignal();

// Creates MainWindow with the program's job routines, shows it, and returns 0.
int ShowMainWindow();

// Thread routines for LaunchThread; the argument is ignored.
void CaptchaJobThread(std::uint32_t argument);
void AddressJobThread(std::uint32_t argument);

// Ends the process with exit code 0: the clipboard is handed to the clipboard manager when the
// program owns it (waiting a second at most), the exit routine (ReleaseAppState) runs, output is
// flushed, and threads still running end with the process; nothing waits for them.
[[noreturn]] void EndProgram();

}  // namespace lg
