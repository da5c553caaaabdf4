// A real aria2c for tests: its JSON-RPC interface on a free loopback port, ended with the object.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/unused_port.h"

extern char** environ;

namespace lg {

// aria2c with its RPC interface on a free loopback port; the secret, when given, goes into its
// configuration file, not onto its command line.
class Aria2Process {
 public:
  Aria2Process(const std::string& folder, const std::string& secret) : port_(test::UnusedPort()) {
    const std::string conf = folder + "/aria2.conf";
    std::ofstream(conf) << (secret.empty() ? "" : "rpc-secret=" + secret + "\n");
    std::vector<std::string> args = {"aria2c",
                                     "--conf-path=" + conf,
                                     "--enable-rpc=true",
                                     "--rpc-listen-all=false",
                                     "--rpc-listen-port=" + std::to_string(port_),
                                     "--dir=" + folder,
                                     "--quiet=true",
                                     "--check-integrity=false",
                                     "--allow-overwrite=false",
                                     "--auto-save-interval=0",
                                     "--stop-with-process=" + std::to_string(::getpid())};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "aria2c", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Aria2Process() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string rpc() const { return "http://127.0.0.1:" + std::to_string(port_) + "/jsonrpc"; }

 private:
  int port_;
  pid_t pid_ = -1;
};

}  // namespace lg
