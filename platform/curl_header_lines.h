// Header lines as the libcurl WinINet handles them: names compared in any case, values trimmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lg::curlnet {

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
// Without blanks (space, tab) at either end.
std::string_view TrimBlanks(std::string_view text);
// The name of a header line: the text before its ":", trimmed; empty when it has none.
std::string_view HeaderName(std::string_view line);
bool HasHeader(const std::vector<std::string>& lines, std::string_view name);
// The value of the first line of a header block (status line first, lines ending in CR LF)
// that carries the named header.
std::optional<std::string> BlockHeader(const std::string& block, std::string_view name);

}  // namespace lg::curlnet
