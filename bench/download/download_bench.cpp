// Downloading a 256 MiB file from the stand-in on loopback: linkgrab's download (network thread,
// .part file, rename) against `curl -s -o` of the same file, in interleaved pairs; and how much
// linkgrab's peak memory grows during one download.
//
// Both write into a folder on /dev/shm when there is one, so that the disk's speed (and the
// download's fsync before the rename, which curl does not do) is not what is measured.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ratio.h"
#include "download/download.h"
#include "platform/curl_network.h"
#include "tools/standin/standin_service.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSize = 256ull << 20;

std::string folder;
std::string address;
lg::curlnet::NetworkThread* network = nullptr;

bool LinkgrabDownload() {
  lg::DownloadRequest request;
  request.address = lg::Text(address);
  request.folder = folder;
  lg::Download download(*network, request);
  if (!download.WaitFinished(600000)) return false;
  const lg::DownloadProgress p = download.progress();
  std::error_code ignored;
  const bool ok =
      p.state == lg::DownloadState::kDone && fs::file_size(p.filePath, ignored) == kSize;
  fs::remove(p.filePath, ignored);
  return ok;
}

bool CurlDownload() {
  const std::string path = folder + "/curl.bin";
  std::string args[] = {"curl", "-s", "-o", path, address};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(),
                  args[3].data(), args[4].data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  std::error_code ignored;
  const bool ok =
      WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::file_size(path, ignored) == kSize;
  fs::remove(path, ignored);
  return ok;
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
  standin.SetFiles({lg::standin::StandinFile{"big", "big.bin", "", "", "", kSize}});
  if (standin.Start() <= 0) return 1;
  address = standin.PlainAddress(*standin.FindFile("big"));
  lg::curlnet::NetworkThread thread{lg::curlnet::NetworkLimits{}};
  network = &thread;

  int status = 0;
  // Peak memory, first, while nothing has been downloaded yet: the high-water mark is reset
  // (clear_refs 5), one download runs, and the new high-water mark is compared with the resident
  // size before it.
  const long before = StatusKiB("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";
  const bool ok = LinkgrabDownload();
  const long peak = StatusKiB("VmHWM");
  if (!ok || before < 0 || peak < 0) {
    std::printf("download peak memory growth: not measured\n");
    status = 1;
  } else {
    const double growth = static_cast<double>(peak - before) / 1024.0;
    std::printf("download peak memory growth, 256 MiB file: %.1f MiB (target <= 32)%s\n", growth,
                growth < 32 ? "" : "  MISSED");
  }
  lg::bench::Measure measure;
  measure.name = "download of 256 MiB on loopback vs curl -o";
  measure.subject = LinkgrabDownload;
  measure.baseline = CurlDownload;
  measure.target = 1.2;
  measure.clock = lg::bench::Clock::kWall;
  measure.pairs = 9;
  measure.sampleSeconds = 0;
  if (!lg::bench::MeasureRatio(measure)) status = 1;

  std::fflush(stdout);
  standin.Stop();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
