// File downloads from the stand-in on loopback against the tools a Linux user would reach for,
// in interleaved pairs on the wall clock:
//   - 64 MiB from a host that sends each connection at most 4 MiB/s (as file hosts throttle their
//     guests): linkgrab with Connections=8 against `aria2c -x8 -s8 -k1M`, and against `curl -o`
//     (one connection);
//   - 256 MiB unthrottled with the default Connections=4 against `curl -o`, and how much
//     linkgrab's peak memory grows during one such download.
//
// Everything writes into a folder on /dev/shm when there is one, so that the disk's speed (and the
// download's syncs, which the peers do not do) is not what is measured.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "download/download.h"
#include "platform/curl_network.h"
#include "tools/standin/standin_service.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kThrottledSize = 64ull << 20;
constexpr std::uint64_t kThrottleRate = 4ull << 20;  // bytes per second and connection
constexpr std::uint64_t kBigSize = 256ull << 20;

std::string folder;
lg::curlnet::NetworkThread* network = nullptr;

bool HasSize(const std::string& path, std::uint64_t size) {
  std::error_code ignored;
  const bool ok = fs::file_size(path, ignored) == size;
  fs::remove(path, ignored);
  return ok;
}

bool LinkgrabDownload(const std::string& address, std::uint64_t size, int connections) {
  lg::DownloadRequest request;
  request.address = lg::Text(address);
  request.folder = folder;
  request.connections = connections;
  lg::Download download(*network, request);
  if (!download.WaitFinished(600000)) return false;
  const lg::DownloadProgress p = download.progress();
  return p.state == lg::DownloadState::kDone && HasSize(p.filePath, size);
}

// Runs a program with its output thrown away; true when it ends with 0.
bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CurlDownload(const std::string& address, std::uint64_t size) {
  const std::string path = folder + "/curl.bin";
  return Run({"curl", "-s", "-o", path, address}) && HasSize(path, size);
}

bool Aria2Download(const std::string& address, std::uint64_t size) {
  // Only what keeps the run clean is added to the peer's options: no user configuration, no
  // output, this folder and name.
  return Run({"aria2c", "-x8", "-s8", "-k1M", "--no-conf", "-q", "--allow-overwrite=true", "-d",
              folder, "-o", "aria2.bin", address}) &&
         HasSize(folder + "/aria2.bin", size);
}

// A field of /proc/self/status in KiB.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace

int main() {
  const std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  std::string pattern = base + "/linkgrab-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) return 1;
  folder = pattern;

  lg::standin::StandinService standin;
  standin.SetFiles({lg::standin::StandinFile{"big", "big.bin", "", "", "", kBigSize},
                    lg::standin::StandinFile{"slow", "slow.bin", "", "", "", kThrottledSize}});
  if (standin.Start() <= 0) return 1;
  const std::string big = standin.PlainAddress(*standin.FindFile("big"));
  const std::string slow = standin.PlainAddress(*standin.FindFile("slow"));
  lg::curlnet::NetworkThread thread{lg::curlnet::NetworkLimits{}};
  network = &thread;
  lg::standin::Faults throttled;
  throttled.ratePerConnection = kThrottleRate;

  int status = 0;
  // Peak memory, first, while nothing has been downloaded yet: the high-water mark is reset
  // (clear_refs 5), one download runs, and the new high-water mark is compared with the resident
  // size before it.
  const long before = StatusKiB("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";
  const bool ok = LinkgrabDownload(big, kBigSize, 4);
  const long peak = StatusKiB("VmHWM");
  if (!ok || before < 0 || peak < 0) {
    std::printf("download peak memory growth: not measured\n");
    status = 1;
  } else {
    const double growth = static_cast<double>(peak - before) / 1024.0;
    std::printf(
        "download peak memory growth, 256 MiB file, Connections=4: %.1f MiB (target <= 32)%s\n",
        growth, growth <= 32 ? "" : "  MISSED");
  }

  lg::bench::Measure unthrottled;
  unthrottled.name = "download of 256 MiB on loopback, Connections=4, vs curl -o";
  unthrottled.subject = [&] { return LinkgrabDownload(big, kBigSize, 4); };
  unthrottled.baseline = [&] { return CurlDownload(big, kBigSize); };
  unthrottled.target = 1.1;
  unthrottled.clock = lg::bench::Clock::kWall;
  unthrottled.pairs = 9;
  unthrottled.sampleSeconds = 0;
  if (!lg::bench::MeasureRatio(unthrottled)) status = 1;

  standin.SetFaults(throttled);
  lg::bench::Measure aria2;
  aria2.name =
      "download of 64 MiB at 4 MiB/s per connection, Connections=8, vs aria2c -x8 -s8 -k1M";
  aria2.subject = [&] { return LinkgrabDownload(slow, kThrottledSize, 8); };
  aria2.baseline = [&] { return Aria2Download(slow, kThrottledSize); };
  aria2.target = 1.05;
  aria2.clock = lg::bench::Clock::kWall;
  aria2.pairs = 5;
  aria2.sampleSeconds = 0;
  if (!lg::bench::MeasureRatio(aria2)) status = 1;

  // curl takes 16 s a run here: the pairs are taken without the warm-up runs of MeasureRatio
  // (both sides are warm from the line above).
  std::vector<double> ratios;
  for (int pair = 0; pair < 3; ++pair) {
    using lg::bench::Clock;
    const double start = lg::bench::Now(Clock::kWall);
    const bool subject = LinkgrabDownload(slow, kThrottledSize, 8);
    const double middle = lg::bench::Now(Clock::kWall);
    const bool baseline = CurlDownload(slow, kThrottledSize);
    const double end = lg::bench::Now(Clock::kWall);
    if (!subject || !baseline) {
      ratios.clear();
      break;
    }
    ratios.push_back((middle - start) / (end - middle));
  }
  if (!lg::bench::PrintRatio(
          "download of 64 MiB at 4 MiB/s per connection, Connections=8, vs curl -o", ratios,
          0.15)) {
    status = 1;
  }

  std::fflush(stdout);
  standin.Stop();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
