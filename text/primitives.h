// The text operations the rest of the program is written in: cutting, searching, replacing,
// trimming, case folding, comparing, and numbers and booleans as text.
//
// Positions are 1-based byte positions; a search that finds nothing gives -1. Operations that work
// "by characters" step over two-byte GBK characters (a lead byte, 0x81 to 0xFE, takes the next byte
// with it; 0x80, the euro sign, and 0xFF are characters of one byte).
// Only 0x20 and the full-width space 0xA1 0xA1 count as spaces; only ASCII letters have a case.
// Every operation returns a new value and keeps no state.
#pragma once

#include <optional>

#include "text/types.h"

namespace lg {

int TextLength(const Text& text);
Text TextLeft(const Text& text, int count);
Text TextRight(const Text& text, int count);
Text TextMid(const Text& text, int startPosition, int count);

int FindText(const Text& text, const Text& subtext, std::optional<int> startPosition = std::nullopt,
             bool ignoreCase = false);
int FindTextReverse(const Text& text, const Text& subtext,
                    std::optional<int> startPosition = std::nullopt, bool ignoreCase = false);

// An omitted or negative count replaces every occurrence.
Text ReplaceSubtext(const Text& text, const Text& subtext, const Text& replacement = Text(),
                    std::optional<int> startPosition = std::nullopt,
                    std::optional<int> count = std::nullopt, bool matchCase = true);
Text ReplaceRange(const Text& text, int startPosition, int length,
                  const std::optional<Text>& replacement = std::nullopt);

Text TrimBoth(const Text& text);
Text RemoveSpaces(const Text& text);
Text ToLower(const Text& text);
int CompareText(const Text& first, const Text& second, bool matchCase);

double TextToNumber(const Text& text);
Text NumberToText(int value);
Text BoolToText(bool value);  // "真" or "假"
Text BlankText(int count);
int CharCodeAt(const Text& text, std::optional<int> position = std::nullopt);
Text CharFromCode(int code);

Text ConcatText(std::initializer_list<Text> texts);
template <typename... Rest>
Text ConcatText(const Text& first, const Text& second, const Rest&... rest) {
  return ConcatText({first, second, rest...});
}

}  // namespace lg
