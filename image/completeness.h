// Telling a whole image file from one that was cut short.
#pragma once

#include <string_view>

namespace lg {

// False when bytes are a BMP, GIF or JPEG file whose picture data ends before the picture does.
// Qt's readers of these three formats fill such a picture up with black, grey or stale memory and
// report success; those of the other formats refuse short data themselves. True otherwise,
// including for bytes that are no image at all (the decoder decides about those).
bool ImageDataComplete(std::string_view bytes);

}  // namespace lg
