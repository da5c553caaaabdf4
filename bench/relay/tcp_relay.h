// A TCP relay on loopback that stands for a network between linkgrab and a server: it counts the
// connections made through it and can make them behave like a link with a round-trip time. A new
// connection passes no data for one round trip after it was accepted (as a TCP handshake costs),
// and every byte in either direction arrives half a round trip after it was sent.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lg::bench {

class TcpRelay {
 public:
  // Relays to targetHost:targetPort (numeric IPv4); rttMs 0 passes data at once.
  TcpRelay(std::string targetHost, int targetPort, int rttMs);
  ~TcpRelay();  // Stop()s
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  // Listens on 127.0.0.1 on a free port. Returns the port, or -1.
  int Start();
  // Closes every connection and the listening socket and joins the threads.
  void Stop();
  // Closes both sides of every connection open now, as a server or a network dropping them
  // would; the client sees its connections end and must open new ones.
  void CloseAll();

  std::string hostPort() const;  // "127.0.0.1:<port>"
  int connections() const;       // connections accepted since Start()

 private:
  struct Connection;
  void Listen();
  void Accept();

  const std::string targetHost_;
  const int targetPort_;
  const int rttMs_;
  int listenFd_ = -1;
  int stopFd_ = -1;  // eventfd that ends the listener
  int port_ = -1;
  std::atomic<int> connections_{0};
  std::thread listener_;
  std::mutex mutex_;  // guards open_
  std::vector<std::unique_ptr<Connection>> open_;
};

}  // namespace lg::bench
