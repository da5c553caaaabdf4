// Conversions between UTF-8, GBK, Big5 and UTF-16 through the code-page calls: each takes its
// size with a first call of output capacity 0, prepares a buffer of that size and fills it with a
// second call whose result it does not look at.
#include "text/codepages.h"

#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "text/buffers.h"
#include "text/primitives.h"

namespace lg {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a UTF-16 buffer holds little-endian units, as the host does");

// A UTF-16 buffer's bytes as the units the code-page calls read and write; the calls move units
// in and out as bytes, so the buffer's own type and alignment do not matter.
char16_t* Units(ByteBuffer& buffer) {
  return reinterpret_cast<char16_t*>(buffer.bytes().data());
}
const char16_t* Units(const ByteBuffer& buffer) {
  return reinterpret_cast<const char16_t*>(buffer.bytes().data());
}

// Whether the first count units of the buffer hold a NUL unit.
bool HoldsNulUnit(const ByteBuffer& buffer, int count) {
  const std::uint8_t* bytes = buffer.data();
  for (int i = 0; i < count; ++i) {
    if (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0) return true;
  }
  return false;
}

unsigned CodePageOr(std::optional<int> codePage, unsigned omitted) {
  return codePage ? static_cast<unsigned>(*codePage) : omitted;
}

// The default character handed to the platform for characters without a GBK form: the empty
// text.
constexpr char kEmptyDefaultChar[] = "";

// Whether a count of units (or bytes) can be doubled into a buffer size without overflowing int.
// Larger counts (a gigabyte of text and more) are refused with the empty result.
bool DoublesSafely(int count) {
  return count <= INT_MAX / 2;
}

// Runs a conversion, giving its empty result when memory runs out: a conversion never ends the
// program, whatever thread it runs on.
template <typename Convert>
auto EmptyWhenOutOfMemory(Convert convert) -> decltype(convert()) {
  try {
    return convert();
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

Text Utf8BytesToGbk(const ByteBuffer& bytes) {
  return EmptyWhenOutOfMemory([&] { return Utf16BytesToGbk(Utf8BytesToUtf16(bytes)); });
}

ByteBuffer Utf8BytesToUtf16(const ByteBuffer& bytes) {
  return EmptyWhenOutOfMemory([&] {
    const int length = BytesLength(bytes);
    const char* input = bytes.bytes().data();
    const int n = MultiByteToWideChar(CP_UTF8, 0, input, length, nullptr, 0);
    if (!DoublesSafely(n)) return ByteBuffer();
    ByteBuffer buffer = BlankBytes(2 * n);
    MultiByteToWideChar(CP_UTF8, 0, input, length, Units(buffer), n);
    return buffer;
  });
}

Text Utf16BytesToGbk(const ByteBuffer& wide) {
  return EmptyWhenOutOfMemory([&] {
    const int u = BytesLength(wide) / 2;  // an odd last byte is no unit
    const int m = WideCharToMultiByte(CP_GBK, WC_COMPOSITECHECK, Units(wide), u, nullptr, 0,
                                      nullptr, nullptr);
    ByteBuffer buffer = BlankBytes(m);
    WideCharToMultiByte(CP_GBK, WC_COMPOSITECHECK, Units(wide), u, buffer.bytes().data(), m,
                        nullptr, nullptr);
    // The page's bytes become the text without a copy (Utf8BytesToGbk 1 MiB page line).
    return BufferTextAt(std::move(buffer));
  });
}

Text Utf8ToGbk(const Text& text) {
  return EmptyWhenOutOfMemory([&] { return Utf16ToMultiByte(MultiByteToUtf16(text), CP_GBK); });
}

ByteBuffer MultiByteToUtf16(const Text& text, std::optional<int> codePage) {
  return EmptyWhenOutOfMemory([&] {
    const unsigned cp = CodePageOr(codePage, CP_UTF8);
    const int n = MultiByteToWideChar(cp, 0, text.c_str(), -1, nullptr, 0);
    if (!DoublesSafely(n)) return ByteBuffer();
    ByteBuffer buffer = BlankBytes(2 * n);
    MultiByteToWideChar(cp, 0, text.c_str(), -1, Units(buffer), n);
    return buffer;
  });
}

Text Utf16ToMultiByte(const ByteBuffer& wide, std::optional<int> codePage) {
  return EmptyWhenOutOfMemory([&] {
    const unsigned cp = CodePageOr(codePage, CP_ACP);
    // A buffer without a NUL unit ends where its units end, as if one followed: the conversion
    // never reads past it.
    const int units = BytesLength(wide) / 2;
    const ByteBuffer terminated =
        HoldsNulUnit(wide, units) ? wide : ConcatBytes(BytesLeft(wide, 2 * units), BlankBytes(2));
    // Sized in the system's code page, doubled; only the conversion uses the requested one.
    const int k =
        WideCharToMultiByte(CP_ACP, 0, Units(terminated), -1, nullptr, 0, nullptr, nullptr);
    if (!DoublesSafely(k)) return Text();
    std::string text = BlankText(2 * k).bytes();
    WideCharToMultiByte(cp, 0, Units(terminated), -1, text.data(), 2 * k, nullptr, nullptr);
    return Text(std::move(text));
  });
}

Text Big5ToSimplifiedGbk(const Text& text) {
  return EmptyWhenOutOfMemory([&] { return TraditionalToSimplified(Big5ToGbk(text)); });
}

Text Big5ToGbk(const Text& text) {
  return EmptyWhenOutOfMemory([&] {
    const int n = MultiByteToWideChar(CP_BIG5, 0, text.c_str(), -1, nullptr, 0);
    if (!DoublesSafely(n)) return Text();
    ByteBuffer buffer = RepeatZeroByte(2 * n);
    // Both buffers come back empty when memory runs out; nothing is written into them then.
    if (BytesLength(buffer) != 2 * n) return Text();
    MultiByteToWideChar(CP_BIG5, 0, text.c_str(), -1, Units(buffer), n);

    const int u = BytesLength(buffer) / 2;
    const int m =
        WideCharToMultiByte(CP_GBK, 0, Units(buffer), u, nullptr, 0, kEmptyDefaultChar, nullptr);
    std::string gbk = RepeatSpace(m).bytes();
    if (static_cast<int>(gbk.size()) != m) return Text();
    WideCharToMultiByte(CP_GBK, 0, Units(buffer), u, gbk.data(), m, kEmptyDefaultChar, nullptr);
    return Text(std::move(gbk));
  });
}

Text TraditionalToSimplified(const Text& text) {
  return EmptyWhenOutOfMemory([&] {
    const int a = TextLength(text);
    std::string destination = BlankText(a).bytes();
    LCMapStringA(LOCALE_ZH_CN, LCMAP_SIMPLIFIED_CHINESE, text.c_str(), a, destination.data(), a);
    return Text(std::move(destination));
  });
}

ByteBuffer GbkToUtf16(const Text& text, bool dropTerminator) {
  return EmptyWhenOutOfMemory([&] {
    if (text.empty()) return ByteBuffer();
    const int n = MultiByteToWideChar(CP_GBK, 0, text.c_str(), -1, nullptr, 0);
    if (!DoublesSafely(n)) return ByteBuffer();
    ByteBuffer buffer = BlankBytes(2 * n);
    MultiByteToWideChar(CP_GBK, 0, text.c_str(), -1, Units(buffer), n);
    if (dropTerminator) buffer = BytesLeft(buffer, BytesLength(buffer) - 2);
    return buffer;
  });
}

// Appending one zero byte (one space) count times gives these values; they are built at once.
ByteBuffer RepeatZeroByte(int count) {
  return EmptyWhenOutOfMemory([&] { return BlankBytes(count); });
}

Text RepeatSpace(int count) {
  return EmptyWhenOutOfMemory([&] { return BlankText(count); });
}

std::u16string GbkToUnicode(const Text& text) {
  return EmptyWhenOutOfMemory([&] {
    if (text.empty()) return std::u16string();
    const int n = MultiByteToWideChar(CP_GBK, 0, text.c_str(), text.size(), nullptr, 0);
    std::u16string units(n > 0 ? n : 0, u'\0');
    MultiByteToWideChar(CP_GBK, 0, text.c_str(), text.size(), units.data(), n);
    return units;
  });
}

Text UnicodeToGbk(std::u16string_view text) {
  return EmptyWhenOutOfMemory([&] {
    if (text.empty()) return Text();
    const int length = static_cast<int>(text.size());
    const int m = WideCharToMultiByte(CP_GBK, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(m > 0 ? m : 0, '\0');
    WideCharToMultiByte(CP_GBK, 0, text.data(), length, bytes.data(), m, nullptr, nullptr);
    return Text(std::move(bytes));  // up to a NUL the text held, if any
  });
}

}  // namespace lg
