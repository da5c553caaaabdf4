// The libcurl WinINet against real servers on loopback: what goes on the wire, what comes back,
// cookies, redirects, proxy and TLS.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "platform/curl_network.h"
#include "platform/threads.h"
#include "platform/wininet.h"
#include "platform/wininet_exchange.h"
#include "support/loopback_server.h"

namespace lg::test {
namespace {

using std::chrono::milliseconds;

class CurlWinInetTest : public ::testing::Test {
 protected:
  // Each test has its own instance, so its own cookie store.
  std::unique_ptr<CurlWinInet> net_ = MakeCurlWinInet();
};

// The names of the header lines of a request, in order.
std::vector<std::string> HeaderNames(const RawRequest& request) {
  // Keeps duplicate names, in the order the request carried them.
  std::vector<std::string> names;
  for (const auto& header : request.headers) names.push_back(header.first);
  return names;
}

TEST_F(CurlWinInetTest, GetSendsTheCallersLinesAndOnlyAddsHostAndAgent) {
  LoopbackServer server(LoopbackServer::Script({OkResponse("hello", {"X-Reply: 1"})}));
  ExchangePlan plan = PlanFor(server, "/page?q=1");
  // Four caller lines, each ended by CRLF, including an X-Empty line with an empty value.
  plan.headers = "X-First: one\r\nAccept-Language: zh-cn\r\nX-Empty: \r\nReferer: http://r/\r\n";
  ExchangeResult result = RunExchange(*net_, plan);

  EXPECT_TRUE(result.sent);
  EXPECT_EQ(result.body, "hello");
  EXPECT_FALSE(result.readFailed);
  ASSERT_TRUE(result.headers);
  // The returned headers are the response's status line and header lines exactly, ending with the
  // blank line.
  EXPECT_EQ(*result.headers, "HTTP/1.1 200 OK\r\nX-Reply: 1\r\nContent-Length: 5\r\n\r\n");

  ASSERT_EQ(server.RequestCount(), 1);
  RawRequest request = server.Requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/page?q=1");
  EXPECT_EQ(request.version, "HTTP/1.1");
  // Host carries the server's host and port.
  EXPECT_EQ(request.Header("Host"), server.HostPort());
  EXPECT_EQ(request.Header("User-Agent"), "linkgrab-test/1.0");
  // No Accept, Expect, Accept-Encoding or anything else of curl's own.
  EXPECT_EQ(HeaderNames(request),
            (std::vector<std::string>{"Host", "User-Agent", "X-First", "Accept-Language", "X-Empty",
                                      "Referer"}));
  // The empty-valued line reaches the server with an empty value instead of being dropped.
  EXPECT_EQ(request.Header("X-Empty"), "");
  EXPECT_EQ(request.body, "");
}

TEST_F(CurlWinInetTest, CallersAgentLineReplacesTheAgentAndAcceptIsKept) {
  LoopbackServer server(LoopbackServer::Script({OkResponse("")}));
  ExchangePlan plan = PlanFor(server, "/");
  plan.headers = "User-Agent: Mine\r\nAccept: image/gif, */*\r\n";
  RunExchange(*net_, plan);
  ASSERT_EQ(server.RequestCount(), 1);
  RawRequest request = server.Requests()[0];
  // The caller's User-Agent replaces the default agent instead of joining it, and the caller's
  // Accept is sent once, exactly as given.
  EXPECT_EQ(request.HeaderCount("User-Agent"), 1);
  EXPECT_EQ(request.Header("User-Agent"), "Mine");
  EXPECT_EQ(request.HeaderCount("Accept"), 1);
  EXPECT_EQ(request.Header("Accept"), "image/gif, */*");
}

TEST_F(CurlWinInetTest, PostSendsTheExactBytesAndTheCallersContentLines) {
  LoopbackServer server(LoopbackServer::Script({OkResponse("done")}));
  // Nine bytes containing two NULs and the bytes 0x01 and 0xFF. The explicit length stops the
  // string from ending at the first NUL.
  const std::string body("a=1\0b=\x01\xFF\0", 9);
  ExchangePlan plan = PlanFor(server, "/post");
  plan.verb = "POST";
  plan.headers = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n";
  plan.body = body;
  ExchangeResult result = RunExchange(*net_, plan);
  EXPECT_EQ(result.body, "done");
  ASSERT_EQ(server.RequestCount(), 1);
  RawRequest request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  // The body arrives byte for byte, the caller's Content-Type and Content-Length go out once each,
  // and no Expect line is added.
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.HeaderCount("Content-Type"), 1);
  EXPECT_EQ(request.HeaderCount("Content-Length"), 1);
  EXPECT_EQ(request.Header("Content-Length"), "9");
  EXPECT_EQ(request.HeaderCount("Expect"), 0);
}

TEST_F(CurlWinInetTest, PostWithoutContentTypeGetsNoneAndLargeBodiesNoExpect) {
  LoopbackServer server(LoopbackServer::Script({OkResponse("ok")}));
  ExchangePlan plan = PlanFor(server, "/post");
  plan.verb = "POST";
  plan.body = std::string(3 << 20, 'x');  // beyond curl's 100-continue threshold
  EXPECT_EQ(RunExchange(*net_, plan).body, "ok");
  // The same plan with an empty body still sends a POST, with Content-Length: 0 and no body.
  plan.body.clear();
  EXPECT_EQ(RunExchange(*net_, plan).body, "ok");

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The 3 MiB body arrives whole, with no Content-Type and no Expect added by the client.
  EXPECT_EQ(requests[0].body.size(), 3u << 20);
  EXPECT_EQ(requests[0].HeaderCount("Content-Type"), 0);
  EXPECT_EQ(requests[0].HeaderCount("Expect"), 0);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].Header("Content-Length"), "0");
  EXPECT_EQ(requests[1].HeaderCount("Content-Type"), 0);
  EXPECT_EQ(requests[1].body, "");
}

// Transfers on the shared store run on easy handles of earlier ones: nothing of a request may
// reach the next one on the same handle.
TEST_F(CurlWinInetTest, ARequestCarriesNothingOfTheOneBefore) {
  LoopbackServer server(
      LoopbackServer::Script({OkResponse("first"), OkResponse("second"), OkResponse("third")}));
  ExchangePlan put = PlanFor(server, "/put");
  put.verb = "PUT";
  // Lines only the PUT carries. The checks below show that none of them, nor the PUT's body or
  // agent, reach the later requests.
  put.headers = "X-Only-Once: 1\r\nContent-Type: text/plain\r\nReferer: http://r/\r\n";
  put.body = "abc";
  put.agent = "First";
  EXPECT_EQ(RunExchange(*net_, put).body, "first");
  ExchangePlan get = PlanFor(server, "/get");
  get.agent = "Second";
  EXPECT_EQ(RunExchange(*net_, get).body, "second");
  // HEAD gets no body, so the third exchange returns an empty one.
  ExchangePlan head = PlanFor(server, "/head", INTERNET_FLAG_NO_AUTO_REDIRECT);
  head.verb = "HEAD";
  EXPECT_EQ(RunExchange(*net_, head).body, "");

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].body, "abc");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/get");
  // Only Host and User-Agent remain: none of the PUT's caller lines or content lines carried over.
  EXPECT_EQ(HeaderNames(requests[1]), (std::vector<std::string>{"Host", "User-Agent"}));
  EXPECT_EQ(requests[1].Header("User-Agent"), "Second");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_EQ(requests[2].method, "HEAD");
  EXPECT_EQ(HeaderNames(requests[2]), (std::vector<std::string>{"Host", "User-Agent"}));
  // All three requests went over one connection, so the checks above apply to reused connections.
  EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_F(CurlWinInetTest, ChunkedBodyIsDecodedAndReadsNeverExceedTheAskedSize) {
  // A 20000-byte chunk sits between two 3-byte chunks, so one chunk is far larger than any single
  // read.
  std::string big(20000, 'q');
  LoopbackServer server(LoopbackServer::Script(
      {HttpResponse(200, "OK", {"Transfer-Encoding: chunked"}, ChunkedBody({"abc", big, "xyz"}))}));
  ExchangePlan plan = PlanFor(server, "/");
  ExchangeResult result = RunExchange(*net_, plan);
  EXPECT_EQ(result.body, "abc" + big + "xyz");
  // With the plan's default read size, no single read returned more than 2048 bytes.
  EXPECT_LE(result.largestRead, 2048u);
  EXPECT_FALSE(result.readFailed);

  // With 7-byte reads, the 20006-byte body takes more than 2,800 reads, and each stays at most 7
  // bytes.
  plan.readSize = 7;
  result = RunExchange(*net_, plan);
  EXPECT_EQ(result.body, "abc" + big + "xyz");
  EXPECT_LE(result.largestRead, 7u);
}

TEST_F(CurlWinInetTest, LongHeaderBlockIsReturnedWholeAfterAskingForTheSize) {
  // 50 filler lines of 100 'f's each, then a Set-Cookie at the end, so the cookie line sits past
  // the first 5000 bytes of the block.
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i)
    lines.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(100, 'f'));
  lines.push_back("Set-Cookie: late=1; path=/");
  LoopbackServer server(LoopbackServer::Script({OkResponse("body", lines)}));
  ExchangeResult result = RunExchange(*net_, PlanFor(server, "/"));
  ASSERT_TRUE(result.headers);
  std::string expected = "HTTP/1.1 200 OK\r\n";
  for (const auto& line : lines) expected += line + "\r\n";
  expected += "Content-Length: 4\r\n\r\n";
  // Guards that the block is large enough to require a size query before it can be read.
  EXPECT_GT(expected.size(), 5000u);
  EXPECT_EQ(*result.headers, expected);
  // The first query reports the size needed, which counts a terminating NUL, so it is one more
  // than the text's length.
  EXPECT_EQ(result.firstQueryNeeded, expected.size() + 1);
  EXPECT_EQ(result.body, "body");
}

TEST_F(CurlWinInetTest, HeaderLinesEndedByLineFeedAloneComeBackWithCrLf) {
  LoopbackServer server(
      LoopbackServer::Script({"HTTP/1.1 200 OK\nX-A: 1\nContent-Length: 2\n\nhi"}));
  ExchangeResult result = RunExchange(*net_, PlanFor(server, "/"));
  ASSERT_TRUE(result.headers);
  // Each line comes back ended by CRLF, the blank line included.
  EXPECT_EQ(*result.headers, "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(result.body, "hi");
}

TEST_F(CurlWinInetTest, ConnectionsAreReused) {
  // The script's single response answers each of the three requests.
  LoopbackServer server(LoopbackServer::Script({OkResponse("same")}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RunExchange(*net_, PlanFor(server, "/")).body, "same");
  EXPECT_EQ(server.RequestCount(), 3);
  // All three requests arrived over one accepted connection.
  EXPECT_EQ(server.ConnectionCount(), 1);
}

// ---- cookies

// Answers /set with a cookie and every other path with the Cookie header it received.
std::string CookieEcho(const RawRequest& request) {
  // rfind at position 0 matches only at the start, so any target beginning with /set gets the
  // cookie.
  if (request.target.rfind("/set", 0) == 0) {
    return OkResponse("set", {"Set-Cookie: sid=abc; path=/"});
  }
  return OkResponse(request.Header("Cookie").value_or("<none>"));
}

TEST_F(CurlWinInetTest, CookiesCarryToLaterRequestsOnOtherThreads) {
  LoopbackServer server(LoopbackServer::Respond(CookieEcho));
  EXPECT_EQ(RunExchange(*net_, PlanFor(server, "/set")).body, "set");
  EXPECT_EQ(RunExchange(*net_, PlanFor(server, "/get")).body, "sid=abc");
  std::string fromThread;
  // Another thread using the same instance sees the cookie, so the store is shared by all threads
  // rather than kept per thread.
  std::thread other([&] { fromThread = RunExchange(*net_, PlanFor(server, "/get")).body; });
  other.join();
  EXPECT_EQ(fromThread, "sid=abc");
  // Filed under its host: another name for the same server gets nothing.
  ExchangePlan localhost = PlanFor(server, "/get");
  localhost.host = "localhost";
  EXPECT_EQ(RunExchange(*net_, localhost).body, "<none>");
}

TEST_F(CurlWinInetTest, NoCookiesFlagNeitherSendsNorStores) {
  LoopbackServer server(LoopbackServer::Respond(CookieEcho));
  // Not stored:
  EXPECT_EQ(RunExchange(*net_, PlanFor(server, "/set", INTERNET_FLAG_NO_COOKIES)).body, "set");
  // The next plain request carries no cookie, which shows the flagged response stored nothing.
  EXPECT_EQ(RunExchange(*net_, PlanFor(server, "/get")).body, "<none>");
  // Not sent, but the caller's own Cookie line is:
  RunExchange(*net_, PlanFor(server, "/set"));
  ExchangePlan plan = PlanFor(server, "/get", INTERNET_FLAG_NO_COOKIES);
  EXPECT_EQ(RunExchange(*net_, plan).body, "<none>");
  // The caller's own Cookie line still goes out under the flag; only the store's cookies are
  // withheld.
  plan.headers = "Cookie: mine=1\r\n\r\n";
  EXPECT_EQ(RunExchange(*net_, plan).body, "mine=1");
}

TEST_F(CurlWinInetTest, SetCookieFilesOnlyWhatCurlKeptFromAResponse) {
  // A request without the store's cookies: curl's verdict on its cookies waits for the worker's
  // filing, which files them as curl wrote them (here under the response's own path).
  LoopbackServer server(LoopbackServer::Respond([](const RawRequest& request) {
    if (request.target == "/some/set")
      return OkResponse("set", {"Set-Cookie: a=1; path=/", "Set-Cookie: b=2"});
    return CookieEcho(request);
  }));
  // With the flag set, curl sees the Set-Cookie lines but the store stays empty until they are
  // handed in.
  RunExchange(*net_, PlanFor(server, "/some/set", INTERNET_FLAG_NO_COOKIES));
  EXPECT_TRUE(net_->CookieLines().empty());
  const std::string url = server.Url("/some/set");
  // Handing in a response's own cookie by URL, name and value files it. Cookie a gets path /,
  // while b gets the response's own path /some, which is /some/set up to its last slash.
  EXPECT_TRUE(net_->InternetSetCookieA(Text(url), Text("a"), Text("1; path=/")));
  EXPECT_TRUE(net_->InternetSetCookieA(Text(url), Text("b"), Text("2")));
  // /some/x matches both paths, and b, with the longer path /some, comes first. /other matches
  // only a's path /.
  EXPECT_EQ(RunExchange(*net_, PlanFor(server, "/some/x")).body, "b=2; a=1");
  EXPECT_EQ(RunExchange(*net_, PlanFor(server, "/other")).body, "a=1");

  // Nothing a response did not set, whatever its attributes; no missing name; no URL that is none.
  EXPECT_FALSE(net_->InternetSetCookieA(Text(url), Text("c"), Text("3; path=/")));
  EXPECT_FALSE(net_->InternetSetCookieA(Text(url), Text("a"), Text("other; path=/")));
  EXPECT_FALSE(net_->InternetSetCookieA(Text(url), Text(""), Text("3")));
  EXPECT_FALSE(net_->InternetSetCookieA(Text("a=1;;"), Text("a"), Text("1")));
  EXPECT_EQ(net_->LastError(), ERROR_INTERNET_INVALID_URL);
  EXPECT_EQ(net_->CookieLines().size(), 2u);
}

TEST_F(CurlWinInetTest, HandingInAResponsesCookieAgainKeepsOneCookie) {
  // The worker hands every Set-Cookie of a response to the store although curl stored it
  // already; the store must not end up with two cookies of that name.
  LoopbackServer server(LoopbackServer::Respond([](const RawRequest& request) {
    // s=1 has no path attribute, so it is filed under /dir, the path of /dir/set up to its last
    // slash.
    if (request.target == "/dir/set") return OkResponse("set", {"Set-Cookie: s=1"});
    return OkResponse(request.Header("Cookie").value_or("<none>"));
  }));
  RunExchange(*net_, PlanFor(server, "/dir/set"));
  // Handing the same cookie in again, under the response's URL and under /, is accepted both
  // times.
  EXPECT_TRUE(net_->InternetSetCookieA(Text(server.Url("/dir/set")), Text("s"), Text("1")));
  EXPECT_TRUE(net_->InternetSetCookieA(Text(server.Url("/")), Text("s"), Text("1")));
  // Still one cookie after curl's own filing and two hand-ins.
  EXPECT_EQ(net_->CookieLines().size(), 1u);
  EXPECT_EQ(RunExchange(*net_, PlanFor(server, "/dir/get")).body, "s=1");
}

// ---- redirects

TEST_F(CurlWinInetTest, RedirectsAreFollowedWithTheirCookiesAndOnlyTheLastHeadersReturned) {
  LoopbackServer server(LoopbackServer::Respond([](const RawRequest& request) {
    if (request.target == "/a") {
      // The 302 carries a cookie with path=/ along with its Location, so following it checks that
      // a redirect's cookies reach the next hop.
      return HttpResponse(302, "Found", {"Location: /b", "Set-Cookie: r=1; path=/"}, "moved");
    }
    return OkResponse("at " + request.target + " with " +
                      request.Header("Cookie").value_or("<none>"));
  }));
  ExchangeResult result = RunExchange(*net_, PlanFor(server, "/a"));
  // /b is requested carrying r=1, which was stored from the 302 on the way.
  EXPECT_EQ(result.body, "at /b with r=1");
  ASSERT_TRUE(result.headers);
  EXPECT_EQ(result.headers->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *result.headers;
  // Only the final 200's headers come back; the 302's Set-Cookie line is not among them.
  EXPECT_EQ(result.headers->find("r=1"), std::string::npos);

  server.Stop();
}

TEST_F(CurlWinInetTest, NoAutoRedirectReturnsTheRedirectItself) {
  LoopbackServer server(LoopbackServer::Script(
      {HttpResponse(302, "Found", {"Location: /b"}, "moved"), OkResponse("b")}));
  // The 302 itself is the response, with its own body, and /b is never requested.
  ExchangeResult result = RunExchange(*net_, PlanFor(server, "/a", INTERNET_FLAG_NO_AUTO_REDIRECT));
  EXPECT_EQ(result.body, "moved");
  ASSERT_TRUE(result.headers);
  EXPECT_EQ(*result.headers, "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(server.RequestCount(), 1);
}

TEST_F(CurlWinInetTest, RedirectedPostBecomesGetWithoutItsBodyUnless307) {
  LoopbackServer server(LoopbackServer::Respond([](const RawRequest& request) {
    if (request.target == "/302") return HttpResponse(302, "Found", {"Location: /to"}, "");
    if (request.target == "/307") return HttpResponse(307, "Temporary", {"Location: /to"}, "");
    // Echoes the method and the body, so "GET " means a GET with an empty body.
    return OkResponse(request.method + " " + request.body);
  }));
  ExchangePlan plan = PlanFor(server, "/302");
  plan.verb = "POST";
  plan.body = "x=1";
  // The caller's content lines for the 3-byte body.
  plan.headers = "Content-Type: text/plain\r\nContent-Length: 3\r\n";
  EXPECT_EQ(RunExchange(*net_, plan).body, "GET ");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The redirected GET drops the caller's Content-Type and Content-Length as well as the body.
  EXPECT_EQ(requests[1].HeaderCount("Content-Type"), 0);
  EXPECT_EQ(requests[1].HeaderCount("Content-Length"), 0);

  plan.path = "/307";
  // A 307 repeats the POST together with its body.
  EXPECT_EQ(RunExchange(*net_, plan).body, "POST x=1");
}

TEST_F(CurlWinInetTest, RedirectLoopFailsAfterTenRedirects) {
  // Every request, the first one included, gets the same 302 back to /loop.
  LoopbackServer server(
      LoopbackServer::Script({HttpResponse(302, "Found", {"Location: /loop"}, "again")}));
  ExchangeResult result = RunExchange(*net_, PlanFor(server, "/loop"));
  EXPECT_FALSE(result.sent);
  // The send fails with ERROR_HTTP_REDIRECT_FAILED, and there is no body to read and no headers to
  // query.
  EXPECT_EQ(result.sendError, ERROR_HTTP_REDIRECT_FAILED);
  EXPECT_EQ(result.body, "");
  EXPECT_TRUE(result.readFailed);
  EXPECT_FALSE(result.headers);
  EXPECT_EQ(server.RequestCount(), 11);  // the request and ten redirects
}

// ---- unreachable, TLS, proxy

TEST_F(CurlWinInetTest, UnreachablePortGivesNothing) {
  int port;
  {
    // The server is destroyed when this block ends, so nothing of the test is listening on its
    // port afterwards.
    LoopbackServer closed(LoopbackServer::Script({}));
    port = closed.port();
  }
  // A default plan with only the port changed.
  ExchangePlan plan;
  plan.port = port;
  ExchangeResult result = RunExchange(*net_, plan);
  EXPECT_FALSE(result.sent);
  EXPECT_EQ(result.sendError, ERROR_INTERNET_CANNOT_CONNECT);
  EXPECT_EQ(result.body, "");
  EXPECT_TRUE(result.readFailed);
  EXPECT_FALSE(result.headers);
  // With no response there is nothing to query, so the query fails with
  // ERROR_HTTP_HEADER_NOT_FOUND.
  EXPECT_EQ(result.queryError, ERROR_HTTP_HEADER_NOT_FOUND);
}

class CurlWinInetTlsTest : public CurlWinInetTest {
 protected:
  // Makes one certificate for the whole suite. SetUp skips every test when that failed, so test
  // bodies may dereference tls_ freely.
  static void SetUpTestSuite() { tls_ = MakeSelfSignedCertificate(); }
  void SetUp() override {
    if (!tls_) GTEST_SKIP() << "openssl could not make a certificate";
  }
  static std::optional<TlsFiles> tls_;
};
// The static member's definition; it stays empty until SetUpTestSuite runs.
std::optional<TlsFiles> CurlWinInetTlsTest::tls_;

TEST_F(CurlWinInetTlsTest, SelfSignedCertificateIsRefused) {
  // The server speaks TLS with the self-signed certificate, which the default instance does not
  // trust.
  LoopbackServer server(LoopbackServer::Script({OkResponse("secret")}), {tls_});
  ExchangeResult result = RunExchange(*net_, PlanFor(server, "/", INTERNET_FLAG_SECURE));
  EXPECT_FALSE(result.sent);
  EXPECT_EQ(result.sendError, ERROR_INTERNET_INVALID_CA);
  EXPECT_EQ(result.body, "");
  EXPECT_FALSE(result.headers);
  // The handshake failed before any request was sent.
  EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(CurlWinInetTlsTest, TrustedCertificateWorks) {
  // The certificate file goes in the second setting, so this instance trusts the self-signed
  // server.
  auto trusting = MakeCurlWinInet({15000, tls_->certificate, "", "", {}});
  LoopbackServer server(LoopbackServer::Script({OkResponse("secret")}), {tls_});
  ExchangeResult result = RunExchange(*trusting, PlanFor(server, "/s", INTERNET_FLAG_SECURE));
  EXPECT_TRUE(result.sent);
  EXPECT_EQ(result.body, "secret");
  ASSERT_EQ(server.RequestCount(), 1);
  EXPECT_EQ(server.Requests()[0].target, "/s");
}

TEST_F(CurlWinInetTlsTest, ProxyServesPlainHttpOnly) {
  auto trusting = MakeCurlWinInet({15000, tls_->certificate, "", "", {}});
  LoopbackServer secure(LoopbackServer::Script({OkResponse("direct")}), {tls_});
  LoopbackServer origin(LoopbackServer::Script({OkResponse("origin")}));
  LoopbackServer proxy(LoopbackServer::Respond([&](const RawRequest& request) {
    if (request.target.find("/to-https") != std::string::npos) {
      return HttpResponse(302, "Found", {"Location: " + secure.Url("/after")}, "");
    }
    return OkResponse("via proxy");
  }));
  // In the "http=" form the proxy applies only to plain http URLs.
  const std::string proxyText = "http=" + proxy.HostPort();

  ExchangePlan plan = PlanFor(origin, "/plain");
  plan.proxy = proxyText;
  EXPECT_EQ(RunExchange(*trusting, plan).body, "via proxy");
  ASSERT_EQ(proxy.RequestCount(), 1);
  // Through the proxy, the request target is the origin's full URL, and the origin itself receives
  // nothing.
  EXPECT_EQ(proxy.Requests()[0].target, origin.Url("/plain"));
  // The proxied request carries only Host and User-Agent.
  EXPECT_EQ(HeaderNames(proxy.Requests()[0]), (std::vector<std::string>{"Host", "User-Agent"}));
  EXPECT_EQ(origin.RequestCount(), 0);

  plan = PlanFor(secure, "/s", INTERNET_FLAG_SECURE);
  plan.proxy = proxyText;
  // An https URL with the same proxy setting goes straight to the server; the proxy's count stays
  // at one.
  EXPECT_EQ(RunExchange(*trusting, plan).body, "direct");
  EXPECT_EQ(proxy.RequestCount(), 1);  // no CONNECT, nothing
  EXPECT_EQ(secure.RequestCount(), 1);

  // A redirect from plain HTTP to https leaves the proxy too.
  plan = PlanFor(origin, "/to-https");
  plan.proxy = proxyText;
  // The proxy answers /to-https with a 302 to the TLS server's /after. Following it goes direct,
  // so the body is "direct" and the proxy counts only this second request.
  EXPECT_EQ(RunExchange(*trusting, plan).body, "direct");
  EXPECT_EQ(proxy.RequestCount(), 2);
  ASSERT_EQ(secure.RequestCount(), 2);
  EXPECT_EQ(secure.Requests()[1].target, "/after");
}

// ---- misuse of the calls

TEST_F(CurlWinInetTest, CallsOnWrongHandlesFail) {
  char buffer[16];
  // Preset to 99 so the check can see the failed read reset the count to 0.
  DWORD count = 99;
  // 12345 was never handed out as a handle by this instance.
  EXPECT_FALSE(net_->InternetReadFile(12345, buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(net_->LastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(net_->InternetCloseHandle(0));

  HINTERNET internet = net_->InternetOpenA(Text("a"), INTERNET_OPEN_TYPE_DIRECT, Text(), Text(), 0);
  // A request can be opened on a connect handle only, not on an internet handle.
  EXPECT_EQ(net_->HttpOpenRequestA(internet, Text("GET"), Text("/"), Text("HTTP/1.1"), Text(),
                                   nullptr, 0, 0),
            0u);
  EXPECT_EQ(net_->LastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  HINTERNET connect = net_->InternetConnectA(internet, Text("127.0.0.1"), 1, Text(), Text(),
                                             INTERNET_SERVICE_HTTP, 0, 0);
  // Nothing is ever sent in this test, so port 1 is never reached.
  HINTERNET request = net_->HttpOpenRequestA(connect, Text("GET"), Text("/"), Text("HTTP/1.1"),
                                             Text(), nullptr, 0, 0);
  ASSERT_NE(request, 0u);
  // Reading before HttpSendRequestA is out of order, which gives
  // ERROR_INTERNET_INCORRECT_HANDLE_STATE.
  EXPECT_FALSE(net_->InternetReadFile(request, buffer, sizeof buffer, &count));
  EXPECT_EQ(net_->LastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  DWORD length = sizeof buffer;
  // No response yet, so there are no headers to query.
  EXPECT_FALSE(
      net_->HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, nullptr));
  EXPECT_TRUE(net_->InternetCloseHandle(request));
  // A handle that has been closed once is no longer valid.
  EXPECT_FALSE(net_->InternetCloseHandle(request));
  EXPECT_TRUE(net_->InternetCloseHandle(connect));
  EXPECT_TRUE(net_->InternetCloseHandle(internet));
}

TEST_F(CurlWinInetTest, SystemInstanceWorks) {
  LoopbackServer server(LoopbackServer::Script({OkResponse("system")}));
  EXPECT_EQ(RunExchange(SystemWinInet(), PlanFor(server, "/")).body, "system");
  // SystemWinInet returns the same instance on every call.
  EXPECT_EQ(&SystemWinInet(), &SystemWinInet());
}

// libcurl is loaded on first use; an instance that cannot load it fails every exchange at its
// first call, and nothing else breaks.
TEST(CurlWinInetWithoutLibcurl, EveryOpenFailsCleanly) {
  // The third setting names a libcurl file that does not exist, so loading it fails.
  auto net = MakeCurlWinInet({15000, "", "liblinkgrab-no-such-curl.so.4", "", {}});
  LoopbackServer server(LoopbackServer::Script({OkResponse("never")}));
  // Two rounds show a failed load fails again the same way rather than once only.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(net->InternetOpenA(Text("agent"), INTERNET_OPEN_TYPE_DIRECT, Text(), Text(), 0), 0u);
    EXPECT_EQ(net->LastError(), ERROR_INTERNET_INTERNAL_ERROR);
    ExchangeResult result = RunExchange(*net, PlanFor(server, "/"));
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.body, "");
  }
  EXPECT_FALSE(net->InternetSetCookieA(Text("http://127.0.0.1/"), Text("a"), Text("b")));
  EXPECT_EQ(net->LastError(), ERROR_INTERNET_INTERNAL_ERROR);
  EXPECT_TRUE(net->CookieLines().empty());
  // A handle value this instance never gave out.
  EXPECT_FALSE(net->InternetCloseHandle(0xC0DE0001));
  // None of the failed attempts reached the server.
  EXPECT_EQ(server.RequestCount(), 0);
  // The process's own instance still works beside it.
  EXPECT_EQ(RunExchange(SystemWinInet(), PlanFor(server, "/")).body, "never");
}

// The threads of this process, from /proc.
int ThreadCount() {
  // Each entry of /proc/self/task is one thread of this process.
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// A network that is made but never used starts no thread (and loads no libcurl); its first use
// starts it, from whichever thread asks, and the destructor stops it either way.
TEST(CurlNetworkThread, StartsWithTheFirstUseNotBeforeAndEndsEitherWay) {
  // A sanitizer runtime starts a helper thread of its own with the process's first new thread:
  // let that happen before counting.
  std::thread([] {}).join();
  const int before = ThreadCount();
  { curlnet::NetworkThread unused{curlnet::NetworkLimits{}}; }
  {
    curlnet::NetworkThread network{curlnet::NetworkLimits{}};
    // Constructed but not yet used, so no thread has been started.
    EXPECT_EQ(ThreadCount(), before);
    // The first use, Cookies() called from a short-lived thread, starts the network thread. The
    // asking thread is joined before counting, so the one extra thread belongs to the network.
    std::thread([&] { EXPECT_TRUE(network.Cookies().empty()); }).join();
    EXPECT_EQ(ThreadCount(), before + 1);
    // A later use does not start a second thread.
    EXPECT_NE(network.api(), nullptr);
    EXPECT_EQ(ThreadCount(), before + 1);
  }
  // Leaving the block destroys the network, which stops its thread. The unused network earlier
  // never had a thread to stop.
  EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
}  // namespace lg::test
