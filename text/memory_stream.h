// In-memory streams reached through 32-bit handles that can be passed between threads, and the
// length-prefixed form of a record of buffers inside a stream.
//
// A handle that is closed or was never issued is harmless: every operation on it does nothing and
// gives its failure result. The table of open streams is safe for concurrent use; one stream is
// used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "text/types.h"

namespace lg {

using StreamHandle = std::uint32_t;  // 0 is never issued
using Record = std::vector<ByteBuffer>;

StreamHandle OpenMemoryStream();
// Each slot as a 4-byte little-endian signed length and its bytes. On failure the position is
// put back and the result is false.
bool WriteRecord(StreamHandle stream, const Record& record);
// Reads record.size() entries. On failure (short data, negative or huge length) the position is
// put back, record is unchanged and the result is false.
bool ReadRecord(StreamHandle stream, Record& record);
bool SeekToStart(StreamHandle stream);
bool WriteStreamText(StreamHandle stream, const Text& text);
// The buffer's bytes as they are (NUL included) at the position; false when the stream is not open
// or cannot grow.
bool WriteStreamBytes(StreamHandle stream, const ByteBuffer& bytes);
// The next line without its LF (and a CR before it); stops before a NUL or 0x1A byte.
Text ReadLine(StreamHandle stream);
bool AtEnd(StreamHandle stream);
void CloseStream(StreamHandle stream);

}  // namespace lg
