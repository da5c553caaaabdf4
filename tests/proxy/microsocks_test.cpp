// The user's proxy setting naming a real SOCKS5 proxy (microsocks on loopback), names resolved
// by the proxy: the whole captcha job goes through it.
#include <gtest/gtest.h>

#include "platform/network_options.h"
#include "proxy/captcha_run.h"
#include "proxy/proxy_process.h"

namespace lg::test {
namespace {

ProxyProcess* proxy = nullptr;

class MicrosocksLayer : public ::testing::Environment {
 public:
  void SetUp() override {
    process_ = ProxyProcess::StartMicrosocks();
    ASSERT_TRUE(process_) << "microsocks did not start (scripts/setup installs it)";
    proxy = process_.get();
    StartHttpLayer(NetworkOptions{proxy->Url()});
  }
  void TearDown() override { process_.reset(); }

 private:
  std::unique_ptr<ProxyProcess> process_;
};

const auto* const layer = ::testing::AddGlobalTestEnvironment(new MicrosocksLayer);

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
