// Benchmarks of the whole tool against the stand-in service on loopback:
// - the captcha job (page, captcha, conversion, scraping, transcoding) vs a bare libcurl client
//   fetching the same two addresses;
// - start to window shown, and peak memory, vs a bare Qt program showing the same widgets
//   (both as child processes under Qt's offscreen platform);
// - the longest stall of the window thread while 20 jobs run at once (a 1 ms timer probe).
// Each timed benchmark runs five times; the ratios compare the best runs.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/main_window_port.h"
#include "app/window_text.h"
#include "bench/ratio.h"
#include "jobs/captcha_job.h"
#include "jobs/window_port.h"
#include "tools/standin/standin_service.h"

extern char** environ;

namespace {

lg::standin::StandinService* service = nullptr;
lg::Text serviceHost;
std::string pageUrl;

// The window as the jobs see it, doing nothing with what they write.
class QuietWindow : public lg::WindowPort {
 public:
  lg::Text ReadBox(lg::Box box) override {
    return box == lg::Box::kPageAddress ? lg::Text(pageUrl) : lg::Text();
  }
  void WriteBox(lg::Box, const lg::Text&) override {}
  void SetCaption(const lg::Text&) override {}
  void SetPicture(const lg::ByteBuffer& image) override {
    if (image.empty()) std::fprintf(stderr, "captcha job: no picture\n");
  }
};

void BM_CaptchaJob(benchmark::State& state) {
  QuietWindow window;
  for (auto _ : state) lg::FetchCaptcha(window, serviceHost);
}
BENCHMARK(BM_CaptchaJob)->UseRealTime()->Repetitions(5);

size_t Keep(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

void BM_CurlCaptcha(benchmark::State& state) {
  const std::string file = service->files().front().id;
  const std::string captchaUrl =
      "http://" + serviceHost.bytes() + "/randcodeV2.php?fid=" + file + "&rand=0.2555826495123456";
  for (auto _ : state) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_URL, pageUrl.c_str());
    curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_URL, captchaUrl.c_str());
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_CurlCaptcha)->UseRealTime()->Repetitions(5);

// --- start-up
// -------------------------------------------------------------------------------------

std::string binDir;
long windowPeakKb = 0;
long barePeakKb = 0;

// Runs a probe to its end under the offscreen platform; its peak resident memory in KiB.
long RunProbe(const std::string& name) {
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = binDir + "/" + name;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

void ProbeStartup(benchmark::State& state, const char* probe, long* peakKb) {
  for (auto _ : state) {
    const long peak = RunProbe(probe);
    if (peak < 0) {
      state.SkipWithError("the probe failed");
      return;
    }
    *peakKb = *peakKb == 0 ? peak : std::min(*peakKb, peak);
  }
}

void BM_WindowStartup(benchmark::State& state) {
  ProbeStartup(state, "lgprobe_window", &windowPeakKb);
}
BENCHMARK(BM_WindowStartup)->UseRealTime()->Repetitions(5)->Unit(benchmark::kMillisecond);

void BM_BareQtStartup(benchmark::State& state) {
  ProbeStartup(state, "lgprobe_bare", &barePeakKb);
}
BENCHMARK(BM_BareQtStartup)->UseRealTime()->Repetitions(5)->Unit(benchmark::kMillisecond);

// --- the window thread while 20 jobs run
// -----------------------------------------------------------

lg::WindowPort* stallPort = nullptr;
std::atomic<int> jobsDone{0};

void StallCaptchaJob(std::uint32_t) {
  lg::FetchCaptcha(*stallPort, serviceHost);
  ++jobsDone;
}

void StallAddressJob(std::uint32_t) {
  ++jobsDone;
}

// The longest gap between two ticks of a 1 ms timer on the window thread, in ms, while 20 captcha
// jobs started at once (20 presses on the picture, one event each) write their captions and
// pictures to the window. One job runs first, so that one-time costs (the JPEG plugin, the first
// text layout) are not counted; the result is the median of three rounds.
double MeasureWindowStall() {
  lg::MainWindow window({StallCaptchaJob, StallAddressJob}, [] {});
  lg::MainWindowPort port(&window);
  stallPort = &port;
  window.show();
  window.BoxWidget(lg::Box::kPageAddress)->setText(QString::fromStdString(pageUrl));

  auto runJobs = [&](int jobs) -> double {
    jobsDone = 0;
    double longest = 0;
    QElapsedTimer clock;
    qint64 last = 0;
    QEventLoop loop;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, static_cast<double>(now - last) / 1e6);
      last = now;
      if (jobsDone.load() >= jobs) loop.quit();
    });
    clock.start();
    probe.start();
    for (int i = 0; i < jobs; ++i) {
      QTimer::singleShot(0, &window, [&window] { window.OnCaptchaPicturePressed(); });
    }
    loop.exec();
    probe.stop();
    // Let the last queued writes land.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    return longest;
  };

  runJobs(1);
  std::vector<double> rounds;
  for (int round = 0; round < 3; ++round) rounds.push_back(runJobs(20));
  std::sort(rounds.begin(), rounds.end());
  return rounds[1];
}

}  // namespace

int main(int argc, char** argv) {
  // The window thread is this one; the application exists before any other thread touches Qt.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  binDir = LINKGRAB_BIN_DIR;
  lg::standin::StandinService standin;
  if (standin.Start() < 0) {
    std::fprintf(stderr, "cannot start the stand-in\n");
    return 1;
  }
  service = &standin;
  serviceHost = lg::Text(standin.hostPort());
  pageUrl = standin.PageUrl(standin.files().front().id);

  // Repetitions of a pair run in turns, so that a busy spell of the machine does not fall on one
  // of them only. Flags given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  int status = lg::bench::RunRatios(
      count, args.data(),
      {{"captcha job vs bare libcurl, loopback", "BM_CaptchaJob/repeats:5/real_time",
        "BM_CurlCaptcha/repeats:5/real_time", 1.5},
       {"start to window shown vs bare Qt widgets", "BM_WindowStartup/repeats:5/real_time",
        "BM_BareQtStartup/repeats:5/real_time", 1.3}});

  if (windowPeakKb > 0 && barePeakKb > 0) {
    const double ratio = static_cast<double>(windowPeakKb) / static_cast<double>(barePeakKb);
    std::printf("window peak memory vs bare Qt widgets: ratio %.2f (target <= 1.3)%s\n", ratio,
                ratio <= 1.3 ? "" : "  MISSED");
  } else {
    std::printf("window peak memory vs bare Qt widgets: not measured\n");
    status = 1;
  }

  const double stall = MeasureWindowStall();
  std::printf("window thread longest stall, 20 jobs at once: %.1f ms (target <= 16)%s\n", stall,
              stall <= 16 ? "" : "  MISSED");
  std::fflush(stdout);
  standin.Stop();
  return status;
}
