// Proxy texts: the user's setting and a request's own WinINet proxy list.
#include "platform/proxy_text.h"

#include <algorithm>
#include <cctype>

namespace lg {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Strips only space, tab, CR and LF from both ends; other control or Unicode blanks stay and then
// fail the later checks.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Lowers byte by byte through unsigned char, so bytes above 0x7F never reach tolower as negative
// values.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Only the text's slice is lowered, so prefix must already be written in lower case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// A host name or IPv4 address, or an IPv6 address in brackets.
bool IsValidHost(std::string_view host) {
  if (host.empty()) return false;
  // Bracketed form: at least "[::]" (four characters) and a closing bracket; inside, only hex
  // digits, colons and dots are checked, not the address's structure.
  if (host.front() == '[') {
    if (host.size() < 4 || host.back() != ']') return false;
    std::string_view inside = host.substr(1, host.size() - 2);
    return std::all_of(inside.begin(), inside.end(), [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
  }
  // A name may not start with '.' or '-'; a dotted IPv4 address passes as a name.
  return host.front() != '.' && host.front() != '-' &&
         std::all_of(host.begin(), host.end(), IsNameCharacter);
}

bool IsValidPort(std::string_view port) {
  // At most five digits, so stol cannot overflow; "08080" gives 8080 and is accepted, "0" and
  // "65536" are refused.
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return false;
  }
  const long value = std::stol(std::string(port));
  return value >= 1 && value <= 65535;
}

// "host:port" or "host" (port then empty) split at the port's colon; nullopt when unreadable.
struct HostPort {
  std::string_view host;
  std::string_view port;
};

std::optional<HostPort> SplitHostPort(std::string_view address) {
  HostPort parts{address, {}};
  size_t colon = std::string_view::npos;
  // In brackets, only a colon right after ']' starts the port, so "[::1]x" is unreadable;
  // otherwise the first colon splits, and "a:b:c" fails on port "b:c".
  if (!address.empty() && address.front() == '[') {
    size_t close = address.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (close + 1 < address.size()) {
      if (address[close + 1] != ':') return std::nullopt;
      colon = close + 1;
    }
  } else {
    colon = address.find(':');
  }
  // Without a colon the port stays empty; "host:" fails because an empty port is refused.
  if (colon != std::string_view::npos) {
    parts.host = address.substr(0, colon);
    parts.port = address.substr(colon + 1);
    if (!IsValidPort(parts.port)) return std::nullopt;
  }
  if (!IsValidHost(parts.host)) return std::nullopt;
  return parts;
}

// One address of a WinINet list as "host:port", or nullopt.
std::optional<std::string> ReadListAddress(std::string_view address) {
  if (StartsWithIgnoringCase(address, "http://")) address.remove_prefix(7);
  if (!address.empty() && address.back() == '/') address.remove_suffix(1);
  auto parts = SplitHostPort(address);
  if (!parts) return std::nullopt;
  return std::string(parts->host) + ":" + std::string(parts->port.empty() ? "80" : parts->port);
}

bool IsListSeparator(char c) {
  return c == ';' || IsBlank(c);
}

}  // namespace

ProxySetting ReadProxySetting(std::string_view text) {
  text = TrimBlanks(text);
  ProxySetting setting;
  if (text.empty()) return setting;
  if (Lower(text) == "direct") {
    setting.kind = ProxySetting::Kind::kDirect;
    return setting;
  }
  // Set before the scheme checks so that each early return below reports the text as unreadable.
  setting.kind = ProxySetting::Kind::kInvalid;
  std::string scheme;
  if (StartsWithIgnoringCase(text, "http://")) {
    scheme = "http://";
  } else if (StartsWithIgnoringCase(text, "socks5h://")) {
    scheme = "socks5h://";
  } else {
    return setting;
  }
  std::string_view address = text.substr(scheme.size());
  if (!address.empty() && address.back() == '/') address.remove_suffix(1);
  auto parts = SplitHostPort(address);
  // Unlike a list address, the setting must name its port.
  if (!parts || parts->port.empty()) return setting;
  setting.kind = ProxySetting::Kind::kProxy;
  setting.url = scheme + std::string(address);
  return setting;
}

std::optional<std::string> HttpProxyFromList(std::string_view list) {
  std::optional<std::string> forHttp;
  std::optional<std::string> forAll;
  size_t at = 0;
  for (;;) {
    while (at < list.size() && IsListSeparator(list[at])) ++at;
    if (at == list.size()) break;
    size_t end = at;
    while (end < list.size() && !IsListSeparator(list[end]) && list[end] != '=') ++end;
    std::string scheme;
    if (end < list.size() && list[end] == '=') {
      // "scheme=address"; blanks after the "=" belong to the entry.
      scheme = Lower(list.substr(at, end - at));
      at = end + 1;
      while (at < list.size() && (list[at] == ' ' || list[at] == '\t')) ++at;
      end = at;
      while (end < list.size() && !IsListSeparator(list[end])) ++end;
      // "=host" has an empty scheme and makes the whole list unreadable; an empty address after
      // "=" fails in ReadListAddress.
      if (scheme.empty()) return std::nullopt;
    }
    auto address = ReadListAddress(list.substr(at, end - at));
    if (!address) return std::nullopt;
    // Entries for other schemes, such as "https=", are still checked, so a bad one fails the list,
    // but they are never kept.
    if (scheme == "http" && !forHttp) forHttp = address;
    if (scheme.empty() && !forAll) forAll = address;
    at = end;
  }
  if (forHttp) return forHttp;
  // A list with neither, such as "https=a:443", gives the empty text.
  return forAll.value_or(std::string());
}

}  // namespace lg
