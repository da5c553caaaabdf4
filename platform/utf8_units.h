// How many UTF-16 units UTF-8 input gives, counted without converting it, and where a long UTF-8
// input may be cut so that its pieces convert to what the whole does. Used by the code-page calls
// (platform/codepage.cpp) to answer a size query at a fraction of a conversion's cost, and to
// convert through a small buffer (Utf8BytesToGbk 1 MiB page line).
#pragma once

#include <cstddef>
#include <optional>

namespace lg {

// The number of UTF-16 units of input when all of it is well-formed UTF-8: one per character,
// two for a character beyond U+FFFF. Nothing when any of it is not well-formed, or when this
// processor lacks the vector instructions the count is written with; the caller then asks ICU.
std::optional<std::size_t> WellFormedUtf8Units(const char* input, std::size_t length);

// A place at want or at most three bytes before it (want >= 3, and input[want] readable) where a
// character, or a part that is not well-formed, starts: the bytes before it and the bytes from it
// on convert, each on their own, to what all of them do together, well-formed or not.
std::size_t Utf8Cut(const char* input, std::size_t want);

}  // namespace lg
