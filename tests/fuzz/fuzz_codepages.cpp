// Fuzzes the code-page conversions with arbitrary bytes read as UTF-8, GBK, Big5 and UTF-16.
// Checks: what the GBK encoder produces decodes and encodes back to itself; ASCII passes every
// conversion unchanged; UTF-16 buffers have whole units and the NUL unit the routine promises;
// the traditional-to-simplified mapping never makes a text longer; a code page the platform
// cannot write leaves the prepared text of spaces.
//
// Input: one control byte (the code page for Utf16ToMultiByte), then the bytes, NUL included.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "text/buffers.h"
#include "text/codepages.h"
#include "text/primitives.h"

namespace lg::fuzz {
namespace {

bool IsAscii(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c >= 0x80) return false;
  }
  return true;
}

// A UTF-16 buffer of whole units whose only NUL unit is its last.
bool EndsInItsOnlyNulUnit(const ByteBuffer& wide) {
  const std::string& b = wide.bytes();
  if (b.size() < 2 || b.size() % 2 != 0) return false;
  for (std::size_t i = 0; i + 2 < b.size(); i += 2) {
    if (b[i] == 0 && b[i + 1] == 0) return false;
  }
  return b[b.size() - 2] == 0 && b[b.size() - 1] == 0;
}

// GBK that the encoder wrote reads back as the same bytes.
void CheckGbkRoundTrip(const Text& gbk, const char* what) {
  const Text again = Utf16BytesToGbk(GbkToUtf16(gbk, true));
  FUZZ_CHECK(again == gbk, "%s gave %s, which reads back as %s", what, Show(gbk.view()).c_str(),
             Show(again.view()).c_str());
  const Text edge = UnicodeToGbk(GbkToUnicode(gbk));
  FUZZ_CHECK(edge == gbk, "%s gave %s, which the window's edge turns into %s", what,
             Show(gbk.view()).c_str(), Show(edge.view()).c_str());
}

}  // namespace
}  // namespace lg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lg;
  using namespace lg::fuzz;
  InputReader input(data, size);
  const std::uint8_t control = input.Byte();
  const ByteBuffer bytes(input.Rest());
  const Text text(bytes.view());  // up to the first NUL
  const bool ascii = IsAscii(text.view());

  // UTF-8 pages to GBK, as every scraped page goes.
  const ByteBuffer wide = Utf8BytesToUtf16(bytes);
  FUZZ_CHECK(BytesLength(wide) % 2 == 0, "Utf8BytesToUtf16 gave half a unit");
  const Text page = Utf8BytesToGbk(bytes);
  FUZZ_CHECK(page == Utf16BytesToGbk(wide), "Utf8BytesToGbk is not its two steps");
  if (IsAscii(bytes.view())) {
    FUZZ_CHECK(page == text, "Utf8BytesToGbk changed ASCII %s into %s", Show(bytes.view()).c_str(),
               Show(page.view()).c_str());
  }
  CheckGbkRoundTrip(page, "Utf8BytesToGbk");

  const Text decoded = Utf8ToGbk(text);
  if (ascii) FUZZ_CHECK(decoded == text, "Utf8ToGbk changed ASCII");
  CheckGbkRoundTrip(decoded, "Utf8ToGbk");
  const ByteBuffer terminated = MultiByteToUtf16(text);
  FUZZ_CHECK(EndsInItsOnlyNulUnit(terminated), "MultiByteToUtf16(%s) = %s",
             Show(text.view()).c_str(), Show(terminated.view()).c_str());

  // GBK to UTF-16, for the encoder CLSIDs and the window.
  const ByteBuffer units = GbkToUtf16(text);
  if (text.empty()) {
    FUZZ_CHECK(units.empty() && GbkToUtf16(text, true).empty(), "GbkToUtf16 of the empty text");
  } else {
    FUZZ_CHECK(EndsInItsOnlyNulUnit(units), "GbkToUtf16(%s) = %s", Show(text.view()).c_str(),
               Show(units.view()).c_str());
    const ByteBuffer bare = GbkToUtf16(text, true);
    FUZZ_CHECK(bare == BytesLeft(units, BytesLength(units) - 2), "dropTerminator");
    const std::u16string unicode = GbkToUnicode(text);
    FUZZ_CHECK(bare.view() == std::string_view(reinterpret_cast<const char*>(unicode.data()),
                                               unicode.size() * 2),
               "GbkToUnicode and GbkToUtf16 differ on %s", Show(text.view()).c_str());
  }

  // Big5 and the simplified mapping.
  const Text big5 = Big5ToGbk(text);
  const Text simplified = Big5ToSimplifiedGbk(text);
  const Text mapped = TraditionalToSimplified(text);
  FUZZ_CHECK(TextLength(mapped) <= TextLength(text), "TraditionalToSimplified made %s longer",
             Show(text.view()).c_str());
  FUZZ_CHECK(TextLength(simplified) <= TextLength(big5), "Big5ToSimplifiedGbk made it longer");
  if (ascii) {
    FUZZ_CHECK(big5 == text && simplified == text && mapped == text,
               "a Big5 or simplified conversion changed ASCII %s", Show(text.view()).c_str());
  }
  CheckGbkRoundTrip(big5, "Big5ToGbk");

  // Arbitrary UTF-16 units, lone surrogates included, to a code page.
  const int codePages[] = {0, 936, 950, 65001, 1252};
  const int codePage = codePages[control % 5];
  const Text written = Utf16ToMultiByte(bytes, codePage);
  if (codePage == 1252) {
    FUZZ_CHECK(written.view().find_first_not_of(' ') == std::string_view::npos,
               "a code page without a converter wrote %s", Show(written.view()).c_str());
  }
  if (codePage == 0 || codePage == 936) CheckGbkRoundTrip(written, "Utf16ToMultiByte");
  const Text fromUnits = Utf16BytesToGbk(bytes);
  CheckGbkRoundTrip(fromUnits, "Utf16BytesToGbk");

  FUZZ_CHECK(
      RepeatZeroByte(control) == BlankBytes(control) && RepeatSpace(control) == BlankText(control),
      "RepeatZeroByte or RepeatSpace");
  return 0;
}
