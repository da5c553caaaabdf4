// Cutting values out of pages and header text by the literal markers around them.
#include "text/markers.h"

#include <string_view>

#include "text/primitives.h"
#include "text/search.h"

namespace lg {
namespace {

// "#引号": written inside a marker where a double quote is meant.
constexpr char kQuotePlaceholder[] = "#\xD2\xFD\xBA\xC5";
constexpr char kQuote[] = "\"";

Text ExpandQuotePlaceholder(const Text& marker) {
  const Text placeholder(kQuotePlaceholder);
  if (FindText(marker, placeholder) == -1) return marker;
  return ReplaceSubtext(marker, placeholder, Text(kQuote), std::nullopt, std::nullopt, true);
}

}  // namespace

Text TextBetween(const Text& source, const Text& leftMarker, const Text& rightMarker,
                 std::optional<int> startPosition, bool matchCase) {
  const Text left = ExpandQuotePlaceholder(leftMarker);
  const Text right = ExpandQuotePlaceholder(rightMarker);
  const int start = startPosition.value_or(0);
  const int c = detail::FindInBytes(source.view(), left.view(), start, !matchCase);
  if (c == -1) return Text();
  // The rest after the left marker, searched in place rather than copied.
  const std::string_view rest =
      source.view().substr(static_cast<std::size_t>(c - 1) + left.view().size());
  const int d = detail::FindInBytes(rest, right.view(), start, !matchCase);
  if (d == -1) return Text();
  return Text(rest.substr(0, static_cast<std::size_t>(d - 1)));
}

Text TextBefore(const Text& source, const Text& marker, std::optional<int> startPosition,
                bool ignoreCase) {
  int start = startPosition.value_or(1);
  if (start <= 0) start = 1;
  const int c = FindText(source, marker, start, ignoreCase);
  if (c == -1) return Text();
  return TextLeft(source, c - 1);
}

Text TextAfterLast(const Text& source, const Text& marker, bool ignoreCase) {
  const int b = FindTextReverse(source, marker, std::nullopt, ignoreCase);
  if (b == -1) return Text();
  return TextRight(source, TextLength(source) - TextLength(marker) - b + 1);
}

}  // namespace lg
