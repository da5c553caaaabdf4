// The other proxy settings: a proxy that refuses connections fails the request and never lets
// it go direct; unset, libcurl's environment variables are honoured, no_proxy included;
// "direct" ignores them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "http/request_runner.h"
#include "http/worker_run.h"
#include "platform/wininet.h"
#include "proxy/captcha_run.h"
#include "proxy/proxy_layer.h"
#include "support/loopback_server.h"
#include "text/buffers.h"

namespace lg::test {
namespace {

// The process's layer names a proxy where nothing listens; the environment names tinyproxy
// for transfers of layers that leave the setting unset.
class RefusingLayer : public ProxyLayer {
 public:
  RefusingLayer() : ProxyLayer(&ProxyProcess::StartTinyproxy) {}

 protected:
  NetworkOptions Options(const ProxyProcess& started) override {
    ::setenv("http_proxy", started.Url().c_str(), 1);
    ::setenv("no_proxy", "bypass.test", 1);
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY"}) {
      ::unsetenv(name);
    }
    return {"http://127.0.0.1:" + std::to_string(UnusedPort())};
  }
};

const auto* const layer = ::testing::AddGlobalTestEnvironment(new RefusingLayer);
ProxyProcess*& proxy = ProxyLayer::proxy;

// One GET through the worker on the given layer; the body.
std::string RunWorker(WinInet& inet, const std::string& url) {
  return RunWorkerOn(inet, GetRecord(url)).slot(kBodySlot).bytes();
}

TEST(ProxySettingsTest, RefusingProxyFailsTheRequestAndNothingGoesDirect) {
  LoopbackServer origin(LoopbackServer::Script({OkResponse("direct")}));
  Text url(origin.Url("/x"));
  HttpRequestOptions options;
  options.timeoutSeconds = 20;
  EXPECT_TRUE(HttpRequest(url, options).empty());

  standin::StandinService service;
  ASSERT_GT(service.Start(), 0);
  EXPECT_FALSE(RunCaptchaJob(service).completed());
  EXPECT_TRUE(service.requests().empty());

  // A SOCKS proxy that refuses: the same.
  CurlWinInetOptions socks;
  socks.proxy = "socks5h://127.0.0.1:" + std::to_string(UnusedPort());
  EXPECT_EQ(RunWorker(*MakeCurlWinInet(socks), origin.Url("/y")), "");
  EXPECT_EQ(origin.ConnectionCount(), 0);
}

TEST(ProxySettingsTest, UnreadableSettingFailsEveryRequest) {
  LoopbackServer origin(LoopbackServer::Script({OkResponse("direct")}));
  CurlWinInetOptions options;
  options.proxy = "proxy.lan:3128";  // no scheme
  EXPECT_EQ(RunWorker(*MakeCurlWinInet(options), origin.Url("/x")), "");
  EXPECT_EQ(origin.ConnectionCount(), 0);
}

TEST(ProxySettingsTest, UnsetSettingHonoursTheEnvironment) {
  ASSERT_TRUE(proxy);
  LoopbackServer origin(LoopbackServer::Respond(
      [](const RawRequest& request) { return OkResponse("origin saw " + request.target); }));
  CurlWinInetOptions options;
  options.resolve = {"bypass.test:" + std::to_string(origin.port()) + ":127.0.0.1"};
  auto inet = MakeCurlWinInet(options);

  // http_proxy: through tinyproxy.
  EXPECT_EQ(RunWorker(*inet, origin.Url("/proxied")), "origin saw /proxied");
  EXPECT_TRUE(proxy->LogShows("GET " + origin.Url("/proxied"))) << proxy->Log();

  // no_proxy: straight to the origin.
  const std::string bypass = "http://bypass.test:" + std::to_string(origin.port()) + "/bypassed";
  EXPECT_EQ(RunWorker(*inet, bypass), "origin saw /bypassed");

  // "direct": the environment is ignored.
  CurlWinInetOptions direct;
  direct.proxy = "direct";
  EXPECT_EQ(RunWorker(*MakeCurlWinInet(direct), origin.Url("/direct")), "origin saw /direct");

  EXPECT_TRUE(proxy->LogShows("/proxied"));
  const std::string log = proxy->Log();
  EXPECT_EQ(log.find("bypass"), std::string::npos) << log;
  EXPECT_EQ(log.find("/direct"), std::string::npos) << log;
}

}  // namespace
}  // namespace lg::test
