// Base64 (RFC 4648 alphabet) to bytes.
#pragma once

#include "text/types.h"

namespace lg {

// White space (space, full-width space, tab, CR, LF) is skipped, "=" ends the data, missing
// padding is accepted; any other character outside the alphabet gives the empty buffer.
ByteBuffer Base64Decode(const Text& text);

}  // namespace lg
