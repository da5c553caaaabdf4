// Conversions between UTF-8, GBK, Big5 and UTF-16 through the code-page calls: each takes its
// size with a first call of output capacity 0, prepares a buffer of that size and fills it with a
// second call whose result it does not look at.
#include "text/codepages.h"

#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "text/buffers.h"
#include "text/primitives.h"

namespace lg {
namespace {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// A UTF-16 buffer's first count units, little-endian.
std::u16string UnitsOf(const ByteBuffer& wide, int count) {
  std::u16string units(count > 0 ? count : 0, u'\0');
  const std::uint8_t* bytes = wide.data();
  if (kLittleEndian) {
    std::memcpy(units.data(), bytes, 2 * units.size());
    return units;
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return units;
}

// The UTF-16 buffer of the units, little-endian.
ByteBuffer BytesOf(const std::u16string& units) {
  if (kLittleEndian) {
    return ByteBuffer(std::string(reinterpret_cast<const char*>(units.data()), 2 * units.size()));
  }
  std::string bytes(2 * units.size(), '\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return ByteBuffer(std::move(bytes));
}

// The units a filling call writes into: n zero units, the UTF-16 form of BlankBytes(2n).
std::u16string BlankUnits(int n) {
  return std::u16string(n > 0 ? n : 0, u'\0');
}

unsigned CodePageOr(std::optional<int> codePage, unsigned omitted) {
  return codePage ? static_cast<unsigned>(*codePage) : omitted;
}

// The default character handed to the platform for characters without a GBK form: the empty
// text.
constexpr char kEmptyDefaultChar[] = "";

}  // namespace

Text Utf8BytesToGbk(const ByteBuffer& bytes) {
  return Utf16BytesToGbk(Utf8BytesToUtf16(bytes));
}

ByteBuffer Utf8BytesToUtf16(const ByteBuffer& bytes) {
  const int length = BytesLength(bytes);
  const char* input = bytes.bytes().data();
  const int n = MultiByteToWideChar(CP_UTF8, 0, input, length, nullptr, 0);
  std::u16string units = BlankUnits(n);
  MultiByteToWideChar(CP_UTF8, 0, input, length, units.data(), n);
  return BytesOf(units);
}

Text Utf16BytesToGbk(const ByteBuffer& wide) {
  const int u = BytesLength(wide) / 2;  // an odd last byte is no unit
  const std::u16string units = UnitsOf(wide, u);
  const int m =
      WideCharToMultiByte(CP_GBK, WC_COMPOSITECHECK, units.data(), u, nullptr, 0, nullptr, nullptr);
  ByteBuffer buffer = BlankBytes(m);
  WideCharToMultiByte(CP_GBK, WC_COMPOSITECHECK, units.data(), u, buffer.bytes().data(), m, nullptr,
                      nullptr);
  return BufferTextAt(buffer);
}

Text Utf8ToGbk(const Text& text) {
  return Utf16ToMultiByte(MultiByteToUtf16(text), CP_GBK);
}

ByteBuffer MultiByteToUtf16(const Text& text, std::optional<int> codePage) {
  const unsigned cp = CodePageOr(codePage, CP_UTF8);
  const int n = MultiByteToWideChar(cp, 0, text.c_str(), -1, nullptr, 0);
  std::u16string units = BlankUnits(n);
  MultiByteToWideChar(cp, 0, text.c_str(), -1, units.data(), n);
  return BytesOf(units);
}

Text Utf16ToMultiByte(const ByteBuffer& wide, std::optional<int> codePage) {
  const unsigned cp = CodePageOr(codePage, CP_ACP);
  std::u16string units = UnitsOf(wide, BytesLength(wide) / 2);
  // A buffer without a NUL unit ends where its bytes end, as if the unit followed: the
  // conversion never reads past it.
  if (units.find(u'\0') == std::u16string::npos) units.push_back(u'\0');
  // Sized in the system's code page, doubled; only the conversion uses the requested one.
  const int k = WideCharToMultiByte(CP_ACP, 0, units.data(), -1, nullptr, 0, nullptr, nullptr);
  std::string text = BlankText(2 * k).bytes();
  WideCharToMultiByte(cp, 0, units.data(), -1, text.data(), 2 * k, nullptr, nullptr);
  return Text(std::move(text));
}

Text Big5ToSimplifiedGbk(const Text& text) {
  return TraditionalToSimplified(Big5ToGbk(text));
}

Text Big5ToGbk(const Text& text) {
  const int n = MultiByteToWideChar(CP_BIG5, 0, text.c_str(), -1, nullptr, 0);
  std::u16string converted = BlankUnits(n);  // RepeatZeroByte(2n) as units
  MultiByteToWideChar(CP_BIG5, 0, text.c_str(), -1, converted.data(), n);
  const ByteBuffer buffer = BytesOf(converted);

  const int u = BytesLength(buffer) / 2;
  const std::u16string units = UnitsOf(buffer, u);
  const int m =
      WideCharToMultiByte(CP_GBK, 0, units.data(), u, nullptr, 0, kEmptyDefaultChar, nullptr);
  std::string gbk = RepeatSpace(m).bytes();
  WideCharToMultiByte(CP_GBK, 0, units.data(), u, gbk.data(), m, kEmptyDefaultChar, nullptr);
  return Text(std::move(gbk));
}

Text TraditionalToSimplified(const Text& text) {
  const int a = TextLength(text);
  std::string destination = BlankText(a).bytes();
  LCMapStringA(LOCALE_ZH_CN, LCMAP_SIMPLIFIED_CHINESE, text.c_str(), a, destination.data(), a);
  return Text(std::move(destination));
}

ByteBuffer GbkToUtf16(const Text& text, bool dropTerminator) {
  if (text.empty()) return ByteBuffer();
  const int n = MultiByteToWideChar(CP_GBK, 0, text.c_str(), -1, nullptr, 0);
  std::u16string units = BlankUnits(n);
  MultiByteToWideChar(CP_GBK, 0, text.c_str(), -1, units.data(), n);
  ByteBuffer buffer = BytesOf(units);
  if (dropTerminator) buffer = BytesLeft(buffer, BytesLength(buffer) - 2);
  return buffer;
}

// Appending one zero byte (one space) count times gives these values; they are built at once.
ByteBuffer RepeatZeroByte(int count) {
  return BlankBytes(count);
}

Text RepeatSpace(int count) {
  return BlankText(count);
}

std::u16string GbkToUnicode(const Text& text) {
  if (text.empty()) return std::u16string();
  const int n = MultiByteToWideChar(CP_GBK, 0, text.c_str(), text.size(), nullptr, 0);
  std::u16string units(n > 0 ? n : 0, u'\0');
  MultiByteToWideChar(CP_GBK, 0, text.c_str(), text.size(), units.data(), n);
  return units;
}

Text UnicodeToGbk(std::u16string_view text) {
  if (text.empty()) return Text();
  const int length = static_cast<int>(text.size());
  const int m = WideCharToMultiByte(CP_GBK, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(m > 0 ? m : 0, '\0');
  WideCharToMultiByte(CP_GBK, 0, text.data(), length, bytes.data(), m, nullptr, nullptr);
  return Text(std::move(bytes));  // up to a NUL the text held, if any
}

}  // namespace lg
