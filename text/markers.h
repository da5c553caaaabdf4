// Cutting a value out of a larger text by the literal markers around it.
#pragma once

#include <optional>

#include "text/types.h"

namespace lg {

// The bytes between the first leftMarker at or after startPosition and the first rightMarker
// after it. "#引号" in a marker stands for a double quote. With matchCase false (the default)
// ASCII letters match regardless of case.
Text TextBetween(const Text& source, const Text& leftMarker, const Text& rightMarker,
                 std::optional<int> startPosition = std::nullopt, bool matchCase = false);
// The bytes from the start of source up to the first marker at or after startPosition.
Text TextBefore(const Text& source, const Text& marker,
                std::optional<int> startPosition = std::nullopt, bool ignoreCase = false);
// The bytes after the last marker in source.
Text TextAfterLast(const Text& source, const Text& marker, bool ignoreCase = false);

}  // namespace lg
