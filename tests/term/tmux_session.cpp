// The tmux server is driven with its own command line through QProcess; the pane's program runs
// under linkgrab-record-exit, which writes down how it ended.
#include "term/tmux_session.h"

#include <stdlib.h>

#include <QProcess>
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

  QProcess tmux;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const std::string& entry : env) {
    const std::size_t equals = entry.find('=');
    environment.insert(QString::fromStdString(entry.substr(0, equals)),
                       QString::fromStdString(entry.substr(equals + 1)));
  }
  // The server takes its environment from here; a UTF-8 locale so that it reads the program's
  // output as UTF-8.
  environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  environment.remove(QStringLiteral("TMUX"));
  tmux.setProcessEnvironment(environment);
  // tmux runs a command given in pieces as it is, without a shell.
  QStringList command{QStringLiteral("-S"),
                      QString::fromStdString(socket_),
                      QStringLiteral("-f"),
                      QString::fromStdString(configuration),
                      QStringLiteral("new-session"),
                      QStringLiteral("-d"),
                      QStringLiteral("-x"),
                      QString::number(columns),
                      QStringLiteral("-y"),
                      QString::number(rows),
                      QStringLiteral(LINKGRAB_BIN_DIR "/linkgrab-record-exit"),
                      QString::fromStdString(statusFile_),
                      QString::fromStdString(program)};
  for (const std::string& argument : arguments) command << QString::fromStdString(argument);
  tmux.start(QStringLiteral("tmux"), command);
  started_ = tmux.waitForFinished(10000) && tmux.exitStatus() == QProcess::NormalExit &&
             tmux.exitCode() == 0;
}

TmuxSession::~TmuxSession() {
  if (started_) Tmux({"kill-server"});
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments) const {
  QStringList list{QStringLiteral("-S"), QString::fromStdString(socket_)};
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  QProcess tmux;
  tmux.start(QStringLiteral("tmux"), list);
  if (!tmux.waitForFinished(10000)) return {};
  return tmux.readAllStandardOutput().toStdString();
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
