// The user's proxy setting naming a real HTTP proxy (tinyproxy on loopback): every transfer
// without a proxy of its own goes through it, https included; a request's own proxy still wins
// for plain HTTP.
#include <gtest/gtest.h>

#include "http/request_runner.h"
#include "platform/wininet.h"
#include "platform/wininet_exchange.h"
#include "proxy/captcha_run.h"
#include "proxy/proxy_layer.h"
#include "support/loopback_server.h"
#include "text/buffers.h"

namespace lg::test {
namespace {

const auto* const layer =
    ::testing::AddGlobalTestEnvironment(new ProxyLayer(&ProxyProcess::StartTinyproxy));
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
  ExchangeResult result = RunExchange(*inet, PlanFor(secure, "/s", INTERNET_FLAG_SECURE));
  EXPECT_EQ(result.body, "secret");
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
  EXPECT_EQ(origin.RequestCount(), 0);
  EXPECT_EQ(proxy->Log().find("/mine"), std::string::npos);
}

}  // namespace
}  // namespace lg::test
