// A real terminal for tests: a tmux server of its own (private socket, no user configuration)
// with one pane of a fixed size running a command; keys typed with send-keys, the screen read
// with capture-pane, the command's exit status read when the pane is dead.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace lg::test {

class TmuxSession {
 public:
  // The pane runs program with arguments and env ("NAME=value") added to the test's own
  // environment.
  TmuxSession(const std::string& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& env, int columns = 80, int rows = 50);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // Types text as it is (no key names), then Enter when enter is true.
  void Type(const std::string& text, bool enter = true);
  // A key by tmux's name: "Enter", "C-c".
  void Key(const std::string& key);

  // The screen as shown: one line per row, trailing blanks cut. joined: rows that a long line
  // wrapped into come back as the one line; history: the rows scrolled off the top come too.
  std::string Screen(bool joined = true, bool history = true) const;
  // Waits until the screen (joined, with history) passes check; the screen then, or nullopt
  // when the time is up.
  std::optional<std::string> WaitForScreen(const std::function<bool(const std::string&)>& check,
                                           std::chrono::milliseconds timeout) const;
  std::optional<std::string> WaitForScreen(const std::regex& pattern,
                                           std::chrono::milliseconds timeout) const;
  // Waits until the program has ended; its exit status (-1: ended by a signal), or nullopt when
  // the time is up.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout) const;

 private:
  std::string Tmux(const std::vector<std::string>& arguments) const;

  std::string folder_;
  std::string socket_;
  std::string statusFile_;
  bool started_ = false;
};

// How many times needle occurs in haystack.
int Count(const std::string& haystack, const std::string& needle);

}  // namespace lg::test
