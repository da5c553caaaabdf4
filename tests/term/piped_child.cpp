// posix_spawn with three pipes, and a poll loop over the two the child writes.
#include "term/piped_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace lg::test {
namespace {

// Copies environ, leaving out each entry whose name matches a change ("-NAME" or "NAME=..."), then
// appends every change not starting with '-'. For example, environ TERM=linux, DISPLAY=:0, HOME=/h
// with {"TERM=xterm", "-DISPLAY"} gives HOME=/h, TERM=xterm.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  // The name is the text before the first '='. An entry without '=' is its own name.
  auto key = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool changed = false;
    for (const std::string& change : changes) {
      const std::string name = change[0] == '-' ? change.substr(1) : key(change);
      changed = changed || name == key(entry);
    }
    if (!changed) env.push_back(entry);
  }
  for (const std::string& change : changes)
    if (change[0] != '-') env.push_back(change);
  return env;
}

// The pointers point into the strings' own buffers, so the strings must outlive them and stay
// unchanged. The trailing nullptr ends the argv/envp array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Setting -1 makes a second close harmless and lets Read and WaitForExit treat the end as gone.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PipedChild::PipedChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int in[2];
  int out[2];
  int err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 copies onto 0, 1 and 2 do
  // not carry the flag, so they survive the exec. On failure pid_ stays -1 and started() is false.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // Copies the arguments because Pointers needs mutable strings.
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = Environment(env);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(environment);
  // posix_spawnp searches PATH for argp[0]. On failure pid_ is set to -1.
  if (posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent keeps stdin's write end and the read ends of stdout and stderr. Closing the child's
  // ends above lets reads see end-of-file once the child side closes.
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // A child that stops reading must not make a write block (or kill) the test.
  signal(SIGPIPE, SIG_IGN);
}

PipedChild::~PipedChild() {
  // Kills only a started child that has not been reaped yet, then waits so no zombie remains.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CloseFd(in_);
  CloseFd(out_);
  CloseFd(err_);
}

void PipedChild::Write(const std::string& bytes) {
  if (in_ >= 0) {
    // A single write: a short write or an error is ignored.
    [[maybe_unused]] const ssize_t written = ::write(in_, bytes.data(), bytes.size());
  }
}

void PipedChild::CloseStdin() {
  // Closing stdin gives the child end-of-file there.
  CloseFd(in_);
}

void PipedChild::Read(std::chrono::milliseconds wait) {
  // A closed end has fd -1, which poll skips.
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  // Returns without reading on a timeout or a poll error.
  if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return;
  int* ends[2] = {&out_, &err_};
  std::string* into[2] = {&out, &err};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    // Reads at most 4096 bytes per pipe per call, so a large output takes several calls.
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      into[i]->append(buffer, static_cast<std::size_t>(n));
    } else {
      // Zero or a negative result means end-of-file or an error; the end is closed so later polls
      // ignore it.
      CloseFd(*ends[i]);
    }
  }
}

std::optional<int> PipedChild::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    // While a pipe is open, the 20 ms poll serves as the loop's pause.
    if (out_ >= 0 || err_ >= 0) {
      Read(std::chrono::milliseconds(20));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int status = 0;
    // WNOHANG only checks for an exit and never blocks.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // What the child wrote last (a daemon it left behind may hold the pipes: not for ever).
      const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < drained)
        Read(std::chrono::milliseconds(100));
      break;
    }
    // Checked after each round. On timeout the child keeps running until the destructor kills it.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
  return status_;
}

std::string RunForOutput(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
  PipedChild child(argv, env);
  child.CloseStdin();
  // The exit status is ignored, so after a timeout the output read so far is returned.
  child.WaitForExit(std::chrono::seconds(10));
  return child.out;
}

}  // namespace lg::test
