// Cookies through the transaction worker and the libcurl WinINet together, against real servers
// on loopback reached under names of the test's choosing: the store alone decides which cookies
// are kept and under which host, however the worker hands them in, and a caller's cookie text
// stays with the site it was meant for.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "http/worker_run.h"
#include "platform/wininet.h"
#include "support/loopback_server.h"
#include "text/buffers.h"

namespace lg::test {
namespace {

struct WorkerResult {
  std::string body;
  std::string collected;  // the collected cookie text
};

// One exchange through the worker: GET url, with the caller's cookie text when given.
WorkerResult RunWorker(WinInet& inet, const std::string& url, const std::string& cookies = "") {
  RequestRecord back = RunWorkerOn(inet, GetRecord(url, cookies));
  return {back.slot(kBodySlot).bytes(), SlotText(back, kCollectedCookiesSlot).bytes()};
}

// A server that sets the cookies a "/set/<n>" target asks for (the n-th list of the server's
// settings) and answers every other target with the Cookie line it was sent ("<none>" without one);
// "/go/<url>" redirects.
class CookieServer {
 public:
  explicit CookieServer(std::vector<std::vector<std::string>> settings)
      : settings_(std::move(settings)),
        server_(LoopbackServer::Respond([this](const RawRequest& request) {
          const std::string& target = request.target;
          if (target.rfind("/set/", 0) == 0) {
            std::vector<std::string> lines;
            for (const auto& cookie : settings_.at(std::stoi(target.substr(5)))) {
              lines.push_back("Set-Cookie: " + cookie);
            }
            return OkResponse("set", lines);
          }
          if (target.rfind("/go/", 0) == 0) {
            return HttpResponse(302, "Found", {"Location: " + target.substr(4)}, "");
          }
          return OkResponse(request.Header("Cookie").value_or("<none>"));
        })) {}

  // "http://<name>:<port><path>"
  std::string Url(const std::string& name, const std::string& path) const {
    return "http://" + name + ":" + std::to_string(server_.port()) + path;
  }
  // Every name maps to 127.0.0.1.
  std::vector<std::string> Resolve(std::initializer_list<const char*> names) const {
    std::vector<std::string> entries;
    for (const char* name : names) {
      entries.push_back(std::string(name) + ":" + std::to_string(server_.port()) + ":127.0.0.1");
    }
    return entries;
  }
  LoopbackServer& server() { return server_; }

 private:
  std::vector<std::vector<std::string>> settings_;
  LoopbackServer server_;
};

std::unique_ptr<CurlWinInet> LayerFor(std::vector<std::string> resolve) {
  CurlWinInetOptions options;
  options.proxy = "direct";
  options.resolve = std::move(resolve);
  return MakeCurlWinInet(options);
}

bool StoreHolds(CurlWinInet& inet, const std::string& text) {
  auto lines = inet.CookieLines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Both ways a response's cookies reach the store: curl storing them as they arrive, and the
// worker's filing of a request that carried the caller's cookie text (the store neither sent
// nor stored anything for it).
class CookieAuthorityTest : public ::testing::TestWithParam<bool> {
 protected:
  std::string CallerCookies() const { return GetParam() ? "mine=1" : ""; }
};

TEST_P(CookieAuthorityTest, PublicSuffixDomainIsRefused) {
  CookieServer server({{"t=1; Domain=com.cn; path=/", "own=2; path=/"}, {}});
  auto inet = LayerFor(server.Resolve({"x.com.cn", "y.com.cn"}));
  WorkerResult set = RunWorker(*inet, server.Url("x.com.cn", "/set/0"), CallerCookies());
  EXPECT_EQ(set.body, "set");
  EXPECT_EQ(set.collected, "t=1;own=2;");  // what the response said, as ever
  EXPECT_FALSE(StoreHolds(*inet, "com.cn\tTRUE"));
  EXPECT_EQ(RunWorker(*inet, server.Url("y.com.cn", "/get")).body, "<none>");
  EXPECT_EQ(RunWorker(*inet, server.Url("x.com.cn", "/get")).body, "own=2");
}

TEST_P(CookieAuthorityTest, SecureCookieFromPlainHttpIsRefused) {
  CookieServer server({{"s=1; Secure; path=/", "p=2; path=/"}, {}});
  auto inet = LayerFor(server.Resolve({"plain.test"}));
  RunWorker(*inet, server.Url("plain.test", "/set/0"), CallerCookies());
  EXPECT_FALSE(StoreHolds(*inet, "\ts\t1"));
  EXPECT_TRUE(StoreHolds(*inet, "\tp\t2"));
  EXPECT_EQ(RunWorker(*inet, server.Url("plain.test", "/get")).body, "p=2");
}

TEST_P(CookieAuthorityTest, CrossHostRedirectFilesCookiesUnderTheHostThatSetThem) {
  // a.test keeps a session; a redirect to b.test, which sets a session of the same name, must
  // not overwrite it.
  CookieServer server({{"PHPSESSID=a; path=/"}, {"PHPSESSID=b; path=/"}});
  auto inet = LayerFor(server.Resolve({"a.test", "b.test"}));
  RunWorker(*inet, server.Url("a.test", "/set/0"));
  WorkerResult moved = RunWorker(
      *inet, server.Url("a.test", "/go/" + server.Url("b.test", "/set/1")), CallerCookies());
  EXPECT_EQ(moved.body, "set");
  EXPECT_EQ(moved.collected, "PHPSESSID=b;");
  EXPECT_EQ(RunWorker(*inet, server.Url("a.test", "/get")).body, "PHPSESSID=a");
  EXPECT_EQ(RunWorker(*inet, server.Url("b.test", "/get")).body, "PHPSESSID=b");
}

INSTANTIATE_TEST_SUITE_P(StoreAndCallerText, CookieAuthorityTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithCookieText" : "Stored"; });

TEST(CookieAuthorityTest, CookieTextStaysWithItsHost) {
  CookieServer server({});
  auto inet = LayerFor(server.Resolve({"a.test", "b.test"}));
  // The same host keeps it across a redirect; another host never sees it.
  EXPECT_EQ(
      RunWorker(*inet, server.Url("a.test", "/go/" + server.Url("a.test", "/x")), "secret=1").body,
      "secret=1");
  EXPECT_EQ(
      RunWorker(*inet, server.Url("a.test", "/go/" + server.Url("b.test", "/x")), "secret=1").body,
      "<none>");
  // Nor does the original host once the text has been withheld on the way.
  EXPECT_EQ(RunWorker(*inet,
                      server.Url("a.test", "/go/" + server.Url("b.test", "/go/") +
                                               server.Url("a.test", "/x")),
                      "secret=1")
                .body,
            "<none>");
}

TEST(CookieAuthorityTest, CookieTextIsNotSentFromHttpsToPlainHttp) {
  auto tls = MakeSelfSignedCertificate();
  ASSERT_TRUE(tls);
  LoopbackServer plain(LoopbackServer::Respond([](const RawRequest& request) {
    return OkResponse(request.Header("Cookie").value_or("<none>"));
  }));
  LoopbackServer secure(LoopbackServer::Respond([&](const RawRequest& request) {
                          if (request.target == "/down")
                            return HttpResponse(302, "Found", {"Location: " + plain.Url("/x")}, "");
                          return OkResponse(request.Header("Cookie").value_or("<none>"));
                        }),
                        {tls});
  CurlWinInetOptions options;
  options.proxy = "direct";
  options.caFile = tls->certificate;
  auto inet = MakeCurlWinInet(options);
  EXPECT_EQ(RunWorker(*inet, secure.Url("/same"), "secret=1").body, "secret=1");
  EXPECT_EQ(RunWorker(*inet, secure.Url("/down"), "secret=1").body, "<none>");
  ASSERT_EQ(plain.RequestCount(), 1);
  EXPECT_EQ(plain.Requests()[0].HeaderCount("Cookie"), 0);
}

}  // namespace
}  // namespace lg::test
