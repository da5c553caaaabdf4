// URL parsing: host, object path, port and the secure test, as a table of URLs.
#include "http/url.h"

#include <gtest/gtest.h>

namespace lg {
namespace {

struct UrlCase {
  const char* url;
  const char* host;
  const char* objectPath;
  int port;
};

class UrlPartsTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlPartsTest, SplitsTheStandardWay) {
  const UrlCase& c = GetParam();
  const Text url(c.url);
  EXPECT_EQ(UrlHost(url), Text(c.host)) << c.url;
  EXPECT_EQ(UrlObjectPath(url), Text(c.objectPath)) << c.url;
  EXPECT_EQ(UrlPort(url), c.port) << c.url;
  EXPECT_EQ(url, Text(c.url)) << "the caller's text stays unchanged";
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlPartsTest,
    testing::Values(
        UrlCase{"http://Srv1:8080/x/y?z=1", "srv1", "/x/y?z=1", 8080},
        UrlCase{"http://srv1", "srv1", "/", 80}, UrlCase{"http://srv1:8080", "srv1", "/", 8080},
        // The authority ends at "?" too; a bare query gets its "/".
        UrlCase{"http://srv1?q=1", "srv1", "/?q=1", 80}, UrlCase{"srv1:81/x", "srv1", "/x", 81},
        // An empty port is no port (RFC 3986 section 6.2.3, and the WHATWG URL standard): the
        // scheme's default applies.
        UrlCase{"http://srv1:/x", "srv1", "/x", 80}, UrlCase{"https://srv1:/x", "srv1", "/x", 443},
        UrlCase{"https://srv1/x", "srv1", "/x", 443},
        UrlCase{"https://srv1:8443/x", "srv1", "/x", 8443},
        // The scheme in any case.
        UrlCase{"HTTP://SRV1:81/x", "srv1", "/x", 81}, UrlCase{"HtTpS://Srv1/X", "srv1", "/X", 443},
        // The host is not looked for inside the scheme.
        UrlCase{"http://t/x", "t", "/x", 80},
        UrlCase{"http://srv1/u?r=http://srv2/", "srv1", "/u?r=http://srv2/", 80},
        UrlCase{"http://srv1/u?r=https://srv2:99/", "srv1", "/u?r=https://srv2:99/", 80},
        // A fragment is never sent.
        UrlCase{"http://srv1/a#frag", "srv1", "/a", 80},
        UrlCase{"http://srv1#frag", "srv1", "/", 80},
        UrlCase{"http://srv1:82#frag/x", "srv1", "/", 82},
        UrlCase{"http://srv1?q=1#f", "srv1", "/?q=1", 80},
        UrlCase{"http://srv1/a?q=#x#y", "srv1", "/a?q=", 80},
        // User information is not part of the host.
        UrlCase{"http://user:pw@Srv1:82/x", "srv1", "/x", 82},
        UrlCase{"http://a@b@srv1/x", "srv1", "/x", 80},
        // A bracketed IPv6 literal: the address inside the brackets, colons and all.
        UrlCase{"http://[::1]:8080/x", "::1", "/x", 8080},
        UrlCase{"http://[::1]/x", "::1", "/x", 80},
        UrlCase{"http://[FE80::A]/x", "fe80::a", "/x", 80}, UrlCase{"http://[::1", "[::1", "/", 80},
        // Ports that are not a decimal number from 1 to 65535 give 0, which no connection takes.
        UrlCase{"http://srv1:abc/", "srv1", "/", 0}, UrlCase{"http://srv1:70000/", "srv1", "/", 0},
        UrlCase{"http://srv1:-1/", "srv1", "/", 0}, UrlCase{"http://srv1:0/", "srv1", "/", 0},
        UrlCase{"https://srv1:0/", "srv1", "/", 0}, UrlCase{"http://srv1:+80/", "srv1", "/", 0},
        UrlCase{"http://srv1: 80/", "srv1", "/", 0}, UrlCase{"http://srv1:80.0/", "srv1", "/", 0},
        UrlCase{"http://srv1:99999999999999999999/", "srv1", "/", 0},
        UrlCase{"http://srv1:8080abc/", "srv1", "/", 0},
        UrlCase{"http://srv1:008080/", "srv1", "/", 8080},
        UrlCase{"http://srv1:65535/", "srv1", "/", 65535},
        // Texts that are not URLs still give an answer.
        UrlCase{"", "", "/", 80}, UrlCase{"http://", "", "/", 80},
        UrlCase{"http:///x", "", "/x", 80}, UrlCase{"ftp://srv1/x", "ftp", "//srv1/x", 80},
        // GBK bytes in the path are kept as they are; the host's two-byte characters stay whole.
        UrlCase{"http://srv1/\xC4\xE3\xCE\xD2?a=\xB1\xBE", "srv1", "/\xC4\xE3\xCE\xD2?a=\xB1\xBE",
                80},
        UrlCase{"http://\xC4\xE3"
                "Ab.cn/x",
                "\xC4\xE3"
                "ab.cn",
                "/x", 80}));

TEST(UrlIsSecureTest, OnlyAnHttpsSchemeAtTheStart) {
  EXPECT_TRUE(UrlIsSecure(Text("https://h/")));
  EXPECT_TRUE(UrlIsSecure(Text("HTTPS://h/")));
  EXPECT_FALSE(UrlIsSecure(Text("http://h/?next=https://other/")));
  EXPECT_FALSE(UrlIsSecure(Text(" https://h/")));
  EXPECT_FALSE(UrlIsSecure(Text("https:/h")));
  EXPECT_FALSE(UrlIsSecure(Text("")));
}

TEST(UrlWithoutFragmentTest, CutsAtTheFirstHash) {
  EXPECT_EQ(UrlWithoutFragment(Text("http://h/a?b#c#d")), Text("http://h/a?b"));
  EXPECT_EQ(UrlWithoutFragment(Text("http://h/a")), Text("http://h/a"));
}

}  // namespace
}  // namespace lg
