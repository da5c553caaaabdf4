// Finding cookies in curl's Netscape-format cookie list.
#include "platform/curl_cookie_list.h"

#include "platform/curl_header_lines.h"

namespace lg::curlnet {

std::string_view CookieValue(std::string_view data) {
  return TrimBlanks(data.substr(0, data.find(';')));
}

std::optional<std::string> FindCookieLine(const std::vector<std::string>& lines,
                                          std::string_view name, std::string_view value) {
  for (const std::string& line : lines) {
    // Name and value are the last two of the seven fields; a value may be empty.
    size_t valueTab = line.rfind('\t');
    if (valueTab == std::string::npos || valueTab == 0) continue;
    size_t nameTab = line.rfind('\t', valueTab - 1);
    if (nameTab == std::string::npos) continue;
    std::string_view text(line);
    if (text.substr(nameTab + 1, valueTab - nameTab - 1) == name &&
        text.substr(valueTab + 1) == value) {
      return line;
    }
  }
  return std::nullopt;
}

}  // namespace lg::curlnet
