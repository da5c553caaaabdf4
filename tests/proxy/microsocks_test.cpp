// The user's proxy setting naming a real SOCKS5 proxy (microsocks on loopback), names resolved
// by the proxy: the whole captcha job goes through it.
#include <gtest/gtest.h>

#include "proxy/captcha_run.h"
#include "proxy/proxy_layer.h"

namespace lg::test {
namespace {

const auto* const layer =
    ::testing::AddGlobalTestEnvironment(new ProxyLayer(&ProxyProcess::StartMicrosocks));
ProxyProcess*& proxy = ProxyLayer::proxy;

TEST(MicrosocksTest, CaptchaJobCompletesThroughTheProxy) {
  ASSERT_TRUE(proxy);
  standin::StandinService service;
  ASSERT_GT(service.Start(), 0);
  CaptchaRun run = RunCaptchaJob(service);
  EXPECT_TRUE(run.completed());
  EXPECT_FALSE(run.caption.empty());
  EXPECT_EQ(service.requests().size(), 2u);
  // microsocks logs each connection it makes for a client.
  EXPECT_TRUE(proxy->LogShows("connected to " + service.hostPort())) << proxy->Log();
}

}  // namespace
}  // namespace lg::test
