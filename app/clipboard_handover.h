// Handing the clipboard over to the desktop's clipboard manager before the program ends.
#pragma once

#include <chrono>

namespace lg {

// When this program owns the clipboard on X11 and a clipboard manager owns CLIPBOARD_MANAGER,
// asks the manager to save the clipboard's contents (the freedesktop SAVE_TARGETS protocol) and
// serves its requests until it answers or limit has passed. Returns at once when there is nothing
// to hand over or nobody to hand it to (Wayland, no manager). Window thread only; true when a
// manager confirmed the hand-over.
bool HandClipboardToManager(std::chrono::milliseconds limit);

}  // namespace lg
