// Operations on byte buffers, their conversions to and from Text, and copying them out.
#pragma once

#include <optional>

#include "text/types.h"

namespace lg {

ByteBuffer TextToBytes(const Text& text);    // without a terminating NUL
Text BytesToText(const ByteBuffer& buffer);  // the bytes before the first NUL
Text BufferTextAt(const ByteBuffer& buffer);
// The same text, taking over the buffer's memory instead of copying it.
Text BufferTextAt(ByteBuffer&& buffer);
int BytesLength(const ByteBuffer& buffer);
ByteBuffer BytesLeft(const ByteBuffer& buffer, int count);
ByteBuffer BlankBytes(int count);

ByteBuffer ConcatBytes(std::initializer_list<ByteBuffer> buffers);
template <typename... Rest>
ByteBuffer ConcatBytes(const ByteBuffer& first, const ByteBuffer& second, const Rest&... rest) {
  return ConcatBytes({first, second, rest...});
}

// Copies count bytes (or the whole buffer when count is omitted or outside 0..length) to address.
void WriteToMemory(const ByteBuffer& buffer, void* address,
                   std::optional<int> count = std::nullopt);
// Creates or truncates the file at path and writes the bytes; false on any failure.
bool WriteFileBytes(const Text& path, const ByteBuffer& buffer);

}  // namespace lg
