// Child processes of the desktop tests: a program with its stdout on a pipe, waited for with a
// deadline and ended politely; a command run to its end; finding a program on PATH.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lg::test {

using Clock = std::chrono::steady_clock;

// A child process with its stdout on a pipe (stderr goes to ours).
class Child {
 public:
  // ownGroup: the child leads a process group of its own, and signals go to the whole group (for
  // a session of daemons that must all end with it).
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
        bool captureStdout = true, bool ownGroup = false)
      : ownGroup_(ownGroup) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const std::string& extra : extraEnv)
        if (extra.substr(0, extra.find('=')) == key) replaced = true;
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out[2] = {-1, -1};
    if (captureStdout) {
      if (pipe2(out, O_CLOEXEC) != 0) return;
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup_) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    if (posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (captureStdout) {
      close(out[1]);
      stdout_ = out[0];
    }
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      // Politely first, so that Xvfb removes its lock file and socket.
      Signal(SIGTERM);
      if (!WaitForExit(std::chrono::milliseconds(3000))) {
        Signal(SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    // What is left of the group (daemons started by the child) ends with it.
    if (pid_ > 0 && ownGroup_) kill(-pid_, SIGKILL);
    if (stdout_ >= 0) close(stdout_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads stdout until a line matches pattern or the time is up; the matching line.
  std::optional<std::string> WaitForLine(const std::regex& pattern,
                                         std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      size_t end;
      while ((end = buffer_.find('\n')) != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (std::regex_search(line, pattern)) return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || stdout_ < 0) return std::nullopt;
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Everything the child writes to stdout until it closes it (or the time is up).
  std::string ReadAll(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (stdout_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(stdout_, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    std::string all;
    all.swap(buffer_);
    return all;
  }

  // The exit status if the child ends within timeout (-1 for a signal), else nullopt.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void Terminate() { Signal(SIGTERM); }
  void Signal(int signal) {
    if (pid_ > 0 && !exited_) kill(ownGroup_ ? -pid_ : pid_, signal);
  }

 private:
  bool ownGroup_ = false;
  pid_t pid_ = -1;
  int stdout_ = -1;
  bool exited_ = false;
  std::string buffer_;
};

// Runs a command to its end (20 s at most); its exit status and stdout.
struct Output {
  int status = -1;
  std::string text;
};
Output RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// The full path of program on PATH, or "" when it is not installed.
std::string Which(const char* program);

// Starts Xvfb on a free display (1024 x 768); sets display to its name (":N"). Null when it did
// not start.
std::unique_ptr<Child> StartXvfb(std::string* display);

}  // namespace lg::test
