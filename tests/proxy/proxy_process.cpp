// Starting and ending tinyproxy and microsocks for the tests.
#include "proxy/proxy_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// The proxy is spawned with this process's own environment.
extern char** environ;

namespace lg::test {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Probes whether anything listens on the loopback port with one connect. The socket is closed
// whether or not the connect succeeded.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address = Loopback(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The first executable found in these directories, in this order, wins. An empty result tells
// Start the program is not installed.
std::string Find(const std::string& program) {
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"}) {
    std::string path = std::string(dir) + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

}  // namespace

std::unique_ptr<ProxyProcess> ProxyProcess::StartTinyproxy() {
  return Start(false, "");
}

std::unique_ptr<ProxyProcess> ProxyProcess::StartTinyproxyWith(const std::string& moreConfig) {
  return Start(false, moreConfig);
}

std::unique_ptr<ProxyProcess> ProxyProcess::StartMicrosocks() {
  return Start(true, "");
}

// Each attempt gets its own temporary directory and port, then spawns the program and polls for up
// to 5 seconds until it accepts connections. A failed attempt's object is destroyed at the end of
// its loop pass: its destructor signals a still-running process and removes that directory before
// the next try.
std::unique_ptr<ProxyProcess> ProxyProcess::Start(bool socks, const std::string& moreConfig) {
  const std::string program = Find(socks ? "microsocks" : "tinyproxy");
  if (program.empty()) return nullptr;
  // Another process may take the port between the look and the start: try a few.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<ProxyProcess> proxy(new ProxyProcess);
    char pattern[] = "/tmp/linkgrab-proxy-XXXXXX";
    // mkdtemp fills in the XXXXXX in place; if it fails, no further attempt is made.
    if (!::mkdtemp(pattern)) return nullptr;
    proxy->directory_ = pattern;
    proxy->port_ = UnusedPort();
    // socks5h makes Url tell clients that the proxy resolves host names.
    proxy->scheme_ = socks ? "socks5h" : "http";
    const std::string output = proxy->directory_ + "/output.log";
    std::vector<std::string> arguments;
    if (socks) {
      // microsocks writes its log to the captured output, so output.log is the file LogShows
      // reads.
      arguments = {program, "-i", "127.0.0.1", "-p", std::to_string(proxy->port_)};
      proxy->logFile_ = output;
    } else {
      const std::string config = proxy->directory_ + "/tinyproxy.conf";
      proxy->logFile_ = proxy->directory_ + "/tinyproxy.log";
      std::ofstream(config) << "Port " << proxy->port_ << "\nListen 127.0.0.1\nTimeout 30\n"
                            << "LogFile \"" << proxy->logFile_ << "\"\nLogLevel Connect\n"
                            << "MaxClients 50\nAllow 127.0.0.1\n"
                            << moreConfig << "\n";
      arguments = {program, "-d", "-c", config};
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The file actions run in order: fd 1 is opened first, so stderr joins stdout in output.log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned =
        posix_spawn(&proxy->pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn ends all attempts; pid_ is reset so the destructor neither signals nor waits.
    if (spawned != 0) {
      proxy->pid_ = -1;
      return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG checks without blocking whether the child has already ended, and reaps it if so.
      // pid_ is then cleared so the destructor leaves that process id alone.
      if (::waitpid(proxy->pid_, &status, WNOHANG) == proxy->pid_) {
        proxy->pid_ = -1;  // ended: most likely the port was taken
        break;
      }
      // The proxy is returned as soon as its port accepts a connection; the check repeats every 20
      // ms.
      if (Accepts(proxy->port_)) return proxy;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return nullptr;
}

// SIGTERM is followed by a blocking waitpid that reaps the child; removal errors for the directory
// are ignored.
ProxyProcess::~ProxyProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

std::string ProxyProcess::Url() const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

// The whole file is read again on each call; a file that cannot be opened yields an empty string.
std::string ProxyProcess::Log() const {
  std::ifstream file(logFile_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The proxy may write its log line after the client has already finished, so the log is reread
// every 20 ms for about 2 seconds before giving up.
bool ProxyProcess::LogShows(const std::string& text) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (Log().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace lg::test
