// X11 requests of the desktop tests.
#include "desktop/x_window.h"

#include <X11/Xlib.h>

namespace lg::test {

// Closes the window as a window manager would: a WM_PROTOCOLS message carrying WM_DELETE_WINDOW,
// sent to the window itself; false only when the display cannot be opened.
bool RequestWindowClose(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &event);
  XCloseDisplay(x);  // flushes the request
  return true;
}

// Uses a fresh connection per call, so loops can poll it; an unopenable display counts as unowned.
bool SelectionOwned(const std::string& display, const char* name) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  const bool owned = XGetSelectionOwner(x, XInternAtom(x, name, False)) != None;
  XCloseDisplay(x);
  return owned;
}

// Holds the selection with an unmapped 1x1 window but reads no events, so requests to this owner
// go unanswered.
SilentSelectionOwner::SilentSelectionOwner(const std::string& display, const char* name) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  display_ = x;
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(x, name, False);
  XSetSelectionOwner(x, selection, window, CurrentTime);
  // XSetSelectionOwner reports nothing itself, so read the owner back.
  owns_ = XGetSelectionOwner(x, selection) == window;
  XFlush(x);
}

// Closing the connection destroys the window, which releases the selection.
SilentSelectionOwner::~SilentSelectionOwner() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace lg::test
