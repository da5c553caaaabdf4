// Fuzzes the text primitives against the slow models of reference_text.h: FindText,
// FindTextReverse, ReplaceSubtext, TrimBoth, RemoveSpaces and TextToNumber, plus the properties
// the cutting and comparing routines must keep.
//
// Input: four control bytes (switches; start position; count; reverse start), then the text, the
// subtext and the replacement, each ended by a NUL byte.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/reference_text.h"
#include "text/primitives.h"

namespace lg::fuzz {
namespace {

std::optional<int> Given(bool given, std::uint8_t value) {
  if (!given) return std::nullopt;
  return static_cast<int>(static_cast<std::int8_t>(value));  // -128..127: before, in and past
}

// What TextToNumber must give: the C library's decimal conversion of the plain form, without its
// hexadecimal, infinity and NaN forms (those read as the "0" in front, or as no number at all).
double ExpectedNumber(std::string_view text) {
  std::string plain = ref::PlainNumberForms(text);
  std::size_t i = 0;
  while (i < plain.size() && (plain[i] == ' ' || (plain[i] >= '\t' && plain[i] <= '\r'))) ++i;
  if (i < plain.size() && (plain[i] == '+' || plain[i] == '-')) ++i;
  if (i < plain.size() && std::strchr("iInN", plain[i]) != nullptr) return 0.0;
  if (i + 1 < plain.size() && plain[i] == '0' && (plain[i + 1] == 'x' || plain[i + 1] == 'X')) {
    plain.resize(i + 1);
  }
  return std::strtod(plain.c_str(), nullptr);
}

bool SameNumber(double a, double b) {
  return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

void CheckSearches(const Text& text, const Text& sub, std::optional<int> start,
                   std::optional<int> reverseStart, bool ignoreCase) {
  const int length = TextLength(text);
  const int found = FindText(text, sub, start, ignoreCase);
  const int expected = ref::Find(text.view(), sub.view(), start, ignoreCase);
  FUZZ_CHECK(found == expected, "FindText(%s, %s, %d, %d) = %d, expected %d",
             Show(text.view()).c_str(), Show(sub.view()).c_str(), start.value_or(1000), ignoreCase,
             found, expected);
  FUZZ_CHECK(found == -1 || (found >= 1 && found + TextLength(sub) - 1 <= length),
             "FindText position %d outside the text", found);

  const int last = FindTextReverse(text, sub, reverseStart, ignoreCase);
  const int expectedLast = ref::FindReverse(text.view(), sub.view(), reverseStart, ignoreCase);
  FUZZ_CHECK(last == expectedLast, "FindTextReverse(%s, %s, %d, %d) = %d, expected %d",
             Show(text.view()).c_str(), Show(sub.view()).c_str(), reverseStart.value_or(1000),
             ignoreCase, last, expectedLast);
  FUZZ_CHECK(last == -1 || (last >= 1 && last + TextLength(sub) - 1 <= length),
             "FindTextReverse position %d outside the text", last);
}

}  // namespace
}  // namespace lg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lg;
  using namespace lg::fuzz;
  InputReader input(data, size);
  const std::uint8_t switches = input.Byte();
  const std::uint8_t startByte = input.Byte();
  const std::uint8_t countByte = input.Byte();
  const std::uint8_t reverseByte = input.Byte();
  const Text text(input.Field());
  const Text sub(input.Field());
  const Text replacement(input.Field());

  const bool ignoreCase = switches & 1;
  const std::optional<int> start = Given(switches & 2, startByte);
  const std::optional<int> count = Given(switches & 4, countByte);
  const bool matchCase = switches & 8;
  const std::optional<int> reverseStart = Given(switches & 16, reverseByte);

  // Searching: with the input's switches, and as the program calls it (from the start, either
  // case).
  CheckSearches(text, sub, start, reverseStart, ignoreCase);
  CheckSearches(text, sub, std::nullopt, std::nullopt, !ignoreCase);

  // Replacing.
  const Text replaced = ReplaceSubtext(text, sub, replacement, start, count, matchCase);
  const std::string expectedReplaced =
      ref::Replace(text.view(), sub.view(), replacement.view(), start, count, matchCase);
  FUZZ_CHECK(replaced.bytes() == expectedReplaced, "ReplaceSubtext(%s, %s, %s) = %s, expected %s",
             Show(text.view()).c_str(), Show(sub.view()).c_str(), Show(replacement.view()).c_str(),
             Show(replaced.view()).c_str(), Show(expectedReplaced).c_str());
  const Text removedOnce = ReplaceSubtext(text, sub, Text(), std::nullopt, 1, true);
  FUZZ_CHECK(
      removedOnce.bytes() == ref::Replace(text.view(), sub.view(), "", std::nullopt, 1, true),
      "ReplaceSubtext once of %s in %s", Show(sub.view()).c_str(), Show(text.view()).c_str());

  // Spaces.
  const Text trimmed = TrimBoth(text);
  FUZZ_CHECK(trimmed.bytes() == ref::Trim(text.view()), "TrimBoth(%s) = %s",
             Show(text.view()).c_str(), Show(trimmed.view()).c_str());
  FUZZ_CHECK(trimmed.view().size() <= text.view().size() &&
                 text.view().find(trimmed.view()) != std::string_view::npos,
             "TrimBoth result is not a piece of its text");
  const Text unspaced = RemoveSpaces(text);
  FUZZ_CHECK(unspaced.bytes() == ref::RemoveSpaces(text.view()), "RemoveSpaces(%s) = %s",
             Show(text.view()).c_str(), Show(unspaced.view()).c_str());
  // Whole characters are kept or dropped, so nothing is left to remove the second time.
  FUZZ_CHECK(RemoveSpaces(unspaced) == unspaced, "RemoveSpaces(%s) leaves spaces: %s",
             Show(text.view()).c_str(), Show(unspaced.view()).c_str());

  // Numbers.
  const double number = TextToNumber(text);
  const double expectedNumber = ExpectedNumber(text.view());
  FUZZ_CHECK(SameNumber(number, expectedNumber), "TextToNumber(%s) = %.17g, expected %.17g",
             Show(text.view()).c_str(), number, expectedNumber);
  const int value = static_cast<int>(static_cast<std::uint32_t>(startByte) << 24 |
                                     static_cast<std::uint32_t>(countByte) << 16 |
                                     static_cast<std::uint32_t>(reverseByte) << 8 | switches);
  FUZZ_CHECK(TextToNumber(NumberToText(value)) == value, "NumberToText(%d) does not read back",
             value);

  // Cutting: the two sides of any cut make the whole text again.
  const int length = TextLength(text);
  const int cut = start.value_or(0);
  FUZZ_CHECK(ConcatText(TextLeft(text, cut), TextRight(text, length - cut)) == text || cut < 0 ||
                 cut > length,
             "TextLeft and TextRight at %d do not make %s", cut, Show(text.view()).c_str());
  FUZZ_CHECK(TextMid(text, 1, length) == text, "TextMid of the whole text");

  // Comparing: reflexive and antisymmetric; ToLower keeps the length.
  FUZZ_CHECK(CompareText(text, text, false) == 0 && CompareText(text, text, true) == 0,
             "CompareText of a text with itself");
  for (bool exact : {false, true}) {
    const int ab = CompareText(text, sub, exact);
    const int ba = CompareText(sub, text, exact);
    FUZZ_CHECK((ab > 0) == (ba < 0) && (ab == 0) == (ba == 0), "CompareText is not antisymmetric");
  }
  FUZZ_CHECK(TextLength(ToLower(text)) == length, "ToLower changed the length");
  return 0;
}
