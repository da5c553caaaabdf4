// The relay: one listener thread, and per connection one thread for each direction that reads
// whatever arrives, stamps it with the time it may be passed on and writes it out when due.
#include "bench/relay/tcp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <utility>

namespace lg::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Adds 1 to the eventfd counter. Nothing ever reads the counter, so it stays readable and wakes
// every poll on it, both pumps or the listener, for good.
void Signal(int eventFd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(eventFd, &one, sizeof one);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE; partial sends loop
    // until every byte is out.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Turns off Nagle's algorithm, so a chunk released at its due time is sent at once instead of
// waiting for more data.
void NoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// Holds both sockets and the stop eventfd of one relayed connection. Its two pump threads use them
// until Close has joined those threads.
struct TcpRelay::Connection {
  int client = -1;
  int server = -1;
  int stopFd = -1;
  Clock::time_point passFrom;  // accepted + one round trip
  Clock::duration oneWay{};
  std::thread up;    // client to server
  std::thread down;  // server to client

  // Moves bytes from one socket to the other, each chunk due oneWay after it arrived (and not
  // before passFrom + oneWay). Ends at an error, at the end of the data, or when told to stop.
  void Pump(int from, int to) {
    struct Chunk {
      Clock::time_point due;
      std::string bytes;
    };
    std::deque<Chunk> queue;
    bool ended = false;
    char buffer[65536];
    for (;;) {
      int timeoutMs = -1;
      if (!queue.empty()) {
        // Sleeps only until the oldest chunk is due. ceil keeps poll from waking early: 2.3 ms
        // left gives 3 ms. An overdue chunk gives 0.
        const auto wait = queue.front().due - Clock::now();
        timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
            0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
      } else if (ended) {
        // The queue is drained after the source ended, so the far side is told there is no more
        // data by a half-close; the other direction keeps running.
        shutdown(to, SHUT_WR);
        return;
      }
      // Once the source has ended, it is no longer asked for input, so only the stop eventfd or a
      // queued chunk's timeout wakes the loop.
      pollfd fds[2] = {{stopFd, POLLIN, 0}, {from, static_cast<short>(ended ? 0 : POLLIN), 0}};
      if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return;
      // A stop drops whatever is still queued.
      if (fds[0].revents != 0) return;
      if (fds[1].revents != 0) {
        const ssize_t n = recv(from, buffer, sizeof buffer, 0);
        if (n > 0) {
          const Clock::time_point now = Clock::now();
          // With rttMs 50: bytes read 10 ms after accept wait for passFrom (50 ms) plus oneWay (25
          // ms), so they go out at 75 ms; bytes read at 100 ms go out at 125 ms.
          queue.push_back({std::max(now, passFrom) + oneWay, std::string(buffer, n)});
        } else if (n == 0 || errno != EINTR) {
          ended = true;
        }
      }
      // Due chunks are written in arrival order, so the byte stream keeps its order.
      while (!queue.empty() && queue.front().due <= Clock::now()) {
        if (!WriteAll(to, queue.front().bytes.data(), queue.front().bytes.size())) return;
        queue.pop_front();
      }
    }
  }

  void Close() {
    Signal(stopFd);
    // Both pumps are joined before the sockets are closed, so neither thread touches a closed or
    // reused descriptor.
    if (up.joinable()) up.join();
    if (down.joinable()) down.join();
    close(client);
    close(server);
    close(stopFd);
  }
};

TcpRelay::TcpRelay(std::string targetHost, int targetPort, int rttMs)
    : targetHost_(std::move(targetHost)), targetPort_(targetPort), rttMs_(rttMs) {}

TcpRelay::~TcpRelay() {
  Stop();
}

int TcpRelay::Start() {
  if (listenFd_ >= 0) return -1;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the address lets the kernel pick a free port, which getsockname reads back. Any
  // failure undoes the partial setup through Stop.
  if (listenFd_ < 0 || stopFd_ < 0 ||
      bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 64) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Stop();
    return -1;
  }
  port_ = ntohs(address.sin_port);
  listener_ = std::thread([this] { Listen(); });
  return port_;
}

void TcpRelay::Listen() {
  for (;;) {
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;
    if (fds[1].revents != 0) Accept();
  }
}

void TcpRelay::Accept() {
  const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  // Stamped before the target is dialled, so the connect to the target falls inside the
  // one-round-trip handshake delay.
  const Clock::time_point accepted = Clock::now();
  // Counted as soon as the client is accepted, even if the connection to the target then fails.
  ++connections_;
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(targetPort_));
  const int stopFd = eventfd(0, EFD_CLOEXEC);
  if (server < 0 || stopFd < 0 || inet_pton(AF_INET, targetHost_.c_str(), &address.sin_addr) != 1 ||
      connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(client);
    if (server >= 0) close(server);
    if (stopFd >= 0) close(stopFd);
    return;
  }
  NoDelay(client);
  NoDelay(server);
  auto connection = std::make_unique<Connection>();
  connection->client = client;
  connection->server = server;
  connection->stopFd = stopFd;
  connection->passFrom = accepted + std::chrono::milliseconds(rttMs_);
  // Half a round trip in microseconds: 50 ms gives 25000.
  connection->oneWay = std::chrono::microseconds(rttMs_ * 500);
  // The pump threads keep this raw pointer. Moving the unique_ptr into open_ leaves the object
  // where it is, and CloseAll frees it only after both threads are joined.
  Connection* raw = connection.get();
  raw->up = std::thread([raw] { raw->Pump(raw->client, raw->server); });
  raw->down = std::thread([raw] { raw->Pump(raw->server, raw->client); });
  std::lock_guard<std::mutex> lock(mutex_);
  open_.push_back(std::move(connection));
}

void TcpRelay::CloseAll() {
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is taken under the lock and closed outside it, so Accept is not blocked while the
    // pumps are joined.
    closing.swap(open_);
  }
  for (auto& connection : closing) connection->Close();
}

void TcpRelay::Stop() {
  // The listener is stopped first, so no new connection can join open_ after CloseAll has emptied
  // it.
  if (listener_.joinable()) {
    Signal(stopFd_);
    listener_.join();
  }
  CloseAll();
  if (listenFd_ >= 0) close(listenFd_);
  if (stopFd_ >= 0) close(stopFd_);
  // Reset to -1, so a second Stop, such as the destructor's after an explicit call, closes nothing
  // twice.
  listenFd_ = stopFd_ = -1;
}

std::string TcpRelay::hostPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

int TcpRelay::connections() const {
  // Atomic because the listener thread increments it while the caller reads it.
  return connections_.load();
}

}  // namespace lg::bench
