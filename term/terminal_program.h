// linkgrab --terminal: the whole job for each page in turn, in a terminal or for a script, with
// no display. Exit codes: 0 every page done, 1 some page failed (one line each on stderr),
// 128 + the signal's number when stopped (130 for Ctrl+C).
#pragma once

#include "term/terminal_options.h"

namespace lg {

// Creates the Qt core application (never a GUI one) and runs the pages. The HTTP layer has been
// started already, with the user's proxy.
int RunTerminal(int argc, char** argv, const TerminalOptions& options);

}  // namespace lg
