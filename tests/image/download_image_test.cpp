// DownloadImage against a server on the loopback interface: the picture served comes back
// re-encoded, and anything that is not a picture in time comes back as the empty buffer.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "image/transcode.h"
#include "image_test_support.h"
#include "support/loopback_server.h"

namespace lg {
namespace {

using Clock = std::chrono::steady_clock;
using test::LoopbackConnection;
using test::LoopbackServer;
using test::OkResponse;

std::string CaptchaGif() {
  return test::ReadImageFixture("captcha.gif").bytes();
}

TEST(DownloadImage, ServedGifBecomesJpeg) {
  LoopbackServer server(LoopbackServer::Respond([](const test::RawRequest&) {
    return OkResponse(CaptchaGif(), {"Content-Type: image/gif"});
  }));
  Text url(server.Url("/randcodeV2.php?fid=7&rand=0.5"));
  Text headers("untouched");
  // Format 2 asks for JPEG, checked by its FF D8 start marker; the header text replaces
  // "untouched".
  const ByteBuffer jpeg = DownloadImage(url, std::nullopt, &headers, 2);
  EXPECT_EQ(jpeg.view().substr(0, 2), std::string_view("\xFF\xD8", 2));
  // The served GIF fixture is 160 by 107 pixels, so the size must survive re-encoding.
  EXPECT_EQ(test::DecodeWithQt(jpeg).size(), QSize(160, 107));
  EXPECT_EQ(headers.view().substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(headers.view().find("Content-Type: image/gif\r\n"), std::string_view::npos);
  // ASSERT stops here when no request arrived, so Requests()[0] is never read out of range.
  ASSERT_EQ(server.RequestCount(), 1);
  EXPECT_EQ(server.Requests()[0].method, "GET");
  EXPECT_EQ(server.Requests()[0].target, "/randcodeV2.php?fid=7&rand=0.5");
}

TEST(DownloadImage, FormatOmittedGivesGif) {
  LoopbackServer server(LoopbackServer::Respond([](const test::RawRequest&) {
    return OkResponse(test::ReadImageFixture("sample.png").bytes());
  }));
  Text url(server.Url("/picture"));
  // With no format given the PNG fixture must come back with the GIF89a signature.
  const ByteBuffer gif = DownloadImage(url);
  EXPECT_EQ(gif.view().substr(0, 6), "GIF89a");
  EXPECT_EQ(test::DecodeWithQt(gif).size(), QSize(23, 17));
}

TEST(DownloadImage, AddressWithoutSchemeGetsHttpInTheCallersVariable) {
  LoopbackServer server(
      LoopbackServer::Respond([](const test::RawRequest&) { return OkResponse(CaptchaGif()); }));
  const std::string bare = server.HostPort() + "/captcha.gif";
  Text url(bare);
  const ByteBuffer png = DownloadImage(url, std::nullopt, nullptr, 5);
  EXPECT_EQ(png.view().substr(0, 4), "\x89PNG");
  EXPECT_EQ(url, Text("http://" + bare));
}

// The proxy given is where the request goes, with the whole address as its target.
TEST(DownloadImage, ProxyGivenCarriesTheRequest) {
  LoopbackServer proxy(
      LoopbackServer::Respond([](const test::RawRequest&) { return OkResponse(CaptchaGif()); }));
  // Names under .invalid never resolve, so the picture can only come from the proxy.
  Text url("http://captcha.example.invalid/randcodeV2.php?fid=1");
  const ByteBuffer jpeg = DownloadImage(url, Text(proxy.HostPort()), nullptr, 2);
  EXPECT_EQ(jpeg.view().substr(0, 2), std::string_view("\xFF\xD8", 2));
  ASSERT_EQ(proxy.RequestCount(), 1);
  // The proxy sees the absolute address as the request target, not only the path.
  EXPECT_EQ(proxy.Requests()[0].target, "http://captcha.example.invalid/randcodeV2.php?fid=1");
}

TEST(DownloadImage, AnswersThatAreNoPictureGiveTheEmptyBuffer) {
  // A 404 page, an empty body, an HTML page and a truncated GIF, each of which must give the empty
  // buffer.
  const std::string answers[] = {
      test::HttpResponse(404, "Not Found", {"Content-Type: text/html"},
                         "<html><body>no such captcha</body></html>"),
      OkResponse(""),
      OkResponse("<html><body>please log in</body></html>", {"Content-Type: text/html"}),
      OkResponse(test::ReadImageFixture("cut-half.gif").bytes(), {"Content-Type: image/gif"}),
  };
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer.substr(0, 40));
    LoopbackServer server(LoopbackServer::Script({answer}));
    Text url(server.Url("/randcodeV2.php"));
    // Both formats must refuse the same answer.
    for (int format : {2, 3}) {
      EXPECT_TRUE(DownloadImage(url, std::nullopt, nullptr, format).empty());
    }
  }
}

TEST(DownloadImage, NoServerGivesTheEmptyBuffer) {
  std::string url;
  {
    // The server ends with this block, so its URL points to a port it no longer serves.
    LoopbackServer gone(LoopbackServer::Script({OkResponse("")}));
    url = gone.Url("/randcodeV2.php");
  }
  Text address(url);
  // The fifth argument is the time limit in seconds.
  EXPECT_TRUE(DownloadImage(address, std::nullopt, nullptr, 2, 5).empty());
}

LoopbackServer Stalling() {
  // Reads the request and then never answers, so only the time limit ends the download.
  return LoopbackServer([](LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.Stall();
  });
}

double SecondsSince(Clock::time_point start) {
  // Measured with the steady clock, which changes to the wall clock do not move.
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(DownloadImage, StalledServerGivesTheEmptyBufferAtTheLimitGiven) {
  LoopbackServer server = Stalling();
  Text url(server.Url("/randcodeV2.php"));
  Text headers("untouched");
  const auto start = Clock::now();
  const ByteBuffer image = DownloadImage(url, std::nullopt, &headers, 2, 1);
  const double seconds = SecondsSince(start);
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(headers, Text("untouched"));  // a time-out writes no header text
  // The lower bound shows the 1-second limit was waited out; the upper bound leaves slack for
  // scheduling.
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 4.0);
}

// Without a limit given the server has ten seconds.
TEST(DownloadImage, StalledServerGetsTenSecondsByDefault) {
  LoopbackServer server = Stalling();
  Text url(server.Url("/randcodeV2.php"));
  const auto start = Clock::now();
  EXPECT_TRUE(DownloadImage(url, std::nullopt, nullptr, 2).empty());
  const double seconds = SecondsSince(start);
  // Bounds around the default ten seconds, with the same slack.
  EXPECT_GE(seconds, 9.9);
  EXPECT_LT(seconds, 14.0);
}

// A server that answers within the limit, however slowly, is waited for.
TEST(DownloadImage, SlowAnswerWithinTheLimitArrives) {
  LoopbackServer server([](LoopbackConnection& connection) {
    connection.ReadRequest();
    // If the pause is cut short the handler returns without sending anything.
    if (!connection.Pause(std::chrono::milliseconds(1500))) return;
    connection.Send(OkResponse(CaptchaGif()));
  });
  Text url(server.Url("/randcodeV2.php"));
  // The 1.5-second pause is under this 5-second limit but would exceed the 1-second limit used
  // earlier.
  const ByteBuffer jpeg = DownloadImage(url, std::nullopt, nullptr, 2, 5);
  EXPECT_EQ(jpeg.view().substr(0, 2), std::string_view("\xFF\xD8", 2));
}

}  // namespace
}  // namespace lg
