// The round trips the jobs cost a user on a real network come from connections and requests: the
// captcha job needs one connection for its two requests to the service, and the address job right
// after it needs no new one. A relay in front of the stand-in counts the connections, the stand-in
// the requests.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "bench/relay/tcp_relay.h"
#include "image/transcode.h"
#include "jobs/address_job.h"
#include "jobs/captcha_job.h"
#include "jobs/window_port.h"
#include "platform/wininet.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

// The two boxes the jobs read; what they write is kept only as far as the checks need.
class CountingWindow : public WindowPort {
 public:
  void SetBox(Box box, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_[static_cast<int>(box)] = Text(text);
  }
  Text ReadBox(Box box) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_[static_cast<int>(box)];
  }
  void WriteBox(Box box, const Text& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (box == Box::kPlainAddress) plain_ = text.bytes();
  }
  void SetCaption(const Text&) override {}
  void SetPicture(const ByteBuffer& image) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pictureSize_ = image.size();
  }
  std::string plain() {
    std::lock_guard<std::mutex> lock(mutex_);
    return plain_;
  }
  std::size_t pictureSize() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pictureSize_;
  }

 private:
  std::mutex mutex_;
  Text boxes_[5];
  std::string plain_;
  std::size_t pictureSize_ = 0;
};

class RoundTripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt's image plugins and the HTTP layer are set up once on the thread that lives to the end.
    TranscodeImage(ByteBuffer("not an image"), 2);
    SystemWinInet();
  }

  void SetUp() override {
    ASSERT_GT(service.Start(), 0);
    relay = std::make_unique<bench::TcpRelay>("127.0.0.1", service.port(), 0);
    ASSERT_GT(relay->Start(), 0);
    host = Text(relay->hostPort());
    const std::string fileId = service.files().front().id;
    window.SetBox(Box::kPageAddress, "http://" + relay->hostPort() + "/file/" + fileId);
  }

  void TearDown() override { relay->Stop(); }

  // Runs the captcha job and checks that it got its picture.
  void CaptchaJob() {
    window.SetPicture(ByteBuffer());
    FetchCaptcha(window, host);
    EXPECT_GT(window.pictureSize(), 0u);
  }
  // Answers the latest captcha and checks that the addresses came.
  void AddressJob() {
    window.SetBox(Box::kAnswer, service.latestCode());
    FetchAddresses(window, host);
    EXPECT_FALSE(window.plain().empty());
  }

  standin::StandinService service;
  std::unique_ptr<bench::TcpRelay> relay;
  Text host;
  CountingWindow window;
};

TEST_F(RoundTripTest, CaptchaJobSendsBothRequestsOnOneConnectionAndTheAddressJobOpensNone) {
  CaptchaJob();
  EXPECT_EQ(relay->connections(), 1);
  EXPECT_EQ(service.requests().size(), 2u);

  AddressJob();
  EXPECT_EQ(relay->connections(), 1);
  EXPECT_EQ(service.requests().size(), 3u);
}

TEST_F(RoundTripTest, ADroppedConnectionIsReplacedByOneNewConnectionWithoutAFailedRequest) {
  CaptchaJob();
  // As when the service closes an idle connection before the user has typed the answer.
  relay->CloseAll();
  AddressJob();
  CaptchaJob();
  EXPECT_EQ(relay->connections(), 2);
  EXPECT_EQ(service.requests().size(), 5u);
}

}  // namespace
}  // namespace lg
