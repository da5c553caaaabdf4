// The terminal's edge: the program's texts are GBK, the terminal and the command line speak UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "text/types.h"

namespace lg {

std::string ToUtf8(const Text& text);
// Bytes that are not UTF-8 become "?" (the code pages' rule for what cannot be converted).
Text FromUtf8(std::string_view utf8);

// The text on one line and safe to print: every control character (tab, line break, escape, the
// C1 controls) becomes a space.
std::string OneLine(std::string_view utf8);

// Columns the UTF-8 text takes in a terminal: East Asian wide and full-width characters take
// two, combining marks none, everything else one.
int DisplayWidth(std::string_view utf8);
// The longest start of the UTF-8 text that takes at most columns, cut between characters.
std::string FitWidth(std::string_view utf8, int columns);

}  // namespace lg
