// The character-aware search behind FindText and FindTextReverse, over plain byte views, so that
// the marker routines can search inside a text without copying pieces of it first.
#pragma once

#include <optional>
#include <string_view>

namespace lg::detail {

// Same results as FindText / FindTextReverse on a text holding these bytes.
int FindInBytes(std::string_view text, std::string_view subtext, std::optional<int> startPosition,
                bool ignoreCase);
int FindReverseInBytes(std::string_view text, std::string_view subtext,
                       std::optional<int> startPosition, bool ignoreCase);

}  // namespace lg::detail
