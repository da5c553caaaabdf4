// Conversions between UTF-8, GBK (936), Big5 (950) and UTF-16LE, and traditional to simplified
// Chinese. A UTF-16 buffer is a ByteBuffer of little-endian 16-bit units.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/types.h"

namespace lg {

Text Utf8BytesToGbk(const ByteBuffer& bytes);
ByteBuffer Utf8BytesToUtf16(const ByteBuffer& bytes);
Text Utf16BytesToGbk(const ByteBuffer& wide);
Text Utf8ToGbk(const Text& text);
ByteBuffer MultiByteToUtf16(const Text& text, std::optional<int> codePage = std::nullopt);
Text Utf16ToMultiByte(const ByteBuffer& wide, std::optional<int> codePage = std::nullopt);
Text Big5ToSimplifiedGbk(const Text& text);
Text Big5ToGbk(const Text& text);
Text TraditionalToSimplified(const Text& text);
ByteBuffer GbkToUtf16(const Text& text, bool dropTerminator = false);
ByteBuffer RepeatZeroByte(int count);
Text RepeatSpace(int count);

// For the window's edge: GBK to UTF-16 (for QString::fromUtf16) and back.
std::u16string GbkToUnicode(const Text& text);
Text UnicodeToGbk(std::u16string_view text);

}  // namespace lg
