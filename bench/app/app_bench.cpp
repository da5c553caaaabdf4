// Benchmarks of the whole tool against the stand-in service on loopback:
// - the captcha job (page, captcha, conversion, scraping, transcoding) vs bare libcurl fetching
//   the same two addresses on one reused handle and bare Qt transcoding the same picture, on the
//   CPU time of this process (the stand-in's threads count for both);
// - start to window shown, and peak memory, of the program as a user starts it (RunProgram, in
//   lgprobe_window) vs a bare Qt program showing the same widgets (both as child processes under
//   Qt's offscreen platform), on the children's CPU time (user + sys) and their peak resident
//   memory;
// - the longest stall of the window thread while 20 jobs run at once (a 1 ms timer probe).
// Every ratio is the median of interleaved pairs (bench/ratio.h).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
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

// The window as the jobs see it, keeping only whether a picture came.
class QuietWindow : public lg::WindowPort {
 public:
  bool pictureShown = false;
  lg::Text ReadBox(lg::Box box) override {
    return box == lg::Box::kPageAddress ? lg::Text(pageUrl) : lg::Text();
  }
  void WriteBox(lg::Box, const lg::Text&) override {}
  void SetCaption(const lg::Text&) override {}
  void SetPicture(const lg::ByteBuffer& image) override { pictureShown = !image.empty(); }
};

QuietWindow& Window() {
  static QuietWindow window;
  return window;
}

bool CaptchaJob() {
  Window().pictureShown = false;
  lg::FetchCaptcha(Window(), serviceHost);
  return Window().pictureShown;
}

size_t Keep(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// The same two requests on one easy handle kept for every run (its cookie engine on), and the
// picture transcoded to JPEG as a bare Qt program would.
bool CurlAndQtCaptcha() {
  static const std::string captchaUrl = "http://" + serviceHost.bytes() +
                                        "/randcodeV2.php?fid=" + service->files().front().id +
                                        "&rand=0.2555826495123456";
  static CURL* curl = [] {
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Keep);
    return handle;
  }();
  std::string page;
  std::string picture;
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
  curl_easy_setopt(curl, CURLOPT_URL, pageUrl.c_str());
  if (curl_easy_perform(curl) != CURLE_OK) return false;
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &picture);
  curl_easy_setopt(curl, CURLOPT_URL, captchaUrl.c_str());
  if (curl_easy_perform(curl) != CURLE_OK) return false;
  const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(picture.data()),
                                        static_cast<int>(picture.size()));
  QByteArray jpeg;
  QBuffer device(&jpeg);
  device.open(QIODevice::WriteOnly);
  const bool written = QImageWriter(&device, "jpeg").write(image);
  benchmark::DoNotOptimize(page);
  return written && !page.empty();
}

// --- start-up
// -------------------------------------------------------------------------------------

std::string binDir;

struct ProbeRun {
  double cpuSeconds = 0;  // user + sys
  long peakKb = 0;
};

// Runs a probe to its end under the offscreen platform; nothing when it failed.
std::optional<ProbeRun> RunProbe(const std::string& name) {
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = binDir + "/" + name;
  char* argv[] = {path.data(), nullptr};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = read(report[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  close(report[0]);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  long peakKb = 0;
  if (std::sscanf(said.c_str(), "peak_kb %ld", &peakKb) != 1 || peakKb <= 0) return {};
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return ProbeRun{seconds(usage.ru_utime) + seconds(usage.ru_stime), peakKb};
}

// Start to window shown, and peak memory: the program's probe and the bare probe in turns.
bool MeasureStartup() {
  constexpr int kPairs = 21;
  const lg::bench::OneCpu oneCpu;
  std::vector<double> time;
  std::vector<double> memory;
  for (int pair = -1; pair < kPairs; ++pair) {  // the first pair warms the page cache
    const std::optional<ProbeRun> window = RunProbe("lgprobe_window");
    const std::optional<ProbeRun> bare = RunProbe("lgprobe_bare");
    if (!window || !bare || bare->cpuSeconds <= 0 || bare->peakKb <= 0) {
      time.clear();
      memory.clear();
      break;
    }
    if (pair < 0) continue;
    time.push_back(window->cpuSeconds / bare->cpuSeconds);
    memory.push_back(static_cast<double>(window->peakKb) / static_cast<double>(bare->peakKb));
  }
  const bool timed = lg::bench::PrintRatio("start to window shown vs bare Qt widgets", time, 1.2);
  const bool measured = lg::bench::PrintRatio("window peak memory vs bare Qt widgets", memory, 1.2);
  return timed && measured;
}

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
  curl_global_init(CURL_GLOBAL_DEFAULT);
  binDir = LINKGRAB_BIN_DIR;
  lg::standin::StandinService standin;
  if (standin.Start() < 0) {
    std::fprintf(stderr, "cannot start the stand-in\n");
    return 1;
  }
  service = &standin;
  serviceHost = lg::Text(standin.hostPort());
  pageUrl = standin.PageUrl(standin.files().front().id);

  int status = 0;
  // More pairs than the others: with the job's threads and the stand-in's, its pairs spread most.
  if (!lg::bench::MeasureRatio({"captcha job vs bare libcurl and bare Qt, loopback", CaptchaJob,
                                CurlAndQtCaptcha, 1.3, lg::bench::Clock::kProcessCpu, 31})) {
    status = 1;
  }
  if (!MeasureStartup()) status = 1;

  const double stall = MeasureWindowStall();
  std::printf("window thread longest stall, 20 jobs at once: %.1f ms (target <= 16)%s\n", stall,
              stall <= 16 ? "" : "  MISSED");
  std::fflush(stdout);
  standin.Stop();
  return status;
}
