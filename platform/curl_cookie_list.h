// Finding cookies in curl's cookie list (one Netscape-format line per cookie: domain,
// subdomains, path, secure, expiry, name, value, separated by tabs). Which cookies are kept, and
// under which host and path, is curl's decision alone; this only finds what it decided.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lg::curlnet {

// The value in a cookie's data as a Set-Cookie line gives it ("value; attributes..."): the text
// before the first ";", without blanks at either end.
std::string_view CookieValue(std::string_view data);

// The first line of the list that holds a cookie of that name and value.
std::optional<std::string> FindCookieLine(const std::vector<std::string>& lines,
                                          std::string_view name, std::string_view value);

}  // namespace lg::curlnet
