// The tmux server is driven with its own command line; the pane's program runs under
// linkgrab-record-exit, which writes down how it ended.
#include "term/tmux_session.h"

#include "term/piped_child.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace lg::test {
namespace {

// No status line (every row is the program's), the pane kept after its program ends (for the
// last screen), a terminal type with 256 colours, and enough history for a whole run.
const char kConfiguration[] =
    "set -g status off\n"
    "set -g remain-on-exit on\n"
    "set -g default-terminal screen-256color\n"
    "set -g history-limit 5000\n";

}  // namespace

TmuxSession::TmuxSession(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& env, int columns, int rows) {
  std::string pattern = (std::filesystem::temp_directory_path() / "linkgrab-tmux-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return;
  folder_ = pattern;
  socket_ = folder_ + "/socket";
  statusFile_ = folder_ + "/status";
  const std::string configuration = folder_ + "/tmux.conf";
  std::ofstream(configuration) << kConfiguration;

  // The server takes its environment from here; a UTF-8 locale so that it reads the program's
  // output as UTF-8.
  std::vector<std::string> environment = env;
  environment.push_back("LANG=C.UTF-8");
  environment.push_back("-TMUX");
  // tmux runs a command given in pieces as it is, without a shell.
  std::vector<std::string> command = {"tmux",
                                      "-S",
                                      socket_,
                                      "-f",
                                      configuration,
                                      "new-session",
                                      "-d",
                                      "-x",
                                      std::to_string(columns),
                                      "-y",
                                      std::to_string(rows),
                                      LINKGRAB_BIN_DIR "/linkgrab-record-exit",
                                      statusFile_,
                                      program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  PipedChild tmux(command, environment);
  tmux.CloseStdin();
  started_ = tmux.WaitForExit(std::chrono::seconds(10)) == std::optional<int>(0);
}

TmuxSession::~TmuxSession() {
  if (started_) Tmux({"kill-server"});
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command = {"tmux", "-S", socket_};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunForOutput(command);
}

void TmuxSession::Type(const std::string& text, bool enter) {
  if (!text.empty()) Tmux({"send-keys", "-l", text});
  if (enter) Key("Enter");
}

void TmuxSession::Key(const std::string& key) {
  Tmux({"send-keys", key});
}

std::string TmuxSession::Screen(bool joined, bool history) const {
  std::vector<std::string> arguments = {"capture-pane", "-p"};
  if (joined) arguments.push_back("-J");
  if (history) arguments.insert(arguments.end(), {"-S", "-"});
  return Tmux(arguments);
}

std::optional<std::string> TmuxSession::WaitForScreen(const std::regex& pattern,
                                                      std::chrono::milliseconds timeout) const {
  return WaitForScreen(
      [&pattern](const std::string& screen) { return std::regex_search(screen, pattern); },
      timeout);
}

std::optional<std::string> TmuxSession::WaitForScreen(
    const std::function<bool(const std::string&)>& check, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::string screen = Screen();
    if (check(screen)) return screen;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::ifstream file(statusFile_);
    std::string how;
    int value = 0;
    if (file >> how >> value) return how == "exited" ? value : -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int Count(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace lg::test
