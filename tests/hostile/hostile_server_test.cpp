// HttpRequest, DownloadImage and the captcha job against a raw server on 127.0.0.1 that
// misbehaves: broken or huge responses, stalls, resets, redirect loops, pictures that claim to be
// enormous. Each case checks the outcome the caller gets, that it came within its time limit, and
// that the next request to the same server still works.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/request_runner.h"
#include "image/transcode.h"
#include "jobs/app_state.h"
#include "jobs/captcha_job.h"
#include "jobs/window_port.h"
#include "support/loopback_server.h"
#include "support/unused_port.h"
#include "text/buffers.h"
#include "text/codepages.h"
#include "text/markers.h"

namespace lg {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::ChunkedBody;
using test::HttpResponse;
using test::LoopbackConnection;
using test::LoopbackServer;
using test::OkResponse;
using test::RawRequest;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
const std::string kNoResponseHeaders(2048, ' ');  // the header text when there was no response

long MaxRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Misbehaves on the first request the server reads, then answers every later request, on any
// connection, with the body "next". `hostile` returns whether its connection may go on.
LoopbackServer::Handler HostileFirst(std::function<bool(LoopbackConnection&)> hostile) {
  auto first = std::make_shared<std::atomic<bool>>(true);
  return [first, hostile](LoopbackConnection& connection) {
    RawRequest request;
    while (connection.ReadRequest(&request)) {
      if (first->exchange(false)) {
        if (!hostile(connection)) return;
      } else if (!connection.Send(OkResponse("next"))) {
        return;
      }
    }
  };
}

// Sends the bytes and keeps the connection.
LoopbackServer::Handler SendsFirst(std::string response) {
  return HostileFirst([response](LoopbackConnection& c) { return c.Send(response); });
}

// Sends the bytes and closes the connection.
LoopbackServer::Handler SendsAndClosesFirst(std::string response) {
  return HostileFirst([response](LoopbackConnection& c) {
    c.Send(response);
    c.Close();
    return false;
  });
}

struct Outcome {
  ByteBuffer body;
  Text headers;
  Text cookies;
  milliseconds elapsed;
};

Outcome Fetch(const std::string& url, int timeoutSeconds) {
  Text address(url);
  Outcome outcome{ByteBuffer(), Text("untouched"), Text("untouched"), milliseconds(0)};
  HttpRequestOptions options;
  options.timeoutSeconds = timeoutSeconds;
  options.responseHeaders = &outcome.headers;
  options.responseCookies = &outcome.cookies;
  const auto start = Clock::now();
  outcome.body = HttpRequest(address, options);
  outcome.elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return outcome;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

class HostileServerTest : public ::testing::Test {
 protected:
  // The request after a hostile one, to the same server, gets its own answer.
  static void ExpectNextRequestWorks(const LoopbackServer& server) {
    const Outcome next = Fetch(server.Url("/next"), 10);
    EXPECT_EQ(next.body.view(), "next") << "the request after the hostile one";
    EXPECT_TRUE(StartsWith(next.headers.view(), "HTTP/1.1 200 OK\r\n"));
  }
};

// ---- broken responses

TEST_F(HostileServerTest, GarbageInsteadOfAStatusLine) {
  LoopbackServer server(SendsAndClosesFirst("SSH-2.0-OpenSSH_9.2\r\nnot http at all\r\n\r\nbody"));
  const Outcome outcome = Fetch(server.Url("/garbage"), 10);
  EXPECT_TRUE(outcome.body.empty());
  EXPECT_EQ(outcome.headers.bytes(), kNoResponseHeaders);
  EXPECT_LT(outcome.elapsed, seconds(10));
  ExpectNextRequestWorks(server);
}

// A long header line comes back whole. libcurl reads no header line of 100 KiB or more (its
// CURL_MAX_HTTP_HEADER, fixed when libcurl is built): such a response fails like a header block
// over 256 KiB, cleanly.
TEST_F(HostileServerTest, HeaderLineOf100KiB) {
  struct Case {
    std::uint64_t length;  // of the line with its CR LF
    bool fits;
  };
  for (const Case& c : {Case{64 * kKiB, true}, Case{100 * kKiB - 4, true}, Case{100 * kKiB, false},
                        Case{200 * kKiB, false}}) {
    SCOPED_TRACE(c.length);
    const std::string line = "X-Long: " + std::string(c.length - 10, 'x');
    LoopbackServer server(SendsFirst(OkResponse("long", {line})));
    const Outcome outcome = Fetch(server.Url("/long-line"), 10);
    if (c.fits) {
      EXPECT_EQ(outcome.body.view(), "long");
      EXPECT_NE(outcome.headers.view().find("\r\n" + line + "\r\n"), std::string_view::npos);
    } else {
      EXPECT_TRUE(outcome.body.empty());
      EXPECT_EQ(outcome.headers.bytes(), kNoResponseHeaders);
    }
    EXPECT_LT(outcome.elapsed, seconds(10));
    ExpectNextRequestWorks(server);
  }
}

TEST_F(HostileServerTest, TenThousandHeaderLinesComeBackWhole) {
  std::vector<std::string> lines;
  for (int i = 0; i < 10000; ++i) lines.push_back("X-" + std::to_string(i) + ": 1");
  LoopbackServer server(SendsFirst(OkResponse("many", lines)));
  const Outcome outcome = Fetch(server.Url("/many-lines"), 10);
  EXPECT_EQ(outcome.body.view(), "many");
  EXPECT_NE(outcome.headers.view().find("\r\nX-0: 1\r\n"), std::string_view::npos);
  EXPECT_NE(outcome.headers.view().find("\r\nX-9999: 1\r\n"), std::string_view::npos);
  EXPECT_TRUE(outcome.headers.view().size() > 10000 * 8);
  EXPECT_LT(outcome.elapsed, seconds(10));
  ExpectNextRequestWorks(server);
}

// Over 256 KiB of header lines the exchange counts as failed.
TEST_F(HostileServerTest, HeaderBlockOverTheLimitFails) {
  std::vector<std::string> lines;
  for (int i = 0; i < 10000; ++i)
    lines.push_back("X-Padding-" + std::to_string(i) + ": " + std::string(20, 'p'));
  LoopbackServer server(SendsAndClosesFirst(OkResponse("too much", lines)));
  const Outcome outcome = Fetch(server.Url("/header-flood"), 10);
  EXPECT_TRUE(outcome.body.empty());
  EXPECT_EQ(outcome.headers.bytes(), kNoResponseHeaders);
  EXPECT_LT(outcome.elapsed, seconds(10));
  ExpectNextRequestWorks(server);
}

TEST_F(HostileServerTest, OddSetCookieLines) {
  const std::string big(8 * kKiB, 'v');
  LoopbackServer server(SendsFirst(OkResponse(
      "cookies", {"Set-Cookie: novalue", "Set-Cookie: empty=", "Set-Cookie: =nameless",
                  "Set-Cookie: big=" + big + "; path=/", "Set-Cookie: plain=1; path=/"})));
  const Outcome outcome = Fetch(server.Url("/cookies"), 10);
  EXPECT_EQ(outcome.body.view(), "cookies");
  EXPECT_EQ(outcome.cookies.bytes(), "novalue;empty=;=nameless;big=" + big + ";plain=1;");
  EXPECT_LT(outcome.elapsed, seconds(10));
  ExpectNextRequestWorks(server);
  // The store sends the well-formed cookies back to the server that set them. (It keeps no
  // cookie without a name, nor one of over 4 KiB: libcurl's cookie engine drops those.)
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string cookie = requests[1].Header("Cookie").value_or("");
  EXPECT_NE(cookie.find("plain=1"), std::string::npos) << cookie.substr(0, 200);
  EXPECT_NE(cookie.find("empty="), std::string::npos) << cookie.substr(0, 200);
}

TEST_F(HostileServerTest, NotModifiedAndNoContentWithABody) {
  for (const auto& [status, reason] : {std::pair<int, const char*>{304, "Not Modified"},
                                       std::pair<int, const char*>{204, "No Content"}}) {
    SCOPED_TRACE(status);
    // The body the status forbids comes anyway, announced or not.
    LoopbackServer server(SendsFirst("HTTP/1.1 " + std::to_string(status) + " " + reason +
                                     "\r\nContent-Length: 20\r\n\r\nbody that is not one"));
    const Outcome outcome = Fetch(server.Url("/no-body"), 10);
    EXPECT_TRUE(outcome.body.empty());
    EXPECT_TRUE(StartsWith(outcome.headers.view(), "HTTP/1.1 " + std::to_string(status)));
    EXPECT_LT(outcome.elapsed, seconds(10));
    ExpectNextRequestWorks(server);
  }
}

TEST_F(HostileServerTest, InvalidChunkedEncoding) {
  LoopbackServer server(SendsAndClosesFirst(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nZZ-not-a-size\r\n\r\n"));
  const Outcome outcome = Fetch(server.Url("/chunked"), 10);
  // What came before the broken chunk, at most.
  EXPECT_TRUE(StartsWith("hello", outcome.body.view())) << outcome.body.bytes();
  EXPECT_LT(outcome.elapsed, seconds(10));
  ExpectNextRequestWorks(server);
}

TEST_F(HostileServerTest, ConnectionResetAfterTheHeaders) {
  LoopbackServer server(HostileFirst([](LoopbackConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    c.Pause(milliseconds(100));
    c.Reset();
    return false;
  }));
  const Outcome outcome = Fetch(server.Url("/reset"), 10);
  EXPECT_TRUE(outcome.body.empty());
  EXPECT_LT(outcome.elapsed, seconds(10));
  ExpectNextRequestWorks(server);
}

// ---- size limits

TEST_F(HostileServerTest, BodyOf100MiBFails) {
  LoopbackServer server(HostileFirst([](LoopbackConnection& c) {
    return c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(100 * kMiB) +
                  "\r\n\r\n") &&
           c.SendGenerated(100 * kMiB);
  }));
  const long rssBefore = MaxRssKiB();
  const Outcome outcome = Fetch(server.Url("/huge"), 60);
  EXPECT_TRUE(outcome.body.empty()) << outcome.body.size() << " bytes";
  EXPECT_LT(outcome.elapsed, seconds(60));
  EXPECT_LT(MaxRssKiB() - rssBefore, static_cast<long>(200 * kKiB)) << "KiB more at the peak";
  ExpectNextRequestWorks(server);
}

TEST_F(HostileServerTest, BodyThatNeverEndsFails) {
  LoopbackServer server(HostileFirst([](LoopbackConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    c.SendGenerated(~std::uint64_t{0});
    return false;
  }));
  const Outcome outcome = Fetch(server.Url("/endless"), 60);
  EXPECT_TRUE(outcome.body.empty()) << outcome.body.size() << " bytes";
  EXPECT_LT(outcome.elapsed, seconds(60));
  ExpectNextRequestWorks(server);
}

TEST_F(HostileServerTest, ChunkedBodyThatNeverEndsFails) {
  LoopbackServer server(HostileFirst([](LoopbackConnection& c) {
    if (!c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return false;
    while (c.Send("10000\r\n") && c.SendGenerated(0x10000) && c.Send("\r\n")) {
    }
    return false;
  }));
  const Outcome outcome = Fetch(server.Url("/endless-chunks"), 60);
  EXPECT_TRUE(outcome.body.empty()) << outcome.body.size() << " bytes";
  EXPECT_LT(outcome.elapsed, seconds(60));
  ExpectNextRequestWorks(server);
}

// ---- time limits

TEST_F(HostileServerTest, ServerThatNeverAnswersTimesOut) {
  LoopbackServer server(HostileFirst([](LoopbackConnection& c) {
    c.Stall();
    return false;
  }));
  const Outcome outcome = Fetch(server.Url("/silent"), 1);
  EXPECT_EQ(outcome.body, TextToBytes(TimeoutMessage()));
  EXPECT_EQ(outcome.headers.bytes(), "untouched");
  EXPECT_GE(outcome.elapsed, milliseconds(990));
  EXPECT_LT(outcome.elapsed, seconds(4));
  ExpectNextRequestWorks(server);
}

TEST_F(HostileServerTest, OneByteASecondTimesOut) {
  LoopbackServer server(HostileFirst([](LoopbackConnection& c) {
    c.SendSlowly(OkResponse("slow"), milliseconds(1000));
    return false;
  }));
  const Outcome outcome = Fetch(server.Url("/slow"), 2);
  EXPECT_EQ(outcome.body, TextToBytes(TimeoutMessage()));
  EXPECT_GE(outcome.elapsed, milliseconds(1990));
  EXPECT_LT(outcome.elapsed, seconds(5));
  ExpectNextRequestWorks(server);
}

TEST_F(HostileServerTest, BodyOneByteASecondTimesOut) {
  LoopbackServer server(HostileFirst([](LoopbackConnection& c) {
    c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
    c.SendSlowly(std::string(100, 'b'), milliseconds(1000));
    return false;
  }));
  const Outcome outcome = Fetch(server.Url("/slow-body"), 2);
  EXPECT_EQ(outcome.body, TextToBytes(TimeoutMessage()));
  EXPECT_LT(outcome.elapsed, seconds(5));
  ExpectNextRequestWorks(server);
}

// ---- redirects

TEST_F(HostileServerTest, RedirectLoopEnds) {
  std::atomic<int> redirects{0};
  LoopbackServer server(LoopbackServer::Respond([&](const RawRequest& request) {
    if (request.target == "/next") return OkResponse("next");
    ++redirects;
    return HttpResponse(302, "Found", {"Location: /loop"}, "again");
  }));
  const Outcome outcome = Fetch(server.Url("/loop"), 10);
  EXPECT_TRUE(outcome.body.empty()) << outcome.body.bytes();
  EXPECT_LE(redirects.load(), 11);
  EXPECT_LT(outcome.elapsed, seconds(10));
  ExpectNextRequestWorks(server);
}

TEST_F(HostileServerTest, RedirectToAnUnreachablePort) {
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/gone";
  LoopbackServer server(SendsFirst(HttpResponse(302, "Found", {"Location: " + nowhere}, "")));
  const Outcome outcome = Fetch(server.Url("/away"), 10);
  EXPECT_TRUE(outcome.body.empty());
  EXPECT_LT(outcome.elapsed, seconds(10));
  ExpectNextRequestWorks(server);
}

// ---- pictures and pages

// A GIF whose screen and picture claim 30000 x 30000 pixels, with a few bytes of data.
std::string HugeGif() {
  std::string gif = "GIF89a";
  auto word = [&](int v) {
    gif.push_back(static_cast<char>(v & 0xFF));
    gif.push_back(static_cast<char>(v >> 8));
  };
  word(30000);
  word(30000);
  gif += std::string("\x80\x00\x00", 3);              // a colour table of 2 entries
  gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);  // black, white
  gif += ',';                                         // the picture
  word(0);
  word(0);
  word(30000);
  word(30000);
  gif += std::string("\x00\x02\x02\x4C\x01\x00\x3B", 7);  // minimum code size 2, data, end
  return gif;
}

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string PngChunk(std::string_view type, std::string_view data) {
  auto big = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const std::string body = std::string(type) + std::string(data);
  return big(static_cast<std::uint32_t>(data.size())) + body + big(Crc32(body));
}

// A well-formed PNG header that claims 30000 x 30000 pixels of RGBA, with a few bytes of data.
std::string HugePng() {
  const std::string size("\x00\x00\x75\x30\x00\x00\x75\x30\x08\x06\x00\x00\x00", 13);
  return "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", size) +
         PngChunk("IDAT", std::string("\x78\x9C\x63\x00\x00\x00\x01\x00\x01", 9)) +
         PngChunk("IEND", "");
}

// A 1-bit grey PNG of 30000 x 30000 pixels: 112 MB at its own depth, 3.6 GB at the 32 bits per
// pixel a picture is drawn and encoded at, and about 110 KB as a file.
std::string HugeMonoPng() {
  constexpr int kSide = 30000;
  constexpr std::size_t kRowBytes = 1 + (kSide + 7) / 8;  // filter byte, then the pixels
  constexpr int kRowsAtOnce = 64;
  const std::string rows(kRowBytes * kRowsAtOnce, '\0');
  z_stream z{};
  deflateInit(&z, 9);
  std::string idat;
  char out[1 << 16];
  int status = Z_OK;
  for (int done = 0; status != Z_STREAM_END;) {
    const int now = std::min(kRowsAtOnce, kSide - done);
    done += now;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.data()));
    z.avail_in = static_cast<uInt>(kRowBytes * now);
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      status = deflate(&z, done == kSide ? Z_FINISH : Z_NO_FLUSH);
      idat.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0 && status != Z_STREAM_END);
  }
  deflateEnd(&z);
  const std::string header("\x00\x00\x75\x30\x00\x00\x75\x30\x01\x00\x00\x00\x00", 13);
  return "\x89PNG\r\n\x1A\n" + PngChunk("IHDR", header) + PngChunk("IDAT", idat) +
         PngChunk("IEND", "");
}

// An 8-bit RLE BMP of 11000 x 11000 pixels (121 MB at its own depth, 484 MB at 32 bits) whose
// data ends at once; 62 bytes.
std::string HugeRleBmp() {
  auto word = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  const std::string palette("\xFF\xFF\xFF\x00\x40\x00\xFF\x00", 8);
  const std::string data("\x00\x01", 2);  // end of picture
  const std::string info = word(40) + word(11000) + word(11000) +
                           std::string("\x01\x00\x08\x00", 4) + word(1) + word(2) + word(2835) +
                           word(2835) + word(2) + word(0);
  const std::uint32_t offset = 14 + 40 + 8;
  return "BM" + word(offset + 2) + word(0) + word(offset) + info + palette + data;
}

// Pictures that claim more pixels than Qt's allocation limit allows (128 MB, counted at 32 bits
// per pixel) are refused before any memory is taken for them, whatever their own depth.
TEST_F(HostileServerTest, CaptchaClaiming30000By30000PixelsIsRefused) {
  const std::pair<const char*, std::string> pictures[] = {
      {"8-bit GIF", HugeGif()},
      {"RGBA PNG", HugePng()},
      {"1-bit PNG", HugeMonoPng()},
      {"RLE BMP", HugeRleBmp()},
  };
  for (const auto& [name, picture] : pictures) {
    for (std::optional<int> format : {std::optional<int>(2), std::optional<int>()}) {
      SCOPED_TRACE(std::string(name) + (format ? ", JPEG" : ", format omitted"));
      LoopbackServer server(SendsFirst(OkResponse(picture)));
      Text url(server.Url("/randcodeV2.php?fid=1"));
      const long rssBefore = MaxRssKiB();
      const auto start = Clock::now();
      const ByteBuffer image = DownloadImage(url, std::nullopt, nullptr, format);
      EXPECT_TRUE(image.empty()) << image.size() << " bytes";
      EXPECT_LT(Clock::now() - start, seconds(10));
      EXPECT_LT(MaxRssKiB() - rssBefore, static_cast<long>(200 * kKiB)) << "KiB more at the peak";
      ExpectNextRequestWorks(server);
    }
  }
}

// The window as the captcha job sees it.
class RecordingWindow : public WindowPort {
 public:
  explicit RecordingWindow(Text pageAddress) : pageAddress_(std::move(pageAddress)) {}
  Text ReadBox(Box box) override { return box == Box::kPageAddress ? pageAddress_ : Text(); }
  void WriteBox(Box, const Text&) override {}
  void SetCaption(const Text& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    caption_ = text;
  }
  void SetPicture(const ByteBuffer& image) override {
    std::lock_guard<std::mutex> lock(mutex_);
    picture_ = image;
    pictureSet_ = true;
  }
  Text caption() {
    std::lock_guard<std::mutex> lock(mutex_);
    return caption_;
  }
  ByteBuffer picture() {
    std::lock_guard<std::mutex> lock(mutex_);
    return picture_;
  }
  bool pictureSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pictureSet_;
  }

 private:
  Text pageAddress_;
  std::mutex mutex_;
  Text caption_;
  ByteBuffer picture_;
  bool pictureSet_ = false;
};

// A small picture the captcha job can show.
std::string SmallGif() {
  std::string gif = "GIF89a";
  gif += std::string("\x02\x00\x02\x00\x80\x00\x00", 7);
  gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
  gif += std::string(",\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10);
  gif += std::string("\x02\x02\x44\x01\x00;", 6);
  return gif;
}

TEST_F(HostileServerTest, PageOf20MiBWithTheMarkersAtItsEnd) {
  // "说明" (a description) in UTF-8, after 20 MiB of markup.
  const std::string description = "big file \xE8\xAF\xB4\xE6\x98\x8E";
  std::string page = "<html><body>";
  while (page.size() < 20 * kMiB) page += "<p>filler filler filler filler filler filler</p>\n";
  page += "<meta name=\"description\" content=\"" + description + "\" />";
  page += "<input type=\"hidden\" name=\"hash_key\" value=\"k3y\"/></body></html>";
  const std::string gif = SmallGif();
  LoopbackServer server(LoopbackServer::Respond([&](const RawRequest& request) {
    if (StartsWith(request.target, "/randcodeV2.php")) {
      return OkResponse(gif, {"Content-Type: image/gif"});
    }
    return OkResponse(page, {"Content-Type: text/html; charset=utf-8"});
  }));

  RecordingWindow window(Text(server.Url("/file/abc")));
  const auto start = Clock::now();
  FetchCaptcha(window, Text(server.HostPort()));
  EXPECT_LT(Clock::now() - start, seconds(60));
  EXPECT_EQ(window.caption(), Text("big file \xCB\xB5\xC3\xF7"));  // GBK
  EXPECT_EQ(TheAppState().Read(AppText::hashKey), Text("k3y"));
  EXPECT_EQ(TheAppState().Read(AppText::fileId), Text("abc"));
  EXPECT_TRUE(window.pictureSet());
  EXPECT_EQ(window.picture().view().substr(0, 2), std::string_view("\xFF\xD8", 2));
}

TEST_F(HostileServerTest, CaptchaJobWithAHugePictureShowsNone) {
  const std::string gif = HugeGif();
  LoopbackServer server(LoopbackServer::Respond([&](const RawRequest& request) {
    if (StartsWith(request.target, "/randcodeV2.php")) return OkResponse(gif);
    return OkResponse("<meta name=\"description\" content=\"d\" />");
  }));
  RecordingWindow window(Text(server.Url("/file/x")));
  const auto start = Clock::now();
  FetchCaptcha(window, Text(server.HostPort()));
  EXPECT_LT(Clock::now() - start, seconds(20));
  EXPECT_EQ(window.caption(), Text("d"));
  EXPECT_TRUE(window.pictureSet());
  EXPECT_TRUE(window.picture().empty());
}

}  // namespace
}  // namespace lg
