// Byte buffers: conversions to and from Text, cutting, joining, and copying to memory or a file.
#include "text/buffers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace lg {

ByteBuffer TextToBytes(const Text& text) {
  return ByteBuffer(text.view());
}

Text BytesToText(const ByteBuffer& buffer) {
  return Text(buffer.view());
}  // stops at a NUL

Text BufferTextAt(const ByteBuffer& buffer) {
  return BytesToText(buffer);
}

Text BufferTextAt(ByteBuffer&& buffer) {
  return Text(std::move(buffer.bytes()));  // cut at the first NUL as well
}

int BytesLength(const ByteBuffer& buffer) {
  return buffer.size();
}

ByteBuffer BytesLeft(const ByteBuffer& buffer, int count) {
  if (count < 0) return ByteBuffer();
  return ByteBuffer(buffer.view().substr(0, static_cast<std::size_t>(count)));
}

ByteBuffer BlankBytes(int count) {
  if (count <= 0) return ByteBuffer();
  return ByteBuffer(std::string(static_cast<std::size_t>(count), '\0'));
}

ByteBuffer ConcatBytes(std::initializer_list<ByteBuffer> buffers) {
  std::size_t total = 0;
  for (const ByteBuffer& b : buffers) total += b.view().size();
  std::string out;
  out.reserve(total);
  for (const ByteBuffer& b : buffers) out.append(b.view());
  return ByteBuffer(std::move(out));
}

void WriteToMemory(const ByteBuffer& buffer, void* address, std::optional<int> count) {
  std::size_t n = buffer.view().size();
  if (count && *count >= 0 && static_cast<std::size_t>(*count) <= n) {
    n = static_cast<std::size_t>(*count);
  }
  if (address == nullptr || n == 0) return;
  std::memcpy(address, buffer.view().data(), n);
}

bool WriteFileBytes(const Text& path, const ByteBuffer& buffer) {
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char* data = buffer.view().data();
  std::size_t left = buffer.view().size();
  bool ok = true;
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // close can report a failed delayed write (e.g. on a network file system).
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace lg
