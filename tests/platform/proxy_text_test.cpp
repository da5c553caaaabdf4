// Reading proxy texts: the user's setting and a request's own WinINet proxy list.
#include "platform/proxy_text.h"

#include <gtest/gtest.h>

#include "platform/network_options.h"

namespace lg {
namespace {

// Each row feeds one WinINet-style proxy list to HttpProxyFromList. The result is the plain-HTTP
// proxy as "host:port", an empty string when the list names none, or nullopt when the list is
// malformed. The rows show the rules: a scheme prefix is stripped whatever its case, and a
// trailing slash is dropped. Entries may be split by ';' or blanks, and only the first usable one
// counts. Ports 0 and above 65535 are refused.
TEST(ProxyTextTest, RequestProxyLists) {
  struct Case {
    const char* list;
    std::optional<std::string> expected;  // nullopt: malformed
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"http=host:3128", "host:3128"},
      {"http= host:3128", "host:3128"},  // blanks before the address
      {"http=\thost:3128  ", "host:3128"},
      {"  host:3128", "host:3128"},
      {"http=http://host:3128", "host:3128"},
      {"http=HTTP://host:3128/", "host:3128"},
      {"http=host", "host:80"},  // no port: 80
      {"http=127.0.0.1", "127.0.0.1:80"},
      {"http=[::1]:8080", "[::1]:8080"},
      {"http=[::1]", "[::1]:80"},
      {"http=a:1;b:2", "a:1"},
      {"http=a:1 b:2", "a:1"},
      {"http=a:1 ; http=b:2", "a:1"},
      {"https=s:443;http=h:8080", "h:8080"},  // the http entry wins over the order
      {"a:1;http=h:2", "h:2"},                // ... and over a bare entry
      {"https=s:443", ""},                    // nothing for plain HTTP
      {"http=host:abc", std::nullopt},
      {"http=host:70000", std::nullopt},
      {"http=host:0", std::nullopt},
      {"http=host:", std::nullopt},
      {"http=:3128", std::nullopt},
      {"http=", std::nullopt},
      {"=host:1", std::nullopt},
      {"http=h@st:1", std::nullopt},
      {"http=socks5://h:1", std::nullopt},
      {"http=a:1;b:x", std::nullopt},  // a bad entry anywhere spoils the list
      {"http=[::1:80", std::nullopt},
  };
  // The list is printed in quotes with each failure, so rows whose texts differ only in blanks can
  // be told apart.
  for (const Case& c : cases) {
    EXPECT_EQ(HttpProxyFromList(c.list), c.expected) << '"' << c.list << '"';
  }
}

// ReadProxySetting sorts the user's text into environment (empty or blank), direct (the word in
// any case, trimmed), proxy or invalid. A proxy must be an http or socks5h URL with a port from 1
// to 65535, no credentials and no path. It is kept with a lowercase scheme and no trailing slash.
TEST(ProxyTextTest, UserSettings) {
  using Kind = ProxySetting::Kind;
  struct Case {
    const char* text;
    Kind kind;
    const char* url;
  };
  const Case cases[] = {
      {"", Kind::kEnvironment, ""},
      {"  ", Kind::kEnvironment, ""},
      {"direct", Kind::kDirect, ""},
      {" DIRECT ", Kind::kDirect, ""},
      {"http://proxy.lan:3128", Kind::kProxy, "http://proxy.lan:3128"},
      {"HTTP://proxy.lan:3128/", Kind::kProxy, "http://proxy.lan:3128"},
      {"socks5h://127.0.0.1:1080", Kind::kProxy, "socks5h://127.0.0.1:1080"},
      {"socks5h://[::1]:1080", Kind::kProxy, "socks5h://[::1]:1080"},
      {"http://proxy.lan", Kind::kInvalid, ""},  // the port is required
      {"http://proxy.lan:0", Kind::kInvalid, ""},
      {"http://proxy.lan:65536", Kind::kInvalid, ""},
      {"http://:3128", Kind::kInvalid, ""},
      {"proxy.lan:3128", Kind::kInvalid, ""},
      {"socks5://h:1080", Kind::kInvalid, ""},  // names resolved locally: not offered
      {"https://h:443", Kind::kInvalid, ""},
      {"http://user:pw@h:1", Kind::kInvalid, ""},
      {"http://h:1/path", Kind::kInvalid, ""},
      {"directly", Kind::kInvalid, ""},
  };
  for (const Case& c : cases) {
    ProxySetting setting = ReadProxySetting(c.text);
    EXPECT_EQ(setting.kind, c.kind) << '"' << c.text << '"';
    EXPECT_EQ(setting.url, c.url) << '"' << c.text << '"';
    // IsValidProxySetting is checked on every row to agree with ReadProxySetting. Only kInvalid
    // counts as invalid, so empty text is valid and means the environment.
    EXPECT_EQ(IsValidProxySetting(c.text), c.kind != Kind::kInvalid) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace lg
