// Round trips a user waits for: the captcha job and the address job right after it, through a
// relay that gives every connection a 50 ms round-trip time (one round trip for the handshake,
// half of one for each direction's data). R is a job's wall time divided by the round-trip time:
// the captcha job needs 3 (connect, page, captcha), the address job 1 (the form, on the open
// connection). Each run starts on no open connection; the line gives the median of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/relay/tcp_relay.h"
#include "image/transcode.h"
#include "jobs/address_job.h"
#include "jobs/captcha_job.h"
#include "jobs/window_port.h"
#include "platform/wininet.h"
#include "tools/standin/standin_service.h"

namespace {

constexpr int kRttMs = 50;
constexpr int kRuns = 11;

// The window as the jobs see it: the two boxes they read; whether the captcha came.
class QuietWindow : public lg::WindowPort {
 public:
  lg::Text page;
  lg::Text answer;
  bool pictureShown = false;
  lg::Text ReadBox(lg::Box box) override {
    return box == lg::Box::kPageAddress ? page : box == lg::Box::kAnswer ? answer : lg::Text();
  }
  void WriteBox(lg::Box, const lg::Text&) override {}
  void SetCaption(const lg::Text&) override {}
  void SetPicture(const lg::ByteBuffer& image) override { pictureShown = !image.empty(); }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintRoundTrips(const char* name, std::vector<double> roundTrips, double target) {
  std::sort(roundTrips.begin(), roundTrips.end());
  const double median = roundTrips[roundTrips.size() / 2];
  std::printf("%s round trips: %.2f (target <= %g) [%.2f-%.2f, %zu runs]%s\n", name, median, target,
              roundTrips.front(), roundTrips.back(), roundTrips.size(),
              median <= target ? "" : "  MISSED");
}

}  // namespace

int main() {
  // Qt's image plugins and the HTTP layer are set up once, on this thread, before any job runs.
  lg::TranscodeImage(lg::ByteBuffer("not an image"), 2);
  lg::SystemWinInet();

  lg::standin::StandinService service;
  if (service.Start() < 0) return 1;
  lg::bench::TcpRelay relay("127.0.0.1", service.port(), kRttMs);
  if (relay.Start() < 0) return 1;
  const lg::Text host(relay.hostPort());
  QuietWindow window;
  window.page = lg::Text("http://" + relay.hostPort() + "/file/" + service.files().front().id);

  std::vector<double> captcha;
  std::vector<double> address;
  // The first pair of jobs warms the process up (the network thread, the image plugins).
  for (int run = -1; run < kRuns; ++run) {
    relay.CloseAll();
    window.pictureShown = false;
    const auto start = std::chrono::steady_clock::now();
    lg::FetchCaptcha(window, host);
    const double captchaSeconds = SecondsSince(start);
    window.answer = lg::Text(service.latestCode());
    const auto between = std::chrono::steady_clock::now();
    lg::FetchAddresses(window, host);
    const double addressSeconds = SecondsSince(between);
    if (!window.pictureShown) {
      std::printf("captcha job round trips: not measured\n");
      return 1;
    }
    if (run < 0) continue;
    captcha.push_back(captchaSeconds * 1000 / kRttMs);
    address.push_back(addressSeconds * 1000 / kRttMs);
  }
  PrintRoundTrips("captcha job", captcha, 3.3);
  PrintRoundTrips("address job", address, 1.3);
  std::fflush(stdout);
  relay.Stop();
  service.Stop();
  // The network thread may still hold connections; end without tearing it down.
  std::_Exit(0);
}
