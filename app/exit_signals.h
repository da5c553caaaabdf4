// Ending the program on SIGTERM, SIGINT and SIGHUP the way closing its window does.
#pragma once

#include <functional>

namespace lg {

// From now on SIGTERM, SIGINT and SIGHUP no longer kill the process: each runs onSignal on the
// window thread, through its event loop. Call once, on the window thread, after the Qt
// application exists.
void EndOnExitSignals(std::function<void()> onSignal);

}  // namespace lg
