// Real proxies from Debian on loopback for the tests: tinyproxy (HTTP) and microsocks (SOCKS5),
// each started on a free port with a private directory for its configuration and log, and ended
// with SIGTERM when the object goes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/unused_port.h"

namespace lg::test {

class ProxyProcess {
 public:
  // nullptr when the program is missing or did not start listening.
  static std::unique_ptr<ProxyProcess> StartTinyproxy();
  static std::unique_ptr<ProxyProcess> StartMicrosocks();
  // tinyproxy with more lines of configuration after the usual ones (e.g. "ConnectPort 1").
  static std::unique_ptr<ProxyProcess> StartTinyproxyWith(const std::string& moreConfig);
  ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" or "socks5h://127.0.0.1:<port>".
  std::string Url() const;
  // What the proxy has logged so far (tinyproxy: its log file; microsocks: its output).
  std::string Log() const;
  // Waits up to two seconds for text to show in the log (a proxy writes its log lines a little
  // after it has passed the request on).
  bool LogShows(const std::string& text) const;

 private:
  ProxyProcess() = default;
  static std::unique_ptr<ProxyProcess> Start(bool socks, const std::string& moreConfig);
  std::string directory_;
  std::string logFile_;
  std::string scheme_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace lg::test
