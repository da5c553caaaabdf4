// The two value types everything else is written in: Text (GBK bytes, never a NUL inside) and
// ByteBuffer (any bytes). They are distinct types so that the compiler tells text from bytes;
// conversions between them are explicit calls (see text/buffers.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace lg {

// A byte string in GBK (code page 936). Lengths and positions count bytes; positions start at 1.
// Texts compare byte by byte as unsigned values.
class Text {
 public:
  Text() = default;
  // Takes the bytes up to the first NUL, so a Text never holds one.
  explicit Text(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\0'))) {}
  explicit Text(const char* bytes) : Text(std::string_view(bytes ? bytes : "")) {}
  explicit Text(std::string&& bytes) : bytes_(std::move(bytes)) {
    if (auto nul = bytes_.find('\0'); nul != std::string::npos) bytes_.resize(nul);
  }
  explicit Text(const std::string& bytes) : Text(std::string_view(bytes)) {}

  const std::string& bytes() const { return bytes_; }
  std::string_view view() const { return bytes_; }
  const char* c_str() const { return bytes_.c_str(); }
  int size() const { return static_cast<int>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }

  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }
  friend bool operator!=(const Text& a, const Text& b) { return a.bytes_ != b.bytes_; }
  // std::string compares through char_traits<char>::compare, which orders bytes as unsigned.
  friend bool operator<(const Text& a, const Text& b) { return a.bytes_ < b.bytes_; }
  friend bool operator>(const Text& a, const Text& b) { return a.bytes_ > b.bytes_; }

 private:
  std::string bytes_;
};

// A counted sequence of bytes, NUL allowed, possibly empty. A value: copied on assignment.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::string bytes) : bytes_(std::move(bytes)) {}
  explicit ByteBuffer(std::string_view bytes) : bytes_(bytes) {}
  explicit ByteBuffer(const char* bytes) : bytes_(bytes ? bytes : "") {}
  ByteBuffer(const void* data, std::size_t size)
      : bytes_(static_cast<const char*>(data), static_cast<const char*>(data) + size) {}
  // One byte per element, in order.
  ByteBuffer(std::initializer_list<std::uint8_t> values) : bytes_(values.begin(), values.end()) {}

  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }
  std::string_view view() const { return bytes_; }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(bytes_.data()); }
  int size() const { return static_cast<int>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }

  friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) { return a.bytes_ == b.bytes_; }
  friend bool operator!=(const ByteBuffer& a, const ByteBuffer& b) { return a.bytes_ != b.bytes_; }

 private:
  std::string bytes_;
};

}  // namespace lg
