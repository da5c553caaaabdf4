// The program with 50 jobs started within a second, most of them waiting on a server that never
// answers, and then its window closed: it must end at once, with exit code 0. Runs the program
// (tests/load/load_driver.cpp) as a process of its own under Qt's offscreen platform.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/loopback_server.h"

namespace lg {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::LoopbackConnection;
using test::LoopbackServer;

// A child process with a pipe to its stdin and one from its stdout.
class Child {
 public:
  Child(const std::string& program, const std::string& pageAddress) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("LINKGRAB_LOAD_PAGE", pageAddress.c_str(), 1);
      // The user's own link list (under the state folder) stays out of the run.
      ::setenv("XDG_STATE_HOME", "/nonexistent-linkgrab-state", 1);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
  }

  bool started() const { return pid_ > 0; }

  // The next line the child writes, or nullopt when none comes within the time.
  std::optional<std::string> ReadLine(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{fromChild_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char bytes[256];
      const ssize_t n = ::read(fromChild_, bytes, sizeof bytes);
      if (n <= 0) return std::nullopt;
      buffer_.append(bytes, static_cast<std::size_t>(n));
    }
  }

  bool WriteLine(const std::string& line) {
    const std::string bytes = line + "\n";
    return ::write(toChild_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // The wait status once the child has ended, or nullopt when it has not within the time.
  std::optional<int> WaitForEnd(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

TEST(Load, FiftyJobsThenTheWindowClosesEndsAtOnceWithExitCodeZero) {
  // The download page never comes: every captcha job stays in its request.
  LoopbackServer server([](LoopbackConnection& connection) {
    if (connection.ReadRequest()) connection.Stall();
  });
  Child program(std::string(LINKGRAB_BIN_DIR) + "/linkgrab_load_driver", server.Url("/file/abc"));
  ASSERT_TRUE(program.started());

  const std::optional<std::string> started = program.ReadLine(milliseconds(30000));
  ASSERT_TRUE(started.has_value()) << "the program did not start its jobs";
  int presses = 0;
  long long pressMs = 0;
  ASSERT_EQ(std::sscanf(started->c_str(), "started %d %lld", &presses, &pressMs), 2) << *started;
  EXPECT_EQ(presses, 50);
  EXPECT_LT(pressMs, 1000) << "the 50 presses took longer than a second";

  // Half of the jobs are captcha jobs; they are all waiting for the server now.
  EXPECT_TRUE(server.WaitForRequests(25, milliseconds(20000)))
      << "only " << server.RequestCount() << " captcha jobs reached the server";

  ASSERT_TRUE(program.WriteLine("close"));
  ASSERT_EQ(program.ReadLine(milliseconds(10000)), std::optional<std::string>("closing"));
  const auto closed = Clock::now();
  const std::optional<int> status = program.WaitForEnd(milliseconds(5000));
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - closed);
  ASSERT_TRUE(status.has_value()) << "the program still runs 5 s after its window closed";
  EXPECT_LT(took, milliseconds(1000));
  std::printf("presses %lld ms, %d requests, ended %lld ms after the close\n", pressMs,
              server.RequestCount(), static_cast<long long>(took.count()));
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace lg
