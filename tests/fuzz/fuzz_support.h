// What the fuzz targets share: a check that stops the run with a message (under libFuzzer the
// abort is reported as a crash and its input kept), and a reader that takes an input apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition, ...)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, "  " __VA_ARGS__);                                            \
      std::fprintf(stderr, "\n");                                                        \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace lg::fuzz {

// Reads an input from the front: single control bytes, then fields that end at a NUL byte (the
// byte no Text can hold, so hand-made seeds are easy to write with printf), and the rest.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, 0 when the input is used up.
  std::uint8_t Byte() {
    if (at_ >= bytes_.size()) return 0;
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  // The bytes up to the next NUL (which is consumed), or up to the end.
  std::string_view Field() {
    const std::size_t begin = at_;
    std::size_t end = bytes_.find('\0', at_);
    if (end == std::string_view::npos) {
      at_ = bytes_.size();
      return bytes_.substr(begin);
    }
    at_ = end + 1;
    return bytes_.substr(begin, end - begin);
  }
  // Everything not read yet, NUL bytes included.
  std::string_view Rest() {
    std::string_view rest = bytes_.substr(at_);
    at_ = bytes_.size();
    return rest;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Bytes shown as C escapes, shortened, for the message of a failed check.
inline std::string Show(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "'";
  std::size_t shown = 0;
  for (unsigned char c : bytes) {
    if (++shown > 200) {
      out += "...";
      break;
    }
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  out += "'";
  return out;
}

}  // namespace lg::fuzz
