// The console's streams and the line reader.
#include "term/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "term/terminal_text.h"

extern char** environ;

namespace lg {

Console::Console(bool notesOnStderr) : out_(stdout), notes_(notesOnStderr ? stderr : stdout) {
  if (::isatty(::fileno(notes_)) == 1) {
    screen_ = notes_;
  } else if (::isatty(STDERR_FILENO) == 1) {
    screen_ = stderr;
  }
  interactive_ = screen_ != nullptr && ::isatty(STDIN_FILENO) == 1;
  for (char** entry = environ; *entry != nullptr; ++entry) environment_.emplace_back(*entry);
}

TerminalGeometry Console::ScreenGeometry() const {
  return screen_ != nullptr ? GeometryOf(::fileno(screen_)) : TerminalGeometry{};
}

bool Console::ErrIsTerminal() const {
  return ::isatty(STDERR_FILENO) == 1;
}

int Console::ErrColumns() const {
  return GeometryOf(STDERR_FILENO).columns;
}

void Console::Write(std::FILE* to, const Text& text) const {
  WriteUtf8(to, ToUtf8(text));
}

void Console::WriteUtf8(std::FILE* to, const std::string& utf8) const {
  std::fwrite(utf8.data(), 1, utf8.size(), to);
  std::fflush(to);
}

std::optional<std::string> Console::ReadLine() {
  // Byte by byte: nothing after the line is taken from stdin, which may be shared with others.
  std::string line;
  while (true) {
    // The wait is in poll: ThreadSanitizer holds a signal back from a thread blocked in read, and
    // Ctrl+C must end the program at once in every build.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, -1) < 0 && errno == EINTR) continue;
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace lg
