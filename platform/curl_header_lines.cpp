// Header-line helpers of the libcurl WinINet.
#include "platform/curl_header_lines.h"

#include <algorithm>
#include <cctype>

namespace lg::curlnet {

// Sizes are compared first, so std::equal never reads past b; each byte goes through unsigned char
// because tolower is undefined for negative values other than EOF.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimBlanks(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  // Empty or all-blank text gives an empty view.
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::string_view HeaderName(std::string_view line) {
  size_t colon = line.find(':');
  // A line without a colon gets an empty name, so it never matches a non-empty name in HasHeader
  // or BlockHeader.
  return colon == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(0, colon));
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return EqualsIgnoringCase(HeaderName(line), name);
  });
}

std::optional<std::string> BlockHeader(const std::string& block, std::string_view name) {
  size_t start = block.find("\r\n");  // skip the status line
  while (start != std::string::npos) {
    // start held the CR LF ending the previous line; two steps on is the next line's first byte.
    start += 2;
    size_t end = block.find("\r\n", start);
    std::string_view line(block.data() + start,
                          (end == std::string::npos ? block.size() : end) - start);
    if (EqualsIgnoringCase(HeaderName(line), name)) {
      // "Location:  /a " gives "/a".
      return std::string(TrimBlanks(line.substr(line.find(':') + 1)));
    }
    start = end;
  }
  return std::nullopt;
}

}  // namespace lg::curlnet
