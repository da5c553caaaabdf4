// The whole tool end to end: the real bin/linkgrab against the real bin/linkgrab-standin on a
// private Xvfb display, driven with a real pointer and keyboard through xdotool, reading the
// clipboard with xclip.
//
// No window manager runs, so the window is closed the way a window manager closes it: the test
// sends it the WM_DELETE_WINDOW client message itself (xdotool's windowclose would destroy the
// window behind the program's back instead).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/window_close.h"
#include "support/loopback_server.h"
#include "tools/standin/standin_service.h"

extern char** environ;

namespace lg {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A child process with its stdout on a pipe (stderr goes to ours).
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
        bool captureStdout = true) {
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
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (captureStdout) {
      close(out[1]);
      stdout_ = out[0];
    }
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      // Politely first, so that Xvfb removes its lock file and socket.
      kill(pid_, SIGTERM);
      if (!WaitForExit(milliseconds(3000))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (stdout_ >= 0) close(stdout_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads stdout until a line matches pattern or the time is up; the matching line.
  std::optional<std::string> WaitForLine(const std::regex& pattern, milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      size_t end;
      while ((end = buffer_.find('\n')) != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (std::regex_search(line, pattern)) return line;
      }
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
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
  std::string ReadAll(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (stdout_ >= 0) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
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
  std::optional<int> WaitForExit(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

  void Terminate() {
    if (pid_ > 0 && !exited_) kill(pid_, SIGTERM);
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  bool exited_ = false;
  std::string buffer_;
};

// Runs a command to its end; its exit status and stdout.
struct Output {
  int status = -1;
  std::string text;
};
Output RunCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Child child(argv, env);
  Output output;
  if (!child.started()) return output;
  output.text = child.ReadAll(milliseconds(20000));
  output.status = child.WaitForExit(milliseconds(10000)).value_or(-1);
  return output;
}

std::string Which(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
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

// The service host the program was built for, split; nullopt unless it is on 127.0.0.1.
std::optional<std::pair<std::string, std::string>> LocalServiceHost() {
  const std::string host = LINKGRAB_SERVICE_HOST;
  const size_t colon = host.rfind(':');
  const std::string name = colon == std::string::npos ? host : host.substr(0, colon);
  const std::string port = colon == std::string::npos ? "80" : host.substr(colon + 1);
  if (name != "127.0.0.1") return std::nullopt;
  return std::make_pair(name, port);
}

// Controls' centres in the window's client area: group position plus control position.
struct Spot {
  int x, y;
};
constexpr Spot kPageAddressBox{9 + 137 + 195, 4 + 15 + 12};
constexpr Spot kCaptchaButton{9 + 191 + 40, 4 + 136 + 12};
constexpr Spot kAnswerBox{9 + 369 + 32, 4 + 136 + 12};
constexpr Spot kPlainBox{9 + 98 + 218, 187 + 20 + 12};
constexpr Spot kThunderBox{9 + 98 + 218, 187 + 55 + 12};
constexpr Spot kFlashgetBox{9 + 98 + 218, 187 + 89 + 12};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xclip"}) {
      if (Which(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/setup)";
    }
    service = LocalServiceHost();
    if (!service) GTEST_SKIP() << "built for a service that is not on 127.0.0.1";

    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb = std::make_unique<Child>(
        std::vector<std::string>{Which("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen",
                                 "0", "1024x768x24", "-nolisten", "tcp"},
        std::vector<std::string>{}, false);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display = ":" + number;
    env = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "LANG=C.UTF-8"};
  }

  void TearDown() override {
    program.reset();
    if (standin) {
      standin->Terminate();
      standin->WaitForExit(milliseconds(5000));
    }
    standin.reset();
    xvfb.reset();
  }

  void StartStandin() {
    standin = std::make_unique<Child>(
        std::vector<std::string>{std::string(LINKGRAB_BIN_DIR) + "/linkgrab-standin", "--host",
                                 service->first, "--port", service->second},
        env);
    ASSERT_TRUE(standin->WaitForLine(std::regex("listening on"), milliseconds(10000)))
        << "the stand-in could not listen on " << LINKGRAB_SERVICE_HOST
        << " (is a demo still running?)";
  }

  // Starts linkgrab and waits for its window; the window's client origin on the screen.
  void StartProgram() {
    program = std::make_unique<Child>(
        std::vector<std::string>{std::string(LINKGRAB_BIN_DIR) + "/linkgrab"}, env, false);
    ASSERT_TRUE(program->started());
    const Output found = RunCommand({Which("xdotool"), "search", "--sync", "--onlyvisible", "--pid",
                                     std::to_string(program->pid())},
                                    env);
    ASSERT_EQ(found.status, 0);
    window = std::stoul(found.text);
    const Output geometry =
        RunCommand({Which("xdotool"), "getwindowgeometry", "--shell", std::to_string(window)}, env);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        geometry.text, m, std::regex(R"(X=(-?\d+)\s+Y=(-?\d+)\s+WIDTH=(\d+)\s+HEIGHT=(\d+))")));
    origin = {std::stoi(m[1]), std::stoi(m[2])};
    size = {std::stoi(m[3]), std::stoi(m[4])};
  }

  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), Which("xdotool"));
    ASSERT_EQ(RunCommand(args, env).status, 0) << args[1];
  }
  void Click(Spot spot, int count = 1) {
    Xdotool({"mousemove", std::to_string(origin.x + spot.x), std::to_string(origin.y + spot.y),
             "click", "--repeat", std::to_string(count), "--delay", "60", "1"});
  }
  std::string ClipboardText() {
    return RunCommand({Which("xclip"), "-o", "-selection", "clipboard"}, env).text;
  }
  void SetClipboardText(const std::string& text) {
    // xclip keeps serving the selection from the background until someone else takes it.
    Child copy({"/bin/sh", "-c",
                "printf '%s' \"$1\" | xclip -i -selection clipboard >/dev/null 2>&1", "sh", text},
               env, false);
    copy.WaitForExit(milliseconds(5000));
  }

  // Double-clicks a box until the clipboard holds expected (the job may still be running).
  std::string CopyFromBox(Spot box, const std::string& expected) {
    std::string copied;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    do {
      Click(box, 2);
      copied = ClipboardText();
      if (copied == expected) break;
      std::this_thread::sleep_for(milliseconds(200));
    } while (Clock::now() < deadline);
    return copied;
  }

  // Sends WM_DELETE_WINDOW, as a window manager's close button does.
  void CloseWindow() { ASSERT_TRUE(test::RequestWindowClose(display, window)); }

  std::optional<std::pair<std::string, std::string>> service;
  std::unique_ptr<Child> xvfb;
  std::unique_ptr<Child> standin;
  std::unique_ptr<Child> program;
  std::string display;
  std::vector<std::string> env;
  unsigned long window = 0;
  Spot origin{0, 0};
  Spot size{0, 0};
};

TEST_F(EndToEndTest, PasteAskTypeAndCopyTheThreeAddressesThenClose) {
  StartStandin();
  StartProgram();

  // The window: its class, and 570 x 356 centred (there is no frame without a window manager).
  const Output wmClass =
      RunCommand({Which("xprop"), "-id", std::to_string(window), "WM_CLASS"}, env);
  EXPECT_NE(wmClass.text.find("eirfgiowrtg"), std::string::npos) << wmClass.text;
  // Its icon, which task bars and Alt+Tab lists read from _NET_WM_ICON.
  const Output icon =
      RunCommand({Which("xprop"), "-id", std::to_string(window), "_NET_WM_ICON"}, env);
  EXPECT_NE(icon.text.find("Icon (48 x 48)"), std::string::npos) << icon.text.substr(0, 200);
  EXPECT_EQ(size.x, 570);
  EXPECT_EQ(size.y, 356);
  EXPECT_EQ(origin.x, (1024 - 570) / 2);
  EXPECT_EQ(origin.y, (768 - 356) / 2);

  const standin::StandinFile file = standin::StandinService::DefaultFiles().front();
  const std::string hostPort = LINKGRAB_SERVICE_HOST;
  const std::string pageUrl = "http://" + hostPort + "/file/" + file.id;
  SetClipboardText(pageUrl);
  Click(kPageAddressBox);
  Xdotool({"key", "ctrl+v"});

  Click(kCaptchaButton);
  const std::optional<std::string> drawn =
      standin->WaitForLine(std::regex("^captcha "), milliseconds(15000));
  ASSERT_TRUE(drawn) << "no captcha was asked for";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*drawn, m, std::regex(R"(^captcha (\S+) fid=(\S*))")));
  const std::string code = m[1];
  EXPECT_EQ(m[2], file.id);  // the pasted address reached the job

  Click(kAnswerBox);
  Xdotool({"type", "--delay", "30", code});
  Xdotool({"key", "Return"});

  const std::string plain = "http://" + hostPort + "/download/" + standin::PercentEncode(file.id) +
                            "/" + standin::PercentEncode(file.name);
  EXPECT_EQ(CopyFromBox(kPlainBox, plain), plain);
  const std::string thunder = standin::StandinService::ThunderAddress(plain);
  EXPECT_EQ(CopyFromBox(kThunderBox, thunder), thunder);
  const std::string flashget = standin::StandinService::FlashgetAddress(plain, file.id);
  EXPECT_EQ(CopyFromBox(kFlashgetBox, flashget), flashget);

  CloseWindow();
  EXPECT_EQ(program->WaitForExit(milliseconds(1000)), std::optional<int>(0));
}

// Closing while the captcha job waits for a page that never comes ends the program at once.
TEST_F(EndToEndTest, ClosingMidRequestEndsWithExitCodeZeroWithinASecond) {
  test::LoopbackServer silent([](test::LoopbackConnection& connection) {
    if (connection.ReadRequest()) connection.Stall();
  });
  StartProgram();
  SetClipboardText(silent.Url("/file/abc"));
  Click(kPageAddressBox);
  Xdotool({"key", "ctrl+v"});
  Click(kCaptchaButton);
  ASSERT_TRUE(silent.WaitForRequests(1, milliseconds(10000)));

  CloseWindow();
  EXPECT_EQ(program->WaitForExit(milliseconds(1000)), std::optional<int>(0));
}

TEST_F(EndToEndTest, ClosingBeforeAnyButtonEndsWithExitCodeZero) {
  StartProgram();
  CloseWindow();
  EXPECT_EQ(program->WaitForExit(milliseconds(1000)), std::optional<int>(0));
}

}  // namespace
}  // namespace lg
