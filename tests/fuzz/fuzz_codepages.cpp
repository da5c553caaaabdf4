// Fuzzes the code-page conversions with arbitrary bytes read as UTF-8, GBK, Big5 and UTF-16.
// Checks: what the GBK encoder produces decodes and encodes back to itself; ASCII passes every
// conversion unchanged; UTF-16 buffers have whole units and the NUL unit the routine promises;
// the traditional-to-simplified mapping never makes a text longer; a code page the platform
// cannot write leaves the prepared text of spaces; UTF-8 to UTF-16 and UTF-16 to GBK (without
// composition) give what one plain ICU conversion gives.
//
// Input: one control byte (the code page for Utf16ToMultiByte), then the bytes, NUL included.
#include <unicode/ucnv.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"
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

// One plain ICU conversion of the whole input, from one converter to another.
std::string IcuConvert(const char* to, const char* from, std::string_view input) {
  std::string out(4 * input.size() + 8, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_convert(to, from, out.data(), static_cast<int32_t>(out.size()),
                                      input.data(), static_cast<int32_t>(input.size()), &status);
  FUZZ_CHECK(U_SUCCESS(status), "ICU itself failed");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// UTF-16 units (little-endian bytes, whole units only) to GBK through the platform call, as the
// routines call it: a size query, then a filling call.
std::string UnitsToGbk(std::string_view units) {
  const auto* input = reinterpret_cast<const char16_t*>(units.data());
  const int count = static_cast<int>(units.size() / 2);
  const int m = WideCharToMultiByte(CP_GBK, 0, input, count, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(m), '\0');
  if (m > 0) WideCharToMultiByte(CP_GBK, 0, input, count, out.data(), m, nullptr, nullptr);
  return out;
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
  // Against plain ICU: UTF-8 to UTF-16, then (no composition asked) UTF-16 to GBK, the units
  // being either the decoded ones or the input's own bytes, lone surrogates and all.
  const std::string icuUnits = IcuConvert("UTF-16LE", "UTF-8", bytes.view());
  FUZZ_CHECK(wide.bytes() == icuUnits, "Utf8BytesToUtf16(%s) = %s, ICU gives %s",
             Show(bytes.view()).c_str(), Show(wide.view()).c_str(), Show(icuUnits).c_str());
  const std::string_view rawUnits = bytes.view().substr(0, bytes.view().size() / 2 * 2);
  for (const std::string_view units : {std::string_view(icuUnits), rawUnits}) {
    const std::string gbk = UnitsToGbk(units);
    const std::string icuGbk = IcuConvert("windows-936-2000", "UTF-16LE", units);
    FUZZ_CHECK(gbk == icuGbk, "units %s gave GBK %s, ICU gives %s", Show(units).c_str(),
               Show(gbk).c_str(), Show(icuGbk).c_str());
  }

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
