// Putting a text on the system clipboard.
#pragma once

#include "text/types.h"

namespace lg {

// Places text (GBK, converted to Unicode) on the clipboard. Window thread only. False when there
// is no clipboard to place it on.
bool SetClipboardText(const Text& text);

}  // namespace lg
