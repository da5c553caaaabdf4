// The table of open memory streams and the operations on one stream: records of length-prefixed
// buffers, text, and reading lines.
#include "text/memory_stream.h"

#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "text/lead_byte.h"

namespace lg {
namespace {

struct Stream {
  // One thread uses a stream at a time; the lock only keeps a misbehaving caller (e.g. a worker
  // still writing after its runner gave up and closed the handle) from corrupting memory.
  std::mutex lock;
  std::string data;
  std::size_t position = 0;  // never beyond data.size()
};

// Handles come from a counter and are never reused; a stream closed while another thread still
// holds it from a look-up lives on until that thread lets go of it.
class StreamTable {
 public:
  StreamHandle Open() {
    auto stream = std::make_shared<Stream>();
    std::lock_guard<std::mutex> guard(lock_);
    if (next_ == 0) return 0;  // all 2^32 - 1 handles used up: refuse rather than reuse one
    const StreamHandle handle = next_++;
    streams_.emplace(handle, std::move(stream));
    return handle;
  }

  std::shared_ptr<Stream> Find(StreamHandle handle) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : it->second;
  }

  void Close(StreamHandle handle) {
    std::shared_ptr<Stream> released;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto it = streams_.find(handle);
      if (it == streams_.end()) return;
      released = std::move(it->second);
      streams_.erase(it);
    }
    // The memory is freed here, outside the table's lock, or by the last holder.
  }

 private:
  std::mutex lock_;
  std::unordered_map<StreamHandle, std::shared_ptr<Stream>> streams_;
  StreamHandle next_ = 1;
};

// Never destroyed: threads that were not stopped may still use their streams while the process
// runs its exit handlers.
StreamTable& Table() {
  static StreamTable* const table = new StreamTable();
  return *table;
}

// Writes bytes at the position, overwriting or extending the data. Nothing changes when the
// stream cannot grow.
bool WriteAt(Stream& stream, std::size_t at, std::string_view bytes) {
  try {
    if (at + bytes.size() > stream.data.size()) stream.data.resize(at + bytes.size());
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  if (!bytes.empty()) std::memcpy(stream.data.data() + at, bytes.data(), bytes.size());
  return true;
}

void PutLength(char* out, std::int32_t length) {
  const auto value = static_cast<std::uint32_t>(length);
  for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

std::int32_t GetLength(const char* in) {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[k])) << (8 * k);
  return static_cast<std::int32_t>(value);
}

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kEndOfFile = 0x1A;  // an old DOS end-of-text mark

inline bool EndsText(unsigned char b) {
  return b == 0 || b == kEndOfFile;
}

}  // namespace

StreamHandle OpenMemoryStream() {
  return Table().Open();
}

bool WriteRecord(StreamHandle handle, const Record& record) {
  auto stream = Table().Find(handle);
  if (!stream) return false;
  std::lock_guard<std::mutex> guard(stream->lock);
  std::size_t total = 0;
  for (const ByteBuffer& slot : record) {
    if (slot.view().size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      return false;  // its length does not fit the 4-byte field
    }
    total += 4 + slot.view().size();
  }
  // The room is made first; only then is anything written, so a failure changes nothing.
  std::string& data = stream->data;
  const std::size_t at = stream->position;
  try {
    if (at + total >= data.size()) {
      data.reserve(at + total);  // appending below cannot fail any more
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // A record that reaches past the end replaces everything after its start: the old tail is
  // dropped and the record appended, rather than the stream zero-filled and then overwritten (a
  // worker writing a page's record back over its request; http_100_sequential_gets_vs_libcurl).
  if (at + total >= data.size()) data.resize(at);
  const bool appending = at == data.size();
  std::size_t cursor = at;
  auto put = [&](const char* bytes, std::size_t size) {
    if (appending) {
      data.append(bytes, size);
    } else if (size > 0) {
      std::memcpy(data.data() + cursor, bytes, size);
    }
    cursor += size;
  };
  for (const ByteBuffer& slot : record) {
    char length[4];
    PutLength(length, static_cast<std::int32_t>(slot.view().size()));
    put(length, 4);
    put(slot.view().data(), slot.view().size());
  }
  stream->position = cursor;
  return true;
}

bool ReadRecord(StreamHandle handle, Record& record) {
  auto stream = Table().Find(handle);
  if (!stream) return false;
  std::lock_guard<std::mutex> guard(stream->lock);
  const std::string& data = stream->data;
  std::size_t at = stream->position;
  Record read;
  try {
    read.reserve(record.size());
    for (std::size_t slot = 0; slot < record.size(); ++slot) {
      if (data.size() - at < 4) return false;
      const std::int32_t length = GetLength(data.data() + at);
      at += 4;
      if (length < 0 || static_cast<std::size_t>(length) > data.size() - at) return false;
      read.emplace_back(std::string_view(data.data() + at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  record = std::move(read);
  stream->position = at;
  return true;
}

bool SeekToStart(StreamHandle handle) {
  auto stream = Table().Find(handle);
  if (!stream) return false;
  std::lock_guard<std::mutex> guard(stream->lock);
  stream->position = 0;
  return true;
}

bool WriteStreamText(StreamHandle handle, const Text& text) {
  auto stream = Table().Find(handle);
  if (!stream) return false;
  std::lock_guard<std::mutex> guard(stream->lock);
  if (!WriteAt(*stream, stream->position, text.view())) return false;
  stream->position += text.view().size();
  return true;
}

bool WriteStreamBytes(StreamHandle handle, const ByteBuffer& bytes) {
  auto stream = Table().Find(handle);
  if (!stream) return false;
  std::lock_guard<std::mutex> guard(stream->lock);
  if (!WriteAt(*stream, stream->position, bytes.view())) return false;
  stream->position += bytes.view().size();
  return true;
}

Text ReadLine(StreamHandle handle) {
  auto stream = Table().Find(handle);
  if (!stream) return Text();
  std::lock_guard<std::mutex> guard(stream->lock);
  const std::string& data = stream->data;
  const std::size_t n = data.size();
  const std::size_t start = stream->position;
  std::size_t i = start;
  auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
  while (i < n) {
    const unsigned char b = byteAt(i);
    if (b == kLineFeed || EndsText(b)) break;
    if (IsLeadByte(b) && i + 1 < n && byteAt(i + 1) != 0) {
      i += 2;  // the second byte of a two-byte character never ends the line
    } else {
      ++i;
    }
  }
  std::size_t lineEnd = i;
  if (lineEnd > start && byteAt(lineEnd - 1) == kCarriageReturn) --lineEnd;
  // The LF is consumed; a NUL or 0x1A stays where it is and marks the end.
  stream->position = (i < n && byteAt(i) == kLineFeed) ? i + 1 : i;
  return Text(std::string_view(data.data() + start, lineEnd - start));
}

bool AtEnd(StreamHandle handle) {
  auto stream = Table().Find(handle);
  if (!stream) return true;
  std::lock_guard<std::mutex> guard(stream->lock);
  if (stream->position >= stream->data.size()) return true;
  return EndsText(static_cast<unsigned char>(stream->data[stream->position]));
}

void CloseStream(StreamHandle handle) {
  Table().Close(handle);
}

}  // namespace lg
