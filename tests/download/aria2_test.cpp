// Handing downloads to a real aria2c on loopback, with and without a secret token.
#include "download/aria2.h"

#include <gtest/gtest.h>
#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "download/aria2_process.h"
#include "download/temp_folder.h"
#include "platform/curl_network.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Aria2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path();
    service_.SetFiles({standin::StandinFile{"a1", "资料.bin", "", "", "", 1u << 20}});
    ASSERT_GT(service_.Start(), 0);
  }

  // Waits until aria2 answers at all (it needs a moment to listen).
  void WaitForRpc(const Aria2Endpoint& endpoint) {
    for (int i = 0; i < 200; ++i) {
      if (CallAria2(network_, endpoint, "aria2.getVersion", {}).failure !=
          Aria2Failure::kUnreachable) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "aria2c did not answer";
  }

  Aria2Download FileDownload() {
    Aria2Download d;
    d.address = Text(service_.PlainAddress(*service_.FindFile("a1")));
    d.cookieHeader = CookieHeaderFor(network_.Cookies(), d.address.bytes());
    d.userAgent = "test-agent/2.0";
    d.referrer = "http://" + service_.hostPort() + "/guest_loginV2.php";
    d.folder = folder_ + "/out";
    d.fileName = "资料.bin";
    return d;
  }

  // Polls aria2 until the download ends; returns its last status.
  std::string WaitForStatus(const Aria2Endpoint& endpoint, const QString& gid) {
    std::string status;
    for (int i = 0; i < 600; ++i) {
      Aria2Answer answer = CallAria2(network_, endpoint, "aria2.tellStatus",
                                     {gid, QJsonArray{QStringLiteral("status")}});
      status = answer.result.toObject().value(QStringLiteral("status")).toString().toStdString();
      if (status == "complete" || status == "error" || status == "removed") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
  }

  TempFolder temp_;
  std::string folder_;
  standin::StandinService service_;
  curlnet::NetworkThread network_{curlnet::NetworkLimits{}};
};

TEST_F(Aria2Test, DownloadsTheFileByteExactWithTheSessionsCookie) {
  Aria2Process aria2(folder_, "");
  ASSERT_TRUE(aria2.started());
  const Aria2Endpoint endpoint{aria2.rpc(), ""};
  WaitForRpc(endpoint);
  ASSERT_TRUE(network_.FileCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tPHPSESSID\ts3ss10n"));
  ASSERT_TRUE(network_.FileCookieLine("127.0.0.1\tFALSE\t/elsewhere/\tFALSE\t0\tother\tno"));

  const Aria2Answer answer = SendToAria2(network_, endpoint, FileDownload());
  ASSERT_TRUE(answer.ok()) << answer.message;
  const QString gid = answer.result.toString();
  EXPECT_EQ(gid.size(), 16);
  EXPECT_EQ(WaitForStatus(endpoint, gid), "complete");
  EXPECT_TRUE(ReadAll(folder_ + "/out/资料.bin") == standin::GeneratedContent(1u << 20));

  const auto requests = service_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().cookie, "PHPSESSID=s3ss10n");
  EXPECT_EQ(requests.back().userAgent, "test-agent/2.0");
  EXPECT_EQ(requests.back().referer, "http://" + service_.hostPort() + "/guest_loginV2.php");
}

TEST_F(Aria2Test, TheSecretTokenIsSentAndAWrongOneIsReportedClearly) {
  Aria2Process aria2(folder_, "s3cret-t0ken");
  ASSERT_TRUE(aria2.started());
  WaitForRpc({aria2.rpc(), ""});

  const Aria2Answer right = SendToAria2(network_, {aria2.rpc(), "s3cret-t0ken"}, FileDownload());
  ASSERT_TRUE(right.ok()) << right.message;
  EXPECT_EQ(WaitForStatus({aria2.rpc(), "s3cret-t0ken"}, right.result.toString()), "complete");

  for (const std::string& secret : {std::string("wrong"), std::string()}) {
    const Aria2Answer refused = SendToAria2(network_, {aria2.rpc(), secret}, FileDownload());
    EXPECT_EQ(refused.failure, Aria2Failure::kUnauthorized);
    // aria2 拒绝了密钥
    EXPECT_EQ(Aria2FailureText(refused, aria2.rpc()).bytes(),
              "aria2 \xbe\xdc\xbe\xf8\xc1\xcb\xc3\xdc\xd4\xbf");
  }
}

TEST_F(Aria2Test, AnUnreachableRpcAddressIsReportedWithTheAddress) {
  const std::string rpc = "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/jsonrpc";
  const Aria2Answer answer = SendToAria2(network_, {rpc, "x"}, FileDownload());
  EXPECT_EQ(answer.failure, Aria2Failure::kUnreachable);
  // 无法连接 aria2 的 RPC 地址 <address>
  EXPECT_EQ(Aria2FailureText(answer, rpc).bytes(),
            "\xce\xde\xb7\xa8\xc1\xac\xbd\xd3 aria2 \xb5\xc4 RPC \xb5\xd8\xd6\xb7 " + rpc);
  // And an answer that is not aria2's.
  const Aria2Answer other =
      SendToAria2(network_, {"http://" + service_.hostPort() + "/jsonrpc", ""}, FileDownload());
  EXPECT_EQ(other.failure, Aria2Failure::kBadAnswer);
}

TEST(CookieHeaderFor, TheCookiesTheStoreWouldSendForTheAddress) {
  const long long future = static_cast<long long>(std::time(nullptr)) + 3600;
  const std::string f = std::to_string(future);
  const std::vector<std::string> lines = {
      "127.0.0.1\tFALSE\t/\tFALSE\t0\tPHPSESSID\tabc",
      "#HttpOnly_127.0.0.1\tFALSE\t/download/\tFALSE\t" + f + "\tdl\t1",
      "127.0.0.1\tFALSE\t/other/\tFALSE\t0\tother\tx",
      "127.0.0.1\tFALSE\t/\tTRUE\t0\tsecure\tx",
      "127.0.0.1\tFALSE\t/\tFALSE\t1\texpired\tx",
      ".example.com\tTRUE\t/\tFALSE\t0\tsite\ty",
      "example.com\tFALSE\t/\tFALSE\t0\texact\tz",
      "broken line",
  };
  EXPECT_EQ(CookieHeaderFor(lines, "http://127.0.0.1:8765/download/a1/x.bin"),
            "PHPSESSID=abc; dl=1");
  EXPECT_EQ(CookieHeaderFor(lines, "https://127.0.0.1/downloads"), "PHPSESSID=abc; secure=x");
  EXPECT_EQ(CookieHeaderFor(lines, "http://files.example.com/a"), "site=y");
  EXPECT_EQ(CookieHeaderFor(lines, "http://EXAMPLE.com"), "site=y; exact=z");
  EXPECT_EQ(CookieHeaderFor(lines, "http://notexample.com/"), "");
}

}  // namespace
}  // namespace lg
