// CLSIDFromString: the text form of a class identifier, as UTF-16, to its 16 bytes.
#pragma once

#include "text/types.h"

namespace lg {

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case), given as UTF-16LE
// units that end in a NUL unit, into clsid: 16 bytes in the in-memory layout of a Windows GUID,
// the first three fields little-endian (4, 2 and 2 bytes), then the last eight bytes in the order
// of the text. Units after the NUL are not read. False, with clsid unchanged, for any other text.
bool CLSIDFromString(const ByteBuffer& wideText, ByteBuffer& clsid);

}  // namespace lg
