// The user's proxy setting naming a real HTTP proxy (tinyproxy on loopback): every transfer
// without a proxy of its own goes through it, https included; a request's own proxy still wins
// for plain HTTP. An https request tunnels with CONNECT, and what it gets is the origin's answer,
// never the proxy's answer to CONNECT.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "download/download.h"
#include "download/temp_folder.h"
#include "http/request_runner.h"
#include "platform/curl_network.h"
#include "platform/proxy_text.h"
#include "platform/wininet.h"
#include "platform/wininet_exchange.h"
#include "proxy/captcha_run.h"
#include "proxy/proxy_layer.h"
#include "support/certificate_authority.h"
#include "support/loopback_server.h"
#include "text/buffers.h"

namespace lg::test {
namespace {

// Registered as a gtest global environment, so gtest sets the layer up before any test in this
// file runs; the layer is handed the tinyproxy starter to call.
const auto* const layer =
    ::testing::AddGlobalTestEnvironment(new ProxyLayer(&ProxyProcess::StartTinyproxy));
// A reference to the layer's static pointer, so each test sees whatever the layer stored there;
// every test asserts it is set before using it, so a proxy that never started fails the test
// instead of dereferencing null.
ProxyProcess*& proxy = ProxyLayer::proxy;

TEST(TinyproxyTest, CaptchaJobCompletesThroughTheProxy) {
  ASSERT_TRUE(proxy);
  standin::StandinService service;
  ASSERT_GT(service.Start(), 0);
  CaptchaRun run = RunCaptchaJob(service);
  EXPECT_TRUE(run.completed());
  EXPECT_FALSE(run.caption.empty());
  const std::string origin = "http://" + service.hostPort();
  EXPECT_TRUE(proxy->LogShows("GET " + origin + "/file/")) << proxy->Log();
  EXPECT_TRUE(proxy->LogShows("GET " + origin + "/randcodeV2.php")) << proxy->Log();
}

TEST(TinyproxyTest, HttpsGoesThroughTheProxyToo) {
  ASSERT_TRUE(proxy);
  auto tls = MakeSelfSignedCertificate();
  ASSERT_TRUE(tls);
  LoopbackServer secure(LoopbackServer::Script({OkResponse("secret")}), {tls});
  CurlWinInetOptions options;
  options.caFile = tls->certificate;
  options.proxy = proxy->Url();
  auto inet = MakeCurlWinInet(options);
  // INTERNET_FLAG_SECURE turns the plan into an https request, which a client can only send
  // through an HTTP proxy by tunnelling.
  ExchangeResult result = RunExchange(*inet, PlanFor(secure, "/s", INTERNET_FLAG_SECURE));
  EXPECT_EQ(result.body, "secret");
  // "CONNECT host:port" in the log shows the https request was tunnelled, not sent through the
  // proxy in the clear.
  EXPECT_TRUE(proxy->LogShows("CONNECT " + secure.HostPort())) << proxy->Log();
}

TEST(TinyproxyTest, RequestsOwnProxyStillWinsForPlainHttp) {
  ASSERT_TRUE(proxy);
  LoopbackServer own(LoopbackServer::Respond(
      [](const RawRequest& request) { return OkResponse("own proxy for " + request.target); }));
  LoopbackServer origin(LoopbackServer::Script({OkResponse("origin")}));
  Text url(origin.Url("/mine"));
  HttpRequestOptions options;
  options.proxy = Text(own.HostPort());
  EXPECT_EQ(HttpRequest(url, options), ByteBuffer("own proxy for " + origin.Url("/mine")));
  // Neither the origin nor tinyproxy saw the request, so the request's own proxy was used in place
  // of the user's setting.
  EXPECT_EQ(origin.RequestCount(), 0);
  EXPECT_EQ(proxy->Log().find("/mine"), std::string::npos);
}

// The origin answers a moment after the tunnel is up: a client that took the proxy's answer to
// CONNECT for the response would show it by then.
constexpr std::chrono::milliseconds kOriginDelay(300);

// A handler that answers every request on a connection with respond(request), after kOriginDelay.
LoopbackServer::Handler AfterADelay(std::function<std::string(const RawRequest&)> respond) {
  return [respond](LoopbackConnection& connection) {
    RawRequest request;
    while (connection.ReadRequest(&request)) {
      // The loop ends as soon as Pause or Send returns false, so a connection the client has
      // dropped ends the handler.
      if (!connection.Pause(kOriginDelay) || !connection.Send(respond(request))) return;
    }
  };
}

// One https request through a proxy with the WinINet calls, the header text queried as soon as
// the request is sent (as the transaction worker does), then the body read.
struct TunnelResult {
  bool sent = false;
  // Set from LastError only when HttpSendRequestA failed; it stays 0 after a successful send.
  DWORD error = 0;
  // Left empty when HttpQueryInfoA fails, which tells "no headers at all" apart from an empty
  // header text.
  std::optional<std::string> headers;
  std::string body;
  std::vector<std::string> cookies;  // the store's, after the exchange
};

TunnelResult GetThroughProxy(const std::string& proxyUrl, const std::string& caFile,
                             const LoopbackServer& origin, const std::string& path) {
  CurlWinInetOptions options;
  options.caFile = caFile;
  options.proxy = proxyUrl;
  // The proxy comes from these options; the tests expect it to be used even though InternetOpenA
  // below asks for a direct open type.
  auto inet = MakeCurlWinInet(options);
  TunnelResult result;
  HINTERNET internet =
      inet->InternetOpenA(Text("linkgrab-test/1.0"), INTERNET_OPEN_TYPE_DIRECT, Text(), Text(), 0);
  HINTERNET connect = inet->InternetConnectA(internet, Text("127.0.0.1"), origin.port(), Text(),
                                             Text(), INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = inet->HttpOpenRequestA(connect, Text("GET"), Text(path), Text("HTTP/1.1"),
                                             Text(), nullptr, INTERNET_FLAG_SECURE, 0);
  result.sent = inet->HttpSendRequestA(request, Text(), 0, nullptr, 0);
  // Read right after the failed send, before any later call could change the last error.
  if (!result.sent) result.error = inet->LastError();
  std::string text(4096, ' ');
  // Length goes in as the buffer's capacity (4096) and comes back as the number of bytes written,
  // which is why the text is cut to it below.
  DWORD length = static_cast<DWORD>(text.size());
  if (inet->HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &length, nullptr)) {
    result.headers = text.substr(0, length);
  }
  char buffer[2048];
  DWORD count = 0;
  // Reads until the call fails or returns zero bytes, the end of the body.
  while (inet->InternetReadFile(request, buffer, sizeof buffer, &count) && count > 0) {
    result.body.append(buffer, count);
  }
  // Taken before the handles are closed, while the exchange's cookie store is still held by inet.
  result.cookies = inet->CookieLines();
  // Handles close in the reverse of the order they were opened: request, then connection, then the
  // internet handle.
  inet->InternetCloseHandle(request);
  inet->InternetCloseHandle(connect);
  inet->InternetCloseHandle(internet);
  return result;
}

TEST(TinyproxyTunnel, TheResponseIsTheOriginsStatusHeadersAndCookies) {
  ASSERT_TRUE(proxy);
  auto authority = TestAuthority::Make();
  ASSERT_TRUE(authority);
  LoopbackServer origin(AfterADelay([](const RawRequest&) {
                          return HttpResponse(
                              201, "Created",
                              {"X-Origin: yes", "Set-Cookie: sid=abc123; Secure; Path=/"},
                              "from the origin");
                        }),
                        {authority->trusted()});

  const TunnelResult result =
      GetThroughProxy(proxy->Url(), authority->caFile(), origin, "/created");
  ASSERT_TRUE(result.sent) << result.error;
  ASSERT_TRUE(result.headers);
  // rfind with position 0 only matches at the start, so the header text must begin with the
  // origin's status line.
  EXPECT_EQ(result.headers->rfind("HTTP/1.1 201 Created\r\n", 0), 0u) << *result.headers;
  EXPECT_NE(result.headers->find("\r\nX-Origin: yes\r\n"), std::string::npos);
  EXPECT_NE(result.headers->find("\r\nSet-Cookie: sid=abc123; Secure; Path=/\r\n"),
            std::string::npos);
  // Without its first letter the text matches both "Connection established" and "connection
  // established", the proxy's reply to CONNECT in either spelling.
  EXPECT_EQ(result.headers->find("onnection established"), std::string::npos);
  EXPECT_EQ(result.body, "from the origin");
  EXPECT_EQ(result.cookies, std::vector<std::string>{"127.0.0.1\tFALSE\t/\tTRUE\t0\tsid\tabc123"});
  EXPECT_TRUE(proxy->LogShows("CONNECT " + origin.HostPort())) << proxy->Log();
}

TEST(TinyproxyTunnel, AnUntrustedCertificateOrARefusedTunnelFails) {
  ASSERT_TRUE(proxy);
  auto authority = TestAuthority::Make();
  ASSERT_TRUE(authority);
  // Allows tunnels to port 1 only, so it refuses the CONNECT to the origin.
  auto refusing = ProxyProcess::StartTinyproxyWith("ConnectPort 1");
  ASSERT_TRUE(refusing);
  struct Case {
    const char* what;
    TlsFiles certificate;
    std::string proxyUrl;
    DWORD error;
  };
  // The first origin shows a self-signed certificate that the authority's CA file does not vouch
  // for; the second shows a trusted one, but the proxy refuses the tunnel before any TLS starts.
  const Case cases[] = {
      {"a self-signed certificate", authority->selfSigned(), proxy->Url(),
       ERROR_INTERNET_INVALID_CA},
      {"a tunnel the proxy refuses", authority->trusted(), refusing->Url(),
       ERROR_INTERNET_CANNOT_CONNECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh origin per case, so RequestCount counts only that case's requests.
    LoopbackServer origin(AfterADelay([](const RawRequest&) { return OkResponse("secret"); }),
                          {c.certificate});
    const TunnelResult result = GetThroughProxy(c.proxyUrl, authority->caFile(), origin, "/s");
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.error, c.error);
    // gtest evaluates the streamed message only when the expectation fails, so headers is
    // dereferenced only when it holds a value.
    EXPECT_FALSE(result.headers) << *result.headers;
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(origin.RequestCount(), 0);
  }
  // The refusing proxy logged the CONNECT, so the failure came from its refusal and not from
  // failing to reach the proxy.
  EXPECT_TRUE(refusing->LogShows("CONNECT")) << refusing->Log();
}

// A file served over TLS with ranges and a validator: the first answer breaks off halfway, a
// range request (with a matching If-Range, when one is sent) gets the rest.
class ResumableFile {
 public:
  // content_ is declared before server_, so it is filled before the server starts and its handler,
  // which reads content_ through this, can serve it.
  explicit ResumableFile(const TlsFiles& certificate)
      : content_(MakeContent()), server_(Handler(), {certificate}) {}
  std::string Url() const { return server_.Url("/files/big.bin"); }
  const std::string& content() const { return content_; }
  std::vector<RawRequest> Requests() const { return server_.Requests(); }

 private:
  static std::string MakeContent() {
    std::string content(200000, '\0');
    // Byte i is i*7 mod 251: byte 1 is 7 and byte 36 is 252 mod 251 = 1. Since 7 and 251 share no
    // factor, the bytes repeat only every 251, so a splice at the wrong offset shows unless it is
    // off by a multiple of 251.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
    return content;
  }
  LoopbackServer::Handler Handler() {
    return [this](LoopbackConnection& connection) {
      RawRequest request;
      while (connection.ReadRequest(&request)) {
        // Every answer carries the same validators, so the second request can send either one back
        // in If-Range.
        const std::vector<std::string> lines = {"ETag: \"v1\"", "Accept-Ranges: bytes",
                                                "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT"};
        const auto range = request.Header("Range");
        const auto ifRange = request.Header("If-Range");
        if (range && range->rfind("bytes=", 0) == 0 &&
            (!ifRange || *ifRange == "\"v1\"" || *ifRange == lines[2].substr(15))) {
          // stoul stops at the '-': "bytes=100000-" gives first = 100000 and Content-Range "bytes
          // 100000-199999/200000". Only open-ended ranges are handled.
          const std::size_t first = std::stoul(range->substr(6));
          std::vector<std::string> partial = lines;
          partial.push_back("Content-Range: bytes " + std::to_string(first) + "-" +
                            std::to_string(content_.size() - 1) + "/" +
                            std::to_string(content_.size()));
          if (!connection.Pause(kOriginDelay) ||
              !connection.Send(HttpResponse(206, "Partial Content", partial,
                                            std::string_view(content_).substr(first)))) {
            return;
          }
          continue;
        }
        const std::string whole = HttpResponse(200, "OK", lines, content_);
        // Request 0 gets the headers plus the first 100000 of the 200000 body bytes, then the
        // close: short of its Content-Length, which the client sees as a lost connection.
        if (request.sequence == 0) {
          // Everything but the second half of the body, then the connection ends.
          connection.Send(std::string_view(whole).substr(0, whole.size() - content_.size() / 2));
          connection.Close();
          return;
        }
        if (!connection.Send(whole)) return;
      }
    };
  }
  std::string content_;
  LoopbackServer server_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TinyproxyTunnel, AResumedDownloadAppendsTheRestOfTheFile) {
  ASSERT_TRUE(proxy);
  auto authority = TestAuthority::Make();
  ASSERT_TRUE(authority);
  ResumableFile file(authority->trusted());
  curlnet::NetworkLimits limits;
  limits.caFile = authority->caFile();
  limits.userProxy = ReadProxySetting(proxy->Url());
  // One network thread serves both downloads.
  curlnet::NetworkThread network(limits);
  TempFolder folder;
  DownloadRequest request;
  request.address = Text(file.Url());
  request.folder = folder.path();

  {
    // The block ends the cut download before the resumed one is made from the same request and
    // folder.
    Download cut(network, request);
    ASSERT_TRUE(cut.WaitFinished(60000));
    EXPECT_EQ(cut.progress().error, DownloadError::kConnectionLost)
        << DownloadErrorText(cut.progress()).bytes();
  }
  Download resumed(network, request);
  ASSERT_TRUE(resumed.WaitFinished(60000));
  const DownloadProgress p = resumed.progress();
  ASSERT_EQ(p.state, DownloadState::kDone) << DownloadErrorText(p).bytes();
  EXPECT_TRUE(p.resumed);
  EXPECT_EQ(p.httpStatus, 206);
  // EXPECT_TRUE on the comparison keeps a failure from printing both 200000-byte strings.
  EXPECT_TRUE(ReadFile(folder.path() + "/big.bin") == file.content());
  // Only the finished file is left in the folder, with no partial or temporary file beside it.
  EXPECT_EQ(folder.Names(), std::set<std::string>{"big.bin"});
  const std::vector<RawRequest> requests = file.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The resume starts exactly at what the cut answer delivered: 200000 / 2 = 100000, so
  // "bytes=100000-".
  EXPECT_EQ(requests[1].Header("Range"),
            "bytes=" + std::to_string(file.content().size() / 2) + "-");
}

}  // namespace
}  // namespace lg::test
