// Writing a picture as a GIF file in memory, with giflib.
#pragma once

#include <QImage>

#include "text/types.h"

namespace lg {

// Encodes image as a single-frame GIF89a: the image is reduced to at most 256 colours by
// QImage::convertToFormat(Format_Indexed8); colours less than half opaque become the one
// transparent colour of the frame. The empty buffer when the image is null, wider or taller than
// 65535 pixels, or giflib fails.
ByteBuffer EncodeGif(const QImage& image);

}  // namespace lg
