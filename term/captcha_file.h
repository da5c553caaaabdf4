// The captcha as a PNG file, for a terminal that cannot draw it or a script that reads no
// terminal: a new file under $XDG_RUNTIME_DIR (else /tmp) that only the user can read.
#pragma once

#include <string>

#include "text/types.h"

namespace lg {

// image (any format Qt reads) written as PNG; the file's path, or empty when it cannot be read
// or written.
std::string WriteCaptchaFile(const ByteBuffer& image);

}  // namespace lg
