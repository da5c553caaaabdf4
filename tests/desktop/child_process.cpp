// Child processes of the desktop tests.
#include "desktop/child_process.h"

#include <cstdlib>

namespace lg::test {

// The result keeps status -1 and empty text when the child did not start. Otherwise stdout is read
// until the child closes it or 20 s pass, then the exit is awaited for up to 10 s more; a timeout
// or a death by signal both leave status -1.
Output RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Child child(argv, env);
  Output output;
  if (!child.started()) return output;
  output.text = child.ReadAll(std::chrono::milliseconds(20000));
  output.status = child.WaitForExit(std::chrono::milliseconds(10000)).value_or(-1);
  return output;
}

std::string Which(const char* program) {
  // When PATH is unset the search falls back to /usr/bin and /bin, and the first executable
  // candidate wins.
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // Using <= rather than < lets a trailing colon still yield its empty last entry.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string candidate =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start) + "/" +
        program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

std::unique_ptr<Child> StartXvfb(std::string* display) {
  // Xvfb picks a free display and writes its number to the pipe.
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  auto xvfb = std::make_unique<Child>(
      std::vector<std::string>{Which("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp"},
      std::vector<std::string>{}, false);
  // The parent's copy of the write end is closed, so if Xvfb exits without writing, the read below
  // sees end of file instead of waiting out the poll.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // Returning null here destroys the Xvfb child, which ~Child ends with SIGTERM.
  if (number.empty()) return nullptr;
  *display = ":" + number;
  return xvfb;
}

}  // namespace lg::test
