// One download in a process of its own, for the tests that kill it or run it in a namespace:
//
//   download_child ADDRESS FOLDER CONNECTIONS
//
// Prints one line when the download ends, "<state> <error> <received>" (the numbers of
// DownloadState and DownloadError), and exits with 0 when it is done, else 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/download.h"
#include "platform/curl_network.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: download_child ADDRESS FOLDER CONNECTIONS\n");
    return 2;
  }
  lg::curlnet::NetworkThread network{lg::curlnet::NetworkLimits{}};
  lg::DownloadRequest request;
  request.address = lg::Text(argv[1]);
  request.folder = argv[2];
  request.connections = std::atoi(argv[3]);
  lg::Download download(network, request);
  while (!download.WaitFinished(60000)) {
  }
  const lg::DownloadProgress p = download.progress();
  std::printf("%d %d %llu\n", static_cast<int>(p.state), static_cast<int>(p.error),
              static_cast<unsigned long long>(p.received));
  std::fflush(stdout);
  // The network thread may still hold connections; end without tearing it down.
  std::_Exit(p.state == lg::DownloadState::kDone ? 0 : 1);
}
