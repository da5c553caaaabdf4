// Asking an X11 window to close, as a window manager's close button does.
#pragma once

#include <string>

namespace lg::test {

// Sends WM_DELETE_WINDOW to window on display; false when the display cannot be opened.
bool RequestWindowClose(const std::string& display, unsigned long window);

}  // namespace lg::test
