// Handing downloads to a real aria2c on loopback, with and without a secret token: the address
// as its redirects end with that address's cookies only, linkgrab's own file name, the folder
// only for an aria2 on this machine, and no proxy between linkgrab and a local aria2.
#include "download/aria2.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "download/aria2_process.h"
#include "download/temp_folder.h"
#include "platform/curl_network.h"
#include "platform/proxy_text.h"
#include "proxy/proxy_process.h"
#include "support/loopback_server.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes. A missing file gives an empty string, which then fails the
// comparison with the 1 MiB content instead of throwing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Destruction runs in reverse declaration order. The network thread ends first, then the service,
// then the temporary folder, so no transfer outlives the folder it writes into.
class Aria2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path();
    // One file, "a1", of 1u << 20 = 1,048,576 generated bytes. The name is not ASCII, so the
    // handed-over file name is checked byte for byte.
    service_.SetFiles({standin::StandinFile{"a1", "资料.bin", "", "", "", 1u << 20}});
    // Start returns the listening port. Zero or less means the service could not listen, and the
    // test stops there.
    ASSERT_GT(service_.Start(), 0);
  }

  // Waits until aria2 answers at all (it needs a moment to listen).
  void WaitForRpc(const Aria2Endpoint& endpoint) { WaitForRpc(network_, endpoint); }
  // Tests that build their own network thread (custom resolving, proxies) call this static form.
  // It tries 200 times, 25 ms apart, about 5 s in all. Any failure other than kUnreachable counts
  // as an answer. A refused token ends the wait, so an aria2 holding a secret can be waited for
  // with an empty one.
  static void WaitForRpc(curlnet::NetworkThread& network, const Aria2Endpoint& endpoint) {
    for (int i = 0; i < 200; ++i) {
      if (CallAria2(network, endpoint, "aria2.getVersion", {}).failure !=
          Aria2Failure::kUnreachable) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // FAIL() returns only from this helper. The caller carries on, and its first RPC then fails in
    // turn.
    FAIL() << "aria2c did not answer";
  }

  // The cookie header is computed from the store at the moment of the call. Cookies must therefore
  // be filed before FileDownload() is called, as the first test does.
  Aria2Download FileDownload() {
    Aria2Download d;
    d.address = Text(service_.PlainAddress(*service_.FindFile("a1")));
    d.cookieHeader = CookieHeaderFor(network_.Cookies(), d.address.bytes());
    d.userAgent = "test-agent/2.0";
    d.referrer = "http://" + service_.hostPort() + "/guest_loginV2.php";
    d.folder = folder_ + "/out";
    // linkgrab's own name for the file. The test then reads the file back under this name in the
    // "out" folder.
    d.fileName = "资料.bin";
    return d;
  }

  // Polls aria2 until the download ends; returns its last status.
  std::string WaitForStatus(const Aria2Endpoint& endpoint, const QString& gid) {
    return WaitForStatus(network_, endpoint, gid);
  }
  // Up to 600 polls, 50 ms apart, about 30 s. On timeout it returns whatever status it last read,
  // which may be empty if no answer parsed, so the EXPECT shows where the download stood.
  static std::string WaitForStatus(curlnet::NetworkThread& network, const Aria2Endpoint& endpoint,
                                   const QString& gid) {
    std::string status;
    for (int i = 0; i < 600; ++i) {
      // Only the "status" key is requested. The result is an object holding just that key.
      Aria2Answer answer = CallAria2(network, endpoint, "aria2.tellStatus",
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
  // With an empty secret the configuration file is written empty, and aria2 asks for no token.
  Aria2Process aria2(folder_, "");
  ASSERT_TRUE(aria2.started());
  const Aria2Endpoint endpoint{aria2.rpc(), ""};
  WaitForRpc(endpoint);
  // Cookie-file lines in the tab-separated Netscape form: domain, subdomain flag, path, secure
  // flag, expiry (0 for a session cookie), name and value.
  ASSERT_TRUE(network_.FileCookieLine("127.0.0.1\tFALSE\t/\tFALSE\t0\tPHPSESSID\ts3ss10n"));
  // Same host, but its path is /elsewhere/, which the file's path does not match. The header
  // checked below must hold PHPSESSID alone.
  ASSERT_TRUE(network_.FileCookieLine("127.0.0.1\tFALSE\t/elsewhere/\tFALSE\t0\tother\tno"));

  const Aria2Answer answer = SendToAria2(network_, endpoint, FileDownload());
  ASSERT_TRUE(answer.ok()) << answer.message;
  const QString gid = answer.result.toString();
  // aria2 answers addUri with a GID of 16 characters.
  EXPECT_EQ(gid.size(), 16);
  EXPECT_EQ(WaitForStatus(endpoint, gid), "complete");
  EXPECT_TRUE(ReadAll(folder_ + "/out/资料.bin") == standin::GeneratedContent(1u << 20));

  // The last recorded request is taken as aria2's download request; earlier ones may come from
  // other calls.
  const auto requests = service_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().cookie, "PHPSESSID=s3ss10n");
  EXPECT_EQ(requests.back().userAgent, "test-agent/2.0");
  EXPECT_EQ(requests.back().referer, "http://" + service_.hostPort() + "/guest_loginV2.php");
}

TEST_F(Aria2Test, TheSecretTokenIsSentAndAWrongOneIsReportedClearly) {
  Aria2Process aria2(folder_, "s3cret-t0ken");
  ASSERT_TRUE(aria2.started());
  // Waited for without the token. A refused call still proves aria2 is listening.
  WaitForRpc({aria2.rpc(), ""});

  const Aria2Answer right = SendToAria2(network_, {aria2.rpc(), "s3cret-t0ken"}, FileDownload());
  ASSERT_TRUE(right.ok()) << right.message;
  EXPECT_EQ(WaitForStatus({aria2.rpc(), "s3cret-t0ken"}, right.result.toString()), "complete");

  // A wrong token and a missing one must both come back as kUnauthorized with the same words.
  for (const std::string& secret : {std::string("wrong"), std::string()}) {
    const Aria2Answer refused = SendToAria2(network_, {aria2.rpc(), secret}, FileDownload());
    EXPECT_EQ(refused.failure, Aria2Failure::kUnauthorized);
    // aria2 拒绝了密钥
    EXPECT_EQ(Aria2FailureText(refused, aria2.rpc()).bytes(),
              "aria2 \xbe\xdc\xbe\xf8\xc1\xcb\xc3\xdc\xd4\xbf");
  }
}

TEST_F(Aria2Test, AnUnreachableRpcAddressIsReportedWithTheAddress) {
  // A free port that nothing listens on: the call cannot connect at all.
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

// The session's cookies as the store holds them: the first host's, and the final host's.
void FileHandOffCookies(curlnet::NetworkThread& network) {
  // The first line is the first host's session cookie. The other three are on the final host: one
  // under /download/, which matches the file; one marked secure, which must not go over plain
  // http; and one under /elsewhere/, which matches nothing.
  for (const char* line : {
           "127.0.0.1\tFALSE\t/\tFALSE\t0\tPHPSESSID\ts3ss10n",
           "localhost\tFALSE\t/download/\tFALSE\t0\tdl\tt0ken",
           "localhost\tFALSE\t/\tTRUE\t0\tsecure\tonly-https",
           "localhost\tFALSE\t/elsewhere/\tFALSE\t0\tother\tno",
       }) {
    // ASSERT inside a void helper returns only from the helper. The line that failed is printed
    // with it.
    ASSERT_TRUE(network.FileCookieLine(line)) << line;
  }
}

// The service's address redirects to the file on another host (localhost instead of 127.0.0.1),
// whose answer names the file in GBK.
TEST_F(Aria2Test, AriaGetsTheFinalAddressWithOnlyItsCookiesAndLinkgrabsFileName) {
  Aria2Process aria2(folder_, "");
  ASSERT_TRUE(aria2.started());
  const Aria2Endpoint endpoint{aria2.rpc(), ""};
  WaitForRpc(endpoint);
  FileHandOffCookies(network_);
  // Replaces the fixture's file with one whose Content-Disposition carries a GBK name. The saved
  // name must come from that header, not from the address.
  service_.SetFiles({standin::StandinFile{"a1", "测试文件.zip", "", "", "", 1u << 20}});
  standin::Faults faults;
  faults.disposition = standin::Disposition::kGbk;
  service_.SetFaults(faults);
  const std::string final =
      "http://localhost:" + std::to_string(service_.port()) + "/download/a1/x.bin";
  // The first server answers every request with a 302 to the final address.
  test::LoopbackServer first(test::LoopbackServer::Respond([&](const test::RawRequest&) {
    return test::HttpResponse(302, "Found", {"Location: " + final}, "");
  }));

  // A handoff carries no cookie header and no file name. HandToAria2 works both out by following
  // the address itself, as the checks below confirm.
  Aria2Handoff handoff;
  handoff.address = Text(first.Url("/go"));
  handoff.userAgent = "test-agent/2.0";
  handoff.referrer = "http://127.0.0.1/guest_loginV2.php";
  handoff.folder = folder_ + "/out";
  const Aria2Answer answer = HandToAria2(network_, endpoint, handoff);
  // The address failure is printed too, so a failed redirect walk is told apart from a failed RPC.
  ASSERT_TRUE(answer.ok()) << answer.message << DownloadErrorText(answer.address).bytes();
  EXPECT_EQ(WaitForStatus(endpoint, answer.result.toString()), "complete");
  EXPECT_TRUE(ReadAll(folder_ + "/out/测试文件.zip") == standin::GeneratedContent(1u << 20));
  // Exactly one entry in the out folder: the named file, with nothing else left beside it.
  EXPECT_EQ(temp_.Names("/out"), std::set<std::string>{"测试文件.zip"});

  // aria2 went to the final address at once, with that address's cookies and nothing else.
  ASSERT_EQ(first.RequestCount(), 1);
  // The only visit to the first host is linkgrab's own HEAD, carrying that host's cookie. aria2
  // never sees the redirecting address.
  EXPECT_EQ(first.Requests()[0].method, "HEAD");
  EXPECT_EQ(first.Requests()[0].Header("Cookie"), "PHPSESSID=s3ss10n");
  int fetched = 0;
  for (const standin::RecordedRequest& request : service_.requests()) {
    if (request.method != "GET") continue;
    ++fetched;
    EXPECT_EQ(request.path, "/download/a1/x.bin");
    EXPECT_EQ(request.cookie, "dl=t0ken");
    EXPECT_EQ(request.userAgent, "test-agent/2.0");
  }
  // At least one GET is required, or the loop above would check nothing.
  EXPECT_GT(fetched, 0);
}

// The address is checked before aria2 is called. The result is kAddressFailed, not kUnreachable,
// even though the RPC address is dead too.
TEST_F(Aria2Test, AnAddressThatFailsIsReportedAndAriaIsNotCalled) {
  // Nothing listens at the RPC address: a call would be reported as such.
  const Aria2Endpoint endpoint{
      "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/jsonrpc", ""};
  Aria2Handoff handoff;
  // An unknown file id, so the service answers 404.
  handoff.address = Text("http://" + service_.hostPort() + "/download/missing/x.bin");
  const Aria2Answer answer = HandToAria2(network_, endpoint, handoff);
  EXPECT_EQ(answer.failure, Aria2Failure::kAddressFailed);
  // 服务器返回错误：HTTP 404
  EXPECT_EQ(Aria2CaptionText(answer, endpoint).bytes(),
            "\xb7\xfe\xce\xf1\xc6\xf7\xb7\xb5\xbb\xd8\xb4\xed\xce\xf3\xa3\xba"
            "HTTP 404");
}

// An aria2 reached by a name (here resolved to loopback by the test) runs on another machine as
// far as linkgrab can tell: it keeps its own folder, and a token sent to it over plain http is
// named in the caption.
TEST_F(Aria2Test, AnAriaElsewhereKeepsItsOwnFolderAndTheCaptionWarnsOfTheTokenInTheClear) {
  Aria2Process aria2(folder_, "s3cret-t0ken");
  ASSERT_TRUE(aria2.started());
  curlnet::NetworkLimits limits;
  // A curl-style "host:port:address" entry. It resolves the made-up name to loopback for this
  // network thread only, so the text of the address is not loopback.
  limits.resolve = {"aria2.example:" + std::to_string(aria2.port()) + ":127.0.0.1"};
  curlnet::NetworkThread network(limits);
  const Aria2Endpoint endpoint{"http://aria2.example:" + std::to_string(aria2.port()) + "/jsonrpc",
                               "s3cret-t0ken"};
  WaitForRpc(network, endpoint);

  Aria2Handoff handoff;
  handoff.address = Text(service_.PlainAddress(*service_.FindFile("a1")));
  handoff.folder = folder_ + "/out";
  // No userAgent or referrer is set: the handoff works without them.
  const Aria2Answer answer = HandToAria2(network, endpoint, handoff);
  ASSERT_TRUE(answer.ok()) << answer.message;
  EXPECT_EQ(WaitForStatus(network, endpoint, answer.result.toString()), "complete");
  // With the folder withheld, aria2 saves into its own --dir, which is folder_ itself.
  EXPECT_TRUE(ReadAll(folder_ + "/资料.bin") == standin::GeneratedContent(1u << 20));
  // "out" is never created, so no folder was sent and none was made locally.
  EXPECT_FALSE(fs::exists(folder_ + "/out"));
  // 已发送到 aria2，GID：<gid>（注意：密钥经 HTTP 明文发送）
  EXPECT_EQ(Aria2CaptionText(answer, endpoint).bytes(),
            Aria2SentText(answer.result.toString().toStdString()).bytes() +
                "\xa3\xa8\xd7\xa2\xd2\xe2\xa3\xba\xc3\xdc\xd4\xbf\xbe\xad HTTP "
                "\xc3\xf7\xce\xc4\xb7\xa2\xcb\xcd\xa3\xa9");
}

TEST(Aria2CaptionText, WarnsOnlyWhenATokenTravelsUnencryptedToAnotherMachine) {
  // A sent answer holds only the GID as its result. The refused one holds only a failure.
  Aria2Answer sent;
  sent.result = QStringLiteral("0123456789abcdef");
  Aria2Answer refused;
  refused.failure = Aria2Failure::kUnauthorized;
  struct Case {
    std::string rpc;
    std::string secret;
    bool warned;
  };
  // Warned only when a token is set, the scheme is not https, and the host is not loopback. "HTTP"
  // in capitals counts as http, and an address with no scheme is read as http.
  const Case cases[] = {
      {"http://192.168.1.20:6800/jsonrpc", "t", true},
      {"HTTP://aria2.example/jsonrpc", "t", true},
      {"192.168.1.20:6800/jsonrpc", "t", true},  // no scheme: plain http
      {"https://192.168.1.20:6800/jsonrpc", "t", false},
      {"http://192.168.1.20:6800/jsonrpc", "", false},
      {"http://127.0.0.1:6800/jsonrpc", "t", false},
      {"http://localhost:6800/jsonrpc", "t", false},
      {"http://[::1]:6800/jsonrpc", "t", false},
  };
  const std::string warning =
      "\xa3\xa8\xd7\xa2\xd2\xe2\xa3\xba\xc3\xdc\xd4\xbf\xbe\xad HTTP "
      "\xc3\xf7\xce\xc4\xb7\xa2\xcb\xcd\xa3\xa9";
  // The warning is appended to the success caption and to the failure caption alike.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpc + " secret \"" + c.secret + "\"");
    const Aria2Endpoint endpoint{c.rpc, c.secret};
    EXPECT_EQ(Aria2CaptionText(sent, endpoint).bytes(),
              Aria2SentText("0123456789abcdef").bytes() + (c.warned ? warning : ""));
    EXPECT_EQ(Aria2CaptionText(refused, endpoint).bytes(),
              Aria2FailureText(refused, c.rpc).bytes() + (c.warned ? warning : ""));
  }
}

TEST(IsLoopbackAddress, OnlyThisMachinesLoopbackByItsText) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:6800/jsonrpc", true},
      {"http://127.1.2.3/jsonrpc", true},
      {"https://LOCALHOST:6800/jsonrpc", true},
      {"http://localhost.:6800/", true},
      {"http://[::1]:6800/jsonrpc", true},
      {"http://[::ffff:127.0.0.1]:6800/", true},
      {"http://user:pw@127.0.0.1:6800/", true},
      {"127.0.0.1:6800/jsonrpc", true},
      {"http://128.0.0.1/", false},
      {"http://10.0.0.2:6800/jsonrpc", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://localhost.example.com/", false},
      {"http://[::2]/", false},
      {"http://[::ffff:10.0.0.1]/", false},
      {"http://evil@example.com/?127.0.0.1", false},
      {"", false},
  };
  for (const auto& [url, loopback] : cases) {
    EXPECT_EQ(IsLoopbackAddress(url), loopback) << url;
  }
}

// Sets environment variables for the life of the object (before a network thread that reads
// them starts, until after it ends).
class ScopedEnvironment {
 public:
  // Each old value, or its absence, is saved before the variable is changed or unset. Otherwise
  // the destructor could not restore it.
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::optional<std::string>>> set) {
    for (auto& [name, value] : set) {
      const char* old = ::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // Restores each name to its saved value, unsetting those that did not exist before.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The call's body carries the token: a proxy named by the settings or the environment for
// everything else never sees a call to the aria2 on this machine.
TEST_F(Aria2Test, ACallToAnAriaOnThisMachineNeverGoesThroughAProxy) {
  // Needs tinyproxy on the machine. The assert message names the script that installs it.
  auto proxy = test::ProxyProcess::StartTinyproxy();
  ASSERT_TRUE(proxy) << "scripts/setup installs tinyproxy";
  Aria2Process aria2(folder_, "s3cret-t0ken");
  ASSERT_TRUE(aria2.started());
  const Aria2Endpoint endpoint{aria2.rpc(), "s3cret-t0ken"};
  // Two rounds: the proxy named in linkgrab's setting, then the proxy named by http_proxy. Both
  // no_proxy spellings are cleared, so any bypass comes from linkgrab and not from the
  // environment.
  for (const bool fromEnvironment : {false, true}) {
    SCOPED_TRACE(fromEnvironment ? "http_proxy" : "the proxy setting");
    // Declared before the network thread, so the variables are in place when the thread starts and
    // are restored only after it ends.
    ScopedEnvironment environment(
        {{"http_proxy", fromEnvironment ? std::optional<std::string>(proxy->Url()) : std::nullopt},
         {"no_proxy", std::nullopt},
         {"NO_PROXY", std::nullopt}});
    curlnet::NetworkLimits limits;
    // Only the first round sets the proxy in the settings. In the second round the proxy comes
    // from the environment alone.
    if (!fromEnvironment) limits.userProxy = ReadProxySetting(proxy->Url());
    curlnet::NetworkThread network(limits);
    WaitForRpc(network, endpoint);
    const Aria2Answer answer = CallAria2(network, endpoint, "aria2.getVersion", {});
    EXPECT_TRUE(answer.ok()) << answer.message;

    // Anything else still goes through the proxy; once it shows in the proxy's log, a call made
    // before it would show there too.
    curlnet::TransferRequest other;
    other.verb = "GET";
    // The marker differs per round, so round two cannot be satisfied by the log line round one
    // left behind.
    other.url = "http://" + service_.hostPort() + "/file/marker" + (fromEnvironment ? "2" : "1");
    ASSERT_TRUE(network.Start(other)->WaitForHeaders());
    EXPECT_TRUE(proxy->LogShows("/file/marker" + std::string(fromEnvironment ? "2" : "1")))
        << proxy->Log();
    // The getVersion calls ran before the marker request. With the marker in the log, a "jsonrpc"
    // entry would already be there if any call had gone through the proxy.
    EXPECT_EQ(proxy->Log().find("jsonrpc"), std::string::npos) << proxy->Log();
  }
}

TEST(CookieHeaderFor, TheCookiesTheStoreWouldSendForTheAddress) {
  // Expiry one hour ahead. The "expired" line's expiry of 1 lies long in the past, so that cookie
  // is never sent.
  const long long future = static_cast<long long>(std::time(nullptr)) + 3600;
  const std::string f = std::to_string(future);
  // The #HttpOnly_ prefix still marks a cookie for 127.0.0.1. ".example.com" with TRUE covers
  // subdomains, while "example.com" with FALSE covers that exact host only. "broken line" is
  // skipped without stopping the parse.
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
  // The port is ignored. The /download/ path matches, while /other/, secure and expired do not.
  // The cookies come out in store order.
  EXPECT_EQ(CookieHeaderFor(lines, "http://127.0.0.1:8765/download/a1/x.bin"),
            "PHPSESSID=abc; dl=1");
  // Over https the secure cookie joins. "/downloads" is not under "/download/", so dl is left out.
  EXPECT_EQ(CookieHeaderFor(lines, "https://127.0.0.1/downloads"), "PHPSESSID=abc; secure=x");
  // A subdomain gets only the domain-wide cookie; the exact-host one needs the exact host.
  EXPECT_EQ(CookieHeaderFor(lines, "http://files.example.com/a"), "site=y");
  // The host is compared without regard to case, and an address with no path is matched as "/".
  EXPECT_EQ(CookieHeaderFor(lines, "http://EXAMPLE.com"), "site=y; exact=z");
  // "notexample.com" merely ends in the same letters, so it is not a subdomain of example.com.
  EXPECT_EQ(CookieHeaderFor(lines, "http://notexample.com/"), "");
}

}  // namespace
}  // namespace lg
