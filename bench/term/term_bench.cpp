// Start to the first prompt of linkgrab --terminal (in a pseudo-terminal: the page, the captcha,
// the picture drawn with libchafa, "验证码: ") vs the curl program fetching the same page and
// captcha picture with its cookie engine on, both as child processes against the stand-in in
// this process: the children's CPU time (user + sys, every thread, all held on one CPU), which
// other work on the machine barely moves, as the median of interleaved pairs (bench/ratio.h).
// LINKGRAB_BENCH_VERBOSE=1 shows each pair's CPU and wall times on stderr.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "tools/standin/standin_service.h"

extern char** environ;

namespace {

struct ChildRun {
  double cpuSeconds = 0;
  double wallSeconds = 0;
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

double WallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The environment of both children: no display, an 80-column terminal type with colours.
std::vector<std::string> ChildEnvironment(const std::string& serviceHost) {
  std::vector<std::string> env = {"TERM=xterm-256color", "LINKGRAB_SERVICE_HOST=" + serviceHost,
                                  "LANG=C.UTF-8"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "TERM" && key != "LANG" &&
        key != "LINKGRAB_SERVICE_HOST") {
      env.push_back(entry);
    }
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// linkgrab --terminal in a pseudo-terminal of 80 x 24, until it shows the prompt; then it is
// ended (SIGTERM) and waited for.
std::optional<ChildRun> RunToPrompt(const std::string& program, const std::string& page,
                                    std::vector<std::string> env) {
  std::vector<std::string> args = {program, "--terminal", page};
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  const double start = WallNow();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  const std::string prompt = "验证码: ";
  std::string seen;
  double wall = 0;
  while (true) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(prompt) != std::string::npos) {
      wall = WallNow() - start;
      break;
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  close(master);
  if (wall <= 0) return std::nullopt;
  return ChildRun{Seconds(usage.ru_utime) + Seconds(usage.ru_stime), wall};
}

// curl fetching the page, then the captcha picture on the same connection, its cookie engine on.
std::optional<ChildRun> RunCurl(const std::string& page, const std::string& captcha,
                                std::vector<std::string> env) {
  std::vector<std::string> args = {"curl",      "-s", "-f", "-b",        "",     "-o",
                                   "/dev/null", page, "-o", "/dev/null", captcha};
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  const double start = WallNow();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), envp.data()) != 0)
    return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return ChildRun{Seconds(usage.ru_utime) + Seconds(usage.ru_stime), WallNow() - start};
}

}  // namespace

int main() {
  lg::standin::StandinService standin;
  if (standin.Start() < 0) {
    std::fprintf(stderr, "cannot start the stand-in\n");
    return 1;
  }
  const std::string id = standin.files().front().id;
  const std::string page = standin.PageUrl(id);
  const std::string captcha =
      "http://" + standin.hostPort() + "/randcodeV2.php?fid=" + id + "&rand=0.2555826495123456";
  const std::string program = std::string(LINKGRAB_BIN_DIR) + "/linkgrab";
  const std::vector<std::string> env = ChildEnvironment(standin.hostPort());

  constexpr int kPairs = 21;
  std::vector<double> cpu;
  {
    const lg::bench::OneCpu oneCpu;
    for (int pair = -1; pair < kPairs; ++pair) {  // the first pair warms the page cache
      const std::optional<ChildRun> subject = RunToPrompt(program, page, env);
      const std::optional<ChildRun> baseline = RunCurl(page, captcha, env);
      if (!subject || !baseline || baseline->cpuSeconds <= 0) {
        cpu.clear();
        break;
      }
      if (pair < 0) continue;
      if (std::getenv("LINKGRAB_BENCH_VERBOSE") != nullptr) {
        std::fprintf(stderr, "linkgrab %.1f ms cpu %.1f ms wall; curl %.1f ms cpu %.1f ms wall\n",
                     subject->cpuSeconds * 1e3, subject->wallSeconds * 1e3,
                     baseline->cpuSeconds * 1e3, baseline->wallSeconds * 1e3);
      }
      cpu.push_back(subject->cpuSeconds / baseline->cpuSeconds);
    }
  }
  const bool timed = lg::bench::PrintRatio(
      "--terminal start to first prompt vs curl fetching the page and captcha", cpu, 3.0);
  standin.Stop();
  return timed ? 0 : 1;
}
