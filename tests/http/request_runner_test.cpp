// The request runner against real servers on 127.0.0.1: the raw loopback server where the bytes
// matter, the stand-in service for the service's own cookie round trip.
#include "http/request_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "http/transaction.h"
#include "platform/threads.h"
#include "platform/wininet.h"
#include "support/loopback_server.h"
#include "support/unused_port.h"
#include "text/buffers.h"
#include "text/memory_stream.h"
#include "text/primitives.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

using Clock = std::chrono::steady_clock;
using test::HttpResponse;
using test::LoopbackConnection;
using test::LoopbackServer;
using test::OkResponse;
using test::RawRequest;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// HttpRequest may rewrite the Text it is given by putting a scheme in front. The helper hands it a
// temporary, so that rewrite is dropped.
ByteBuffer Get(const std::string& url, const HttpRequestOptions& options = {}) {
  Text text(url);
  return HttpRequest(text, options);
}

HttpRequestOptions WithTimeout(int seconds) {
  HttpRequestOptions options;
  options.timeoutSeconds = seconds;
  return options;
}

HttpRequestOptions Decoded(int mode) {
  HttpRequestOptions options;
  options.decodeMode = mode;
  return options;
}

// Waits until every thread started through LaunchThread so far has ended (handles are issued in
// order and never reused). A worker given up on still runs for a moment after its transfer is
// cancelled; the test waits for it rather than leave it running into the next test or the exit.
bool EarlierThreadsEnd(std::uint32_t timeoutMs) {
  // Launching an empty thread yields the newest handle. Waiting on every handle from 1 up to it,
  // the probe included, covers every worker an earlier test started.
  ThreadHandle probe = LaunchThread([](std::uint32_t) {});
  for (ThreadHandle handle = 1; handle <= probe; ++handle) {
    if (!WaitThread(handle, timeoutMs)) return false;
  }
  return true;
}

// Waits until every memory stream opened so far is closed (handles are issued in order and never
// reused): the runner's streams, given up on or not, and the worker's header-line streams.
bool EarlierStreamsClosed(std::uint32_t timeoutMs) {
  // Opening and closing a probe stream gives the next handle to be issued, so every handle below
  // it was opened earlier. The probe itself is already closed and is left out of the loop.
  const StreamHandle probe = OpenMemoryStream();
  CloseStream(probe);
  const Clock::time_point start = Clock::now();
  for (StreamHandle handle = 1; handle < probe; ++handle) {
    // A seek that succeeds is taken to mean the stream is still open, and it is polled every 5 ms.
    // With a limit of 0, a stream still open fails the check after the first sleep, once more than
    // 0 ms have passed.
    while (SeekToStart(handle)) {
      if (MillisecondsSince(start) > timeoutMs) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

// The HTTP layer starts on the main thread, so that its one-time set-up (curl's and OpenSSL's)
// does not belong to a short-lived worker thread.
class HttpLayerEnvironment : public testing::Environment {
 public:
  // Runs once before the first test, so the layer exists before any test launches a worker thread.
  void SetUp() override { SystemWinInet(); }
};
// The framework takes ownership of the environment object. The constant exists only so that the
// registration runs during static initialisation.
const testing::Environment* const kHttpLayer =
    testing::AddGlobalTestEnvironment(new HttpLayerEnvironment);

// Built once and kept, since several tests compare a timed-out body against these exact bytes.
const ByteBuffer& TimeoutBytes() {
  static const ByteBuffer bytes = TextToBytes(TimeoutMessage());
  return bytes;
}

TEST(RequestRunnerTest, TimeoutMessageIsTheFixedGbkText) {
  // Pins the message's length and its first eight bytes, so any change to the text shows up here.
  EXPECT_EQ(TextLength(TimeoutMessage()), 94);
  EXPECT_EQ(TextLeft(TimeoutMessage(), 8), Text("\xB3\xAC\xCA\xB1\xB7\xB5\xBB\xD8"));  // 超时返回
}

TEST(RequestRunnerTest, BlankUrlDoesNothing) {
  // Each of the three texts counts as blank. The call returns at once with an empty body and does
  // not put a scheme in front of the caller's text.
  for (const char* blank : {"", "   ", "\xA1\xA1 "}) {
    Text url(blank);
    EXPECT_TRUE(HttpRequest(url).empty());
    EXPECT_EQ(url, Text(blank)) << "the caller's url is left alone";
  }
}

TEST(RequestRunnerTest, SchemeRule) {
  LoopbackServer server(
      LoopbackServer::Respond([](const RawRequest&) { return OkResponse("ok"); }));
  const std::string hostPort = server.HostPort();
  // https to a port where nothing listens: the address is what matters, and it fails fast.
  const std::string secure = "https://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/";
  const struct {
    std::string given;
    std::string after;
  } cases[] = {
      {hostPort + "/a", "http://" + hostPort + "/a"},
      {"http://" + hostPort + "/b", "http://" + hostPort + "/b"},
      // The scheme in any case is a scheme.
      {"HTTP://" + hostPort + "/c", "HTTP://" + hostPort + "/c"},
      {"hTtP://" + hostPort + "/d", "hTtP://" + hostPort + "/d"},
      {secure, secure},
      // Not trimmed: a leading space is part of the address.
      {" http://" + hostPort + "/", "http:// http://" + hostPort + "/"},
  };
  for (const auto& c : cases) {
    Text url(c.given);
    // The five-second limit keeps the case with no listener short.
    HttpRequest(url, WithTimeout(5));
    EXPECT_EQ(url.bytes(), c.after);
  }
  std::vector<RawRequest> requests = server.Requests();
  // Only the first four cases reach this server, and in this order; the https case goes to another
  // port.
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0].target, "/a");
  EXPECT_EQ(requests[1].target, "/b");
  EXPECT_EQ(requests[2].target, "/c");
  EXPECT_EQ(requests[3].target, "/d");
}

TEST(RequestRunnerTest, BodyHeadersAndCookiesComeBack) {
  // One scripted answer: two Set-Cookie lines, one other header and a body with a NUL in it.
  LoopbackServer server(LoopbackServer::Script(
      {HttpResponse(200, "OK", {"Set-Cookie: sid=abc; path=/", "Set-Cookie: lang=zh", "X-Test: 1"},
                    std::string("bo\0dy", 5))}));
  Text headers("old headers");
  Text cookies("old cookies");
  HttpRequestOptions options;
  options.responseHeaders = &headers;
  options.responseCookies = &cookies;
  ByteBuffer body = Get(server.Url("/page"), options);
  EXPECT_EQ(body, ByteBuffer(std::string("bo\0dy", 5))) << "raw bytes, NUL included";
  // The caller's old texts are replaced, not appended to. The header text starts with the status
  // line and ends with the blank line.
  EXPECT_EQ(TextLeft(headers, 17), Text("HTTP/1.1 200 OK\r\n"));
  EXPECT_GT(FindText(headers, Text("\r\nX-Test: 1\r\n")), 0);
  EXPECT_EQ(TextRight(headers, 4), Text("\r\n\r\n"));
  // Each Set-Cookie line adds its "name=value" and ";" in the order received; the attributes after
  // the first ";" are not included.
  EXPECT_EQ(cookies, Text("sid=abc;lang=zh;"));
}

TEST(RequestRunnerTest, LongHeaderBlockComesBackWhole) {
  std::vector<std::string> lines;
  // Eighty lines of about 75 bytes give roughly 6 KB of headers, far past one 2048-byte header
  // buffer. The cookie line comes last, so it is only found if the whole block was read.
  for (int i = 0; i < 80; ++i)
    lines.push_back("X-Filler-" + std::to_string(i) + ": " + std::string(60, 'f'));
  lines.push_back("Set-Cookie: longSid=7; path=/");
  LoopbackServer server(LoopbackServer::Script({HttpResponse(200, "OK", lines, "body")}));
  Text headers;
  Text cookies;
  HttpRequestOptions options;
  options.responseHeaders = &headers;
  options.responseCookies = &cookies;
  EXPECT_EQ(Get(server.Url(), options), ByteBuffer("body"));
  EXPECT_GT(TextLength(headers), 5 * 1024);
  EXPECT_GT(FindText(headers, Text("\r\nX-Filler-79: ")), 0);
  EXPECT_EQ(TextRight(headers, 4), Text("\r\n\r\n"));
  EXPECT_EQ(cookies, Text("longSid=7;"));
}

TEST(RequestRunnerTest, BodyOverTheLimitGivesTheEmptyBody) {
  // 100 << 20 is 104857600 bytes. A body this large must come back empty, whether its size is
  // announced or only met while reading.
  constexpr std::uint64_t kSize = 100ull << 20;
  LoopbackServer server([](LoopbackConnection& connection) {
    RawRequest request;
    if (!connection.ReadRequest(&request)) return;
    // Announced up front, or only found out while reading a body that runs to the close.
    const std::string length = request.target == "/announced"
                                   ? "Content-Length: " + std::to_string(kSize) + "\r\n"
                                   : "Connection: close\r\n";
    // The body is generated only once the header bytes have gone out.
    if (connection.Send("HTTP/1.1 200 OK\r\n" + length + "\r\n")) connection.SendGenerated(kSize);
    connection.Close();
  });
  for (const char* path : {"/announced", "/unannounced"}) {
    // The 60-second limit leaves time for the body to be cut off by its size rather than by the
    // clock. So the result is the empty body, not the timeout text.
    EXPECT_TRUE(Get(server.Url(path), WithTimeout(60)).empty()) << path;
  }
}

TEST(RequestRunnerTest, OutParametersLeftAloneWhenNotGiven) {
  LoopbackServer server(
      LoopbackServer::Script({HttpResponse(200, "OK", {"Set-Cookie: a=1"}, "x")}));
  Text headers("untouched");
  Text cookies("untouched");
  HttpRequestOptions onlyHeaders;
  onlyHeaders.responseHeaders = &headers;
  // Given only a header target, the call writes the headers and leaves the cookie text untouched.
  EXPECT_EQ(Get(server.Url(), onlyHeaders), ByteBuffer("x"));
  EXPECT_GT(FindText(headers, Text("Set-Cookie: a=1")), 0);
  EXPECT_EQ(cookies, Text("untouched"));

  headers = Text("untouched");
  HttpRequestOptions onlyCookies;
  onlyCookies.responseCookies = &cookies;
  EXPECT_EQ(Get(server.Url(), onlyCookies), ByteBuffer("x"));
  // The same rule the other way round: only the cookie target is written.
  EXPECT_EQ(cookies, Text("a=1;"));
  EXPECT_EQ(headers, Text("untouched"));
}

TEST(RequestRunnerTest, DecodeModes) {
  // "中文網頁" in UTF-8 and in Big5; a NUL after it, then more bytes.
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE7\xB6\xB2\xE9\xA0\x81";
  const std::string big5 = "\xA4\xA4\xA4\xE5\xBA\xF4\xAD\xB6";
  const std::string tail = std::string("\0after", 6);
  LoopbackServer server(LoopbackServer::Respond([&](const RawRequest& request) {
    return OkResponse(request.target == "/utf8" ? utf8 + tail : big5 + tail);
  }));
  // "中文網頁" and "中文网页" in GBK.
  const std::string gbkTraditional = "\xD6\xD0\xCE\xC4\xBE\x57\xED\x93";
  const std::string gbkSimplified = "\xD6\xD0\xCE\xC4\xCD\xF8\xD2\xB3";

  // Mode 1 converts the UTF-8 body and stops at the NUL, so "after" is lost. Mode 2 does the same
  // starting from Big5, giving the other GBK form.
  EXPECT_EQ(Get(server.Url("/utf8"), Decoded(1)).bytes(), gbkTraditional)
      << "converted up to the NUL";
  EXPECT_EQ(Get(server.Url("/big5"), Decoded(2)).bytes(), gbkSimplified);
  // Any other mode (0, 3 or -1), like leaving the mode unset, returns the raw bytes with the NUL
  // and tail included.
  for (int mode : {0, 3, -1}) {
    EXPECT_EQ(Get(server.Url("/utf8"), Decoded(mode)).bytes(), utf8 + tail) << mode;
  }
  EXPECT_EQ(Get(server.Url("/utf8")).bytes(), utf8 + tail);
}

TEST(RequestRunnerTest, PostBodyWithNulBytesArrivesWhole) {
  LoopbackServer server(LoopbackServer::Script({OkResponse("posted")}));
  const std::string data = std::string("a=1&\0b=\x1A\xFF", 10);
  HttpRequestOptions options;
  // Method 1 makes the request a POST, as the recorded method shows.
  options.method = 1;
  options.postData = ByteBuffer(data);
  options.cookies = Text("c=3");
  ByteBuffer body = Get(server.Url("/form"), options);
  EXPECT_EQ(body, ByteBuffer("posted"));
  ASSERT_EQ(server.RequestCount(), 1);
  RawRequest request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/form");
  EXPECT_EQ(request.body, data);
  // "10" counts every byte of the data, the NUL included.
  EXPECT_EQ(request.Header("Content-Length"), "10");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  // The caller's cookie text is sent as the Cookie header, and the Referer defaults to the
  // request's own address.
  EXPECT_EQ(request.Header("Cookie"), "c=3");
  EXPECT_EQ(request.Header("Accept-Language"), "zh-cn");
  EXPECT_EQ(request.Header("Referer"), server.Url("/form"));
  EXPECT_EQ(request.Header("User-Agent"), DefaultUserAgent().bytes());
}

TEST(RequestRunnerTest, RedirectsFollowedUnlessSwitchedOff) {
  LoopbackServer server(LoopbackServer::Respond([](const RawRequest& request) {
    if (request.target == "/from") return HttpResponse(302, "Found", {"Location: /to"}, "moved");
    return OkResponse("arrived");
  }));
  // By default the 302 is followed to /to.
  EXPECT_EQ(Get(server.Url("/from")), ByteBuffer("arrived"));
  Text headers;
  HttpRequestOptions options;
  options.allowRedirects = false;
  options.responseHeaders = &headers;
  // With redirects off, the 302's own body and status line come back.
  EXPECT_EQ(Get(server.Url("/from"), options), ByteBuffer("moved"));
  EXPECT_EQ(TextLeft(headers, 13), Text("HTTP/1.1 302 "));
}

TEST(RequestRunnerTest, ProxyServesPlainHttpOnly) {
  LoopbackServer proxy(LoopbackServer::Script({OkResponse("via proxy")}));
  HttpRequestOptions options = WithTimeout(10);
  options.proxy = Text(proxy.HostPort());
  // The host name cannot resolve, so the answer can only have come from the proxy. The recorded
  // target is the full absolute address, as a proxy receives it.
  EXPECT_EQ(Get("http://linkgrab.invalid/x?y=1", options), ByteBuffer("via proxy"));
  ASSERT_EQ(proxy.RequestCount(), 1);
  EXPECT_EQ(proxy.Requests()[0].target, "http://linkgrab.invalid/x?y=1");
  // An https address goes direct: here to a port where nothing listens.
  EXPECT_TRUE(
      Get("https://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/", options).empty());
  EXPECT_EQ(proxy.RequestCount(), 1);
  // The https request made no connection to the proxy: one connection and one request in all.
  EXPECT_EQ(proxy.ConnectionCount(), 1);
}

TEST(RequestRunnerTest, ProxyTextIsReadWholeAndAnUnreadableOneFails) {
  LoopbackServer proxy(LoopbackServer::Respond(
      [](const RawRequest& request) { return OkResponse("via proxy " + request.target); }));
  LoopbackServer origin(LoopbackServer::Script({OkResponse("direct")}));
  const std::string address = origin.Url("/x");
  const std::string port = std::to_string(proxy.port());
  // Blanks, an http:// prefix and lists: the request goes through the proxy.
  for (const std::string& text :
       {"  " + proxy.HostPort(), proxy.HostPort() + " \t", "http://" + proxy.HostPort(),
        "HTTP://127.0.0.1:" + port + "/", proxy.HostPort() + ";127.0.0.1:1",
        proxy.HostPort() + " 127.0.0.1:1"}) {
    HttpRequestOptions options = WithTimeout(10);
    options.proxy = Text(text);
    EXPECT_EQ(Get(address, options), ByteBuffer("via proxy " + address)) << '"' << text << '"';
  }
  // A proxy that cannot be read fails the request; it never goes direct.
  for (const std::string& text : {std::string("127.0.0.1:abc"), std::string("127.0.0.1:70000"),
                                  "socks5://" + proxy.HostPort(), std::string(":" + port)}) {
    HttpRequestOptions options = WithTimeout(10);
    options.proxy = Text(text);
    // A port with letters, a port above 65535, a socks5 scheme and a missing host each make the
    // request fail.
    EXPECT_TRUE(Get(address, options).empty()) << '"' << text << '"';
  }
  // The origin was never connected to, not even as a fallback for a failed proxy.
  EXPECT_EQ(origin.ConnectionCount(), 0);
}

TEST(RequestRunnerTest, StalledServerTimesOutAtTheLimitAndTheTransferEnds) {
  // Set when Stall returns; the test reads that as the client's side of the connection having
  // closed.
  std::atomic<bool> peerGone{false};
  LoopbackServer server([&](LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.Stall();
    peerGone = true;
  });
  Text headers("kept");
  Text cookies("kept too");
  HttpRequestOptions options = WithTimeout(2);
  // A decode mode is set to show that the timeout text is returned unconverted.
  options.decodeMode = 1;
  options.responseHeaders = &headers;
  options.responseCookies = &cookies;
  const Clock::time_point start = Clock::now();
  ByteBuffer body = Get(server.Url("/slow"), options);
  const long long elapsed = MillisecondsSince(start);
  EXPECT_EQ(body, TimeoutBytes()) << "not converted, whatever the decode mode";
  // The wait lasts at least the two-second limit.
  EXPECT_GE(elapsed, 2000);
  // Well short of a second full wait: a wait that started over would take twice the limit.
  EXPECT_LT(elapsed, 3500) << "the limit is honoured";
  // On a timeout, neither out parameter is written.
  EXPECT_EQ(headers, Text("kept"));
  EXPECT_EQ(cookies, Text("kept too"));
  // The worker's transfer was cancelled: the server sees its connection go.
  const Clock::time_point cancelled = Clock::now();
  // Polls every 10 ms, for up to two seconds, for the server to see the cancelled transfer.
  while (!peerGone && MillisecondsSince(cancelled) < 2000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(peerGone);
  EXPECT_TRUE(EarlierThreadsEnd(2000)) << "the worker ends once its transfer is cancelled";
  // A limit of 0 means the check fails almost at once if any stream is still open.
  EXPECT_TRUE(EarlierStreamsClosed(0)) << "the runner closed its stream";
}

TEST(RequestRunnerTest, LimitOfZeroOrLessTimesOutAtOnce) {
  // A server that never answers: a runner that sent the request would wait out some limit.
  LoopbackServer server([](LoopbackConnection& connection) {
    // The handler stalls only after reading a request; if none arrives it returns and there is
    // nothing to wait on.
    if (connection.ReadRequest()) connection.Stall();
  });
  // Both zero and a negative limit are taken as already expired.
  for (int seconds : {0, -5}) {
    Text headers("kept");
    HttpRequestOptions options = WithTimeout(seconds);
    options.responseHeaders = &headers;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Get(server.Url(), options), TimeoutBytes()) << seconds;
    // Far below the shortest limit that can be given (a second).
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_EQ(headers, Text("kept"));
  }
  // Waiting 200 ms for a first request that never comes shows the runner gave up before sending
  // anything.
  EXPECT_FALSE(server.WaitForRequests(1, std::chrono::milliseconds(200))) << "nothing was sent";
}

TEST(RequestRunnerTest, UnreachablePortGivesTheEmptyBody) {
  Text headers;
  Text cookies("old");
  HttpRequestOptions options = WithTimeout(20);
  options.responseHeaders = &headers;
  options.responseCookies = &cookies;
  const Clock::time_point start = Clock::now();
  // A refused connection on an unused port ends the call well inside the 20-second limit.
  ByteBuffer body = Get("http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/", options);
  EXPECT_TRUE(body.empty());
  EXPECT_LT(MillisecondsSince(start), 5000);
  // With no response, the header target receives 2048 blanks, the size of the header buffer, while
  // the cookie text is emptied.
  EXPECT_EQ(headers, BlankText(2048)) << "no response: the header buffer as it was";
  EXPECT_EQ(cookies, Text());
}

TEST(RequestRunnerTest, UnreadablePortFailsAndNothingConnects) {
  LoopbackServer server(LoopbackServer::Script({OkResponse("reached")}));
  const std::string port = std::to_string(server.port());
  // Letters after the port, a fractional port, the real port plus 65536, port 0 and an https port
  // of letters must all be refused. A 16-bit truncation of port + 65536 would give back this
  // server's own port; for example 40000 + 65536 = 105536 truncates to 40000.
  const std::vector<std::string> addresses = {
      "http://127.0.0.1:" + port + "abc/", "http://127.0.0.1:" + port + ".5/",
      "http://127.0.0.1:" + std::to_string(server.port() + 65536) + "/", "http://127.0.0.1:0/",
      "https://127.0.0.1:abc/"};
  for (const std::string& address : addresses) {
    EXPECT_TRUE(Get(address, WithTimeout(20)).empty()) << address;
  }
  EXPECT_EQ(server.ConnectionCount(), 0);
  // The same server answers a well-formed address, so the zero connections above come from the
  // addresses alone.
  EXPECT_EQ(Get(server.Url("/"), WithTimeout(20)), ByteBuffer("reached"));
}

// A job thread that is stopped while its request waits.
struct StoppedJob {
  // LaunchThread takes a plain function with a number, so the job's input and results pass through
  // static members. elapsedMs stays -1 until the request returns.
  static inline std::string url;
  static inline ByteBuffer result;
  static inline long long elapsedMs = -1;
  static void Run(std::uint32_t) {
    const Clock::time_point start = Clock::now();
    result = Get(url, WithTimeout(30));
    elapsedMs = MillisecondsSince(start);
  }
};

TEST(RequestRunnerTest, StoppingTheCallerEndsTheWait) {
  std::atomic<bool> peerGone{false};
  LoopbackServer server([&](LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.Stall();
    peerGone = true;
  });
  StoppedJob::url = server.Url("/slow");
  ThreadHandle job = LaunchThread(&StoppedJob::Run);
  ASSERT_NE(job, 0u);
  // Stopping only after the server has the request ensures the job is already inside its wait.
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(5)));
  EXPECT_TRUE(StopThread(job));
  ASSERT_TRUE(WaitThread(job, 2000)) << "the job runs on without waiting for the network";
  // A stopped caller gets the timeout text, long before its 30-second limit.
  EXPECT_EQ(StoppedJob::result, TimeoutBytes());
  EXPECT_LT(StoppedJob::elapsedMs, 5000);
  const Clock::time_point stopped = Clock::now();
  while (!peerGone && MillisecondsSince(stopped) < 2000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(peerGone) << "the worker's transfer was cancelled too";
  EXPECT_TRUE(EarlierThreadsEnd(2000));
  EXPECT_TRUE(EarlierStreamsClosed(0));
}

// A cookie set by one request comes back on the next, on this thread and on another, so the cookie
// store is shared across threads.
TEST(RequestRunnerTest, CookiesCarryAcrossRequestsAndThreads) {
  LoopbackServer server(LoopbackServer::Respond([](const RawRequest& request) {
    if (request.target == "/set") {
      return HttpResponse(200, "OK", {"Set-Cookie: runnerSid=42; path=/"}, "set");
    }
    // /check echoes whatever Cookie header it received, or nothing.
    return OkResponse(request.Header("Cookie").value_or(""));
  }));
  EXPECT_EQ(Get(server.Url("/set")), ByteBuffer("set"));
  EXPECT_NE(Get(server.Url("/check")).bytes().find("runnerSid=42"), std::string::npos);
  std::string fromOtherThread;
  std::thread([&] { fromOtherThread = Get(server.Url("/check")).bytes(); }).join();
  EXPECT_NE(fromOtherThread.find("runnerSid=42"), std::string::npos);
}

TEST(RequestRunnerTest, StandinSessionCookieComesBackOnTheNextRequest) {
  standin::StandinService service;
  // Start must give a positive result before any request is made.
  ASSERT_GT(service.Start(), 0);
  const std::string id = standin::StandinService::DefaultFiles().at(0).id;
  // The first request makes the service open a session, which it reports through latestSession.
  ByteBuffer picture =
      Get("http://" + service.hostPort() + "/randcodeV2.php?fid=" + id + "&rand=123");
  EXPECT_GT(picture.size(), 0);
  const std::string session = service.latestSession();
  ASSERT_FALSE(session.empty());
  // The second request runs on another thread, so the session cookie can only come from the shared
  // store.
  std::thread([&] { Get(service.PageUrl(id)); }).join();
  std::vector<standin::RecordedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request's recorded Cookie header must contain the session opened by the first.
  EXPECT_NE(requests[1].cookie.find("PHPSESSID=" + session), std::string::npos)
      << requests[1].cookie;
}

TEST(RequestRunnerTest, FiftyThreadsAllComplete) {
  LoopbackServer server(LoopbackServer::Respond(
      [](const RawRequest& request) { return OkResponse("answer to " + request.target); }));
  // Fifty threads run at once, each with its own path, so a body delivered to the wrong caller
  // shows up as a mismatch.
  constexpr int kThreads = 50;
  std::vector<std::string> bodies(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back(
        [&, i] { bodies[i] = Get(server.Url("/n" + std::to_string(i)), WithTimeout(30)).bytes(); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(bodies[i], "answer to /n" + std::to_string(i));
  // After all fifty calls have returned, every stream they opened must be closed.
  EXPECT_TRUE(EarlierStreamsClosed(0)) << "no call leaves a stream open";
}

}  // namespace
}  // namespace lg
