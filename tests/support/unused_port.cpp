// A loopback port that was free a moment ago.
#include "support/unused_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace lg::test {
namespace {

// The lowest port the kernel hands out by itself (to listeners on port 0 and to outgoing
// connections), from ip_local_port_range.
int LowestEphemeralPort() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  if (range >> low && low > 2048) return low;
  return 32768;
}

// Whether port on 127.0.0.1 can be bound now.
bool Bindable(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

int UnusedPort() {
  // Taken from below the kernel's own range: a port the kernel gives to another test's server
  // or connection a moment later can never be this one, so "nothing listens" stays true while
  // tests run side by side.
  const int high = LowestEphemeralPort() - 1;
  const int low = high / 2 > 1024 ? high / 2 : 1025;
  std::mt19937 pick(std::random_device{}());
  std::uniform_int_distribution<int> ports(low, high);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = ports(pick);
    if (Bindable(port)) return port;
  }
  return 0;
}

}  // namespace lg::test
