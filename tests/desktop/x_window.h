// X11 requests of the desktop tests, through Xlib (kept apart: Xlib's macros clash with
// GoogleTest's names).
#pragma once

#include <memory>
#include <string>

namespace lg::test {

// Sends WM_DELETE_WINDOW to window on display, as a window manager's close button does; false
// when the display cannot be opened.
bool RequestWindowClose(const std::string& display, unsigned long window);

// Whether some client owns the selection called name (for example CLIPBOARD_MANAGER).
bool SelectionOwned(const std::string& display, const char* name);

// Owns a selection while it lives and never answers a request for it: a clipboard manager that
// hangs.
class SilentSelectionOwner {
 public:
  SilentSelectionOwner(const std::string& display, const char* name);
  ~SilentSelectionOwner();
  SilentSelectionOwner(const SilentSelectionOwner&) = delete;
  SilentSelectionOwner& operator=(const SilentSelectionOwner&) = delete;
  bool owns() const { return owns_; }

 private:
  void* display_ = nullptr;
  bool owns_ = false;
};

}  // namespace lg::test
