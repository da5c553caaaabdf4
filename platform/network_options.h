// The HTTP layer's start-up and the user's proxy: the window shell sets the layer up once, on the
// main thread, before any transfer starts.
#pragma once

#include <string>
#include <string_view>

namespace lg {

struct NetworkOptions {
  // The user's proxy, as written in the setting: empty = not set (libcurl then honours
  // http_proxy, https_proxy, all_proxy and no_proxy); "direct"; "http://host:port";
  // "socks5h://host:port".
  std::string proxy;
};

// Whether text is a proxy setting StartHttpLayer accepts (empty counts as valid). The scheme and
// "direct" may be written in any case; the port is a number from 1 to 65535; the host is a name,
// an IPv4 address or an IPv6 address in brackets.
bool IsValidProxySetting(std::string_view text);

// Sets the HTTP layer up once, on the main thread, before any transfer starts (loads libcurl,
// curl_global_init, starts the network thread). Later calls do nothing. With a proxy setting that
// IsValidProxySetting refuses, every transfer fails: nothing goes direct by mistake.
void StartHttpLayer(const NetworkOptions& options);

}  // namespace lg
