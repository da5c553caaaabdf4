// URL parsing for the transaction worker: host, object path, port and the secure test.
#include "http/url.h"

#include <string>
#include <string_view>

#include "text/primitives.h"

namespace lg {
namespace {

const Text kHttpScheme("http://");
const Text kHttpsScheme("https://");

struct UrlParts {
  Text host;
  Text portText;  // the bytes after the port's ":", possibly empty
  Text rest;      // from the authority's end to the end of the URL
};

bool StartsWithIgnoringCase(const Text& text, const Text& prefix) {
  return CompareText(TextLeft(text, TextLength(prefix)), prefix, false) == 0;
}

// The first position of any of the given one-byte texts, or -1.
int FindFirstOf(const Text& text, std::initializer_list<Text> markers) {
  // Positions are 1-based, as FindText gives them, and the smallest found one wins: in "h?a/b" the
  // "?" at 2 beats the "/" at 4.
  int first = -1;
  for (const Text& marker : markers) {
    int position = FindText(text, marker);
    if (position > 0 && (first < 0 || position < first)) first = position;
  }
  return first;
}

UrlParts SplitUrl(const Text& url) {
  Text afterScheme = url;
  if (StartsWithIgnoringCase(url, kHttpsScheme)) {
    afterScheme = TextRight(url, TextLength(url) - TextLength(kHttpsScheme));
  } else if (StartsWithIgnoringCase(url, kHttpScheme)) {
    afterScheme = TextRight(url, TextLength(url) - TextLength(kHttpScheme));
  }

  UrlParts parts;
  Text authority = afterScheme;
  int authorityEnd = FindFirstOf(afterScheme, {Text("/"), Text("?"), Text("#")});
  if (authorityEnd > 0) {
    authority = TextLeft(afterScheme, authorityEnd - 1);
    // Rest keeps the marker that ended the authority, so it starts with "/", "?" or "#".
    parts.rest = TextRight(afterScheme, TextLength(afterScheme) - authorityEnd + 1);
  }

  // The last "@" is used, so an "@" inside the user information still ends up outside the host.
  int at = FindTextReverse(authority, Text("@"));
  if (at > 0) authority = TextRight(authority, TextLength(authority) - at);

  Text host = authority;
  int portColon = -1;
  // For "[::1]:8080", close is 5, so the host is "::1" and the port text is "8080". Without a "]",
  // the whole authority stays the host and there is no port.
  if (TextLeft(authority, 1) == Text("[")) {
    int close = FindText(authority, Text("]"));
    if (close > 0) {
      host = TextMid(authority, 2, close - 2);
      if (TextMid(authority, close + 1, 1) == Text(":")) portColon = close + 1;
    }
  } else {
    portColon = FindText(authority, Text(":"));
    if (portColon > 0) host = TextLeft(authority, portColon - 1);
  }
  if (portColon > 0) parts.portText = TextRight(authority, TextLength(authority) - portColon);
  parts.host = ToLower(host);
  return parts;
}

}  // namespace

Text UrlHost(const Text& url) {
  return SplitUrl(url).host;
}

Text UrlObjectPath(const Text& url) {
  Text path = SplitUrl(url).rest;
  int fragment = FindText(path, Text("#"));
  if (fragment > 0) path = TextLeft(path, fragment - 1);
  // A bare query such as "?a" becomes "/?a".
  if (TextLeft(path, 1) == Text("?")) path = ConcatText(Text("/"), path);
  if (path.empty()) path = Text("/");
  return path;
}

int UrlPort(const Text& url) {
  Text portText = SplitUrl(url).portText;
  if (portText.empty()) return UrlIsSecure(url) ? 443 : 80;
  // Digits only, from 1 to 65535; leading zeros are allowed, as in any decimal number.
  std::string_view digits = portText.view();
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 5) return 0;
  // At most five digits remain here, so std::stoi cannot overflow.
  const int port = std::stoi(std::string(digits));
  return port <= 65535 ? port : 0;
}

bool UrlIsSecure(const Text& url) {
  return StartsWithIgnoringCase(url, kHttpsScheme);
}

Text UrlWithoutFragment(const Text& url) {
  int fragment = FindText(url, Text("#"));
  return fragment > 0 ? TextLeft(url, fragment - 1) : url;
}

}  // namespace lg
