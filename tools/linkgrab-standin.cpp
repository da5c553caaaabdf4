// linkgrab-standin: runs the stand-in service until SIGINT or SIGTERM.
//
//   linkgrab-standin [--host 127.0.0.1] [--port 8765] [--gif]
//
// Prints the page addresses to paste into linkgrab, then one line per captcha drawn:
//   captcha <code> fid=<file id> session=<PHPSESSID>
// Output is flushed line by line so that a script reading it sees each code at once.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "tools/standin/standin_service.h"

namespace {

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: linkgrab-standin [--host HOST] [--port PORT] [--gif]\n"
               "  --host HOST  address to listen on (default 127.0.0.1)\n"
               "  --port PORT  port to listen on, 0 for a free one (default 8765)\n"
               "  --gif        serve the captcha as GIF instead of PNG\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 8765;
  bool gif = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--host" || arg == "--port") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--host") {
        host = value;
      } else {
        char* end = nullptr;
        const long parsed = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || parsed < 0 || parsed > 65535) {
          std::fprintf(stderr, "linkgrab-standin: bad port '%s'\n", value.c_str());
          return 2;
        }
        port = static_cast<int>(parsed);
      }
    } else if (arg == "--gif") {
      gif = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "linkgrab-standin: unknown argument '%s'\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  lg::standin::StandinService service;
  if (gif) {
    lg::standin::Faults faults;
    faults.captchaFormat = lg::standin::CaptchaFormat::kGif;
    service.SetFaults(faults);
  }
  std::mutex outputMutex;
  service.SetCaptchaObserver([&outputMutex](const lg::standin::CaptchaDrawn& drawn) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::printf("captcha %s fid=%s session=%s\n", drawn.code.c_str(), drawn.fileId.c_str(),
                drawn.session.c_str());
    std::fflush(stdout);
  });

  if (service.Start(host, port) < 0) {
    std::fprintf(stderr, "linkgrab-standin: cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::printf("linkgrab-standin listening on http://%s\n", service.hostPort().c_str());
    std::printf("Paste one of these download page addresses into linkgrab:\n");
    for (const lg::standin::StandinFile& file : service.files()) {
      std::printf("  %s    %s\n", service.PageUrl(file.id).c_str(), file.name.c_str());
    }
    std::fflush(stdout);
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  service.Stop();
  {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::printf("linkgrab-standin stopped (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(stdout);
  }
  return 0;
}
