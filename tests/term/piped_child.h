// A child process with its stdin, stdout and stderr on pipes, started with posix_spawn (no fork
// of this multi-threaded process, which ThreadSanitizer refuses), read with poll.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lg::test {

class PipedChild {
 public:
  // argv[0] is found on PATH when it has no "/"; env ("NAME=value") is added to this process's
  // environment, an entry "-NAME" takes NAME out of it.
  PipedChild(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~PipedChild();  // ends the child (SIGKILL) when it still runs
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  bool started() const { return pid_ > 0; }
  void Write(const std::string& bytes);
  void CloseStdin();
  // Reads what has arrived on stdout and stderr, waiting up to wait for something.
  void Read(std::chrono::milliseconds wait);
  // Waits for the end (reading both pipes meanwhile); the exit code, -1 for a signal, nullopt
  // when the time is up.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

  std::string out;  // stdout so far
  std::string err;  // stderr so far

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::optional<int> status_;
};

// Runs argv to its end (10 s at most); its stdout.
std::string RunForOutput(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});

}  // namespace lg::test
