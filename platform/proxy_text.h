// Reading proxy texts: the user's proxy setting, and the proxy list a request names for itself in
// WinINet's form ("http=host:port"). Both are checked whole, so a text that cannot be read makes
// the transfer fail instead of going direct.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lg {

// The user's proxy setting as the network thread applies it.
struct ProxySetting {
  enum class Kind {
    kEnvironment,  // not set: libcurl reads http_proxy, https_proxy, all_proxy and no_proxy
    kDirect,       // "direct": no proxy at all, whatever the environment says
    kProxy,        // url names the proxy
    kInvalid,      // unreadable: every transfer fails
  };
  Kind kind = Kind::kEnvironment;
  std::string url;  // kProxy: "http://host:port" or "socks5h://host:port", scheme in lower case
};

// Blanks around the text are ignored; "direct" and the schemes may be written in any case.
ProxySetting ReadProxySetting(std::string_view text);

// The proxy for plain-HTTP URLs out of a WinINet proxy list: entries separated by ";" or blanks,
// each "scheme=address" or a bare address that serves every scheme; the first "http=" entry
// wins, else the first bare one. An address may start with "http://" and may leave out its port
// (then 80). Returns "host:port"; the empty text when the list names no proxy for plain HTTP;
// nullopt when any entry cannot be read.
std::optional<std::string> HttpProxyFromList(std::string_view list);

}  // namespace lg
