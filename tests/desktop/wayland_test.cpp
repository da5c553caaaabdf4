// linkgrab under Wayland: weston with a private runtime folder and a socket of its own. With
// WAYLAND_DISPLAY set Qt takes Wayland, also when DISPLAY is set; the program runs there and a
// signal ends it with exit code 0 as closing does. The whole job with the Wayland clipboard, and
// the window's own title strip, run on weston nested in the test's Xvfb.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "desktop/desktop_test_base.h"

namespace lg::test {
namespace {

using std::chrono::milliseconds;

// weston on a socket of its own in the fixture's private runtime folder, ended with the test.
class WestonTest : public DesktopTest {
 protected:
  // Starts weston with backendArgs and waits (15 s at most) for its socket.
  void StartWeston(const std::vector<std::string>& backendArgs) {
    socket = "linkgrab-test-" + std::to_string(getpid());
    const std::string runtime = home + "/runtime";
    std::vector<std::string> argv{Which("weston")};
    argv.insert(argv.end(), backendArgs.begin(), backendArgs.end());
    argv.insert(argv.end(), {"--socket=" + socket, "--idle-time=0", "--no-config"});
    weston = std::make_unique<Child>(argv, env, false, true);
    ASSERT_TRUE(weston->started()) << "weston could not be started";
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!std::filesystem::exists(runtime + "/" + socket) && Clock::now() < deadline) {
      if (weston->WaitForExit(milliseconds(50))) break;  // it gave up; its reason is on stderr
    }
    ASSERT_TRUE(std::filesystem::exists(runtime + "/" + socket))
        << "weston " << backendArgs.front() << " did not start within 15 s";
  }

  // The fixture's environment for a Wayland client of this weston.
  std::vector<std::string> WaylandEnv(const std::string& qtPlatform) const {
    std::vector<std::string> waylandEnv = env;
    for (std::string& entry : waylandEnv) {
      if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0) entry = "QT_QPA_PLATFORM=" + qtPlatform;
      if (entry.rfind("WAYLAND_DISPLAY=", 0) == 0) entry = "WAYLAND_DISPLAY=" + socket;
    }
    return waylandEnv;
  }

  void TearDown() override {
    program.reset();
    weston.reset();
    DesktopTest::TearDown();
  }

  std::string socket;
  std::unique_ptr<Child> weston;
};

class WaylandTest : public WestonTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (Which("weston").empty()) GTEST_SKIP() << "weston is not installed (scripts/setup)";
    StartWeston({"--backend=headless-backend.so"});
  }
};

TEST_F(WaylandTest, WithWaylandDisplaySetTheProgramRunsThereAndEndsWithExitCodeZero) {
  // No QT_QPA_PLATFORM: Qt picks Wayland by itself. DISPLAY still names the X display, as on a
  // Wayland desktop with Xwayland.
  const std::vector<std::string> waylandEnv = WaylandEnv("");
  program = std::make_unique<Child>(std::vector<std::string>{ProgramDir() + "/linkgrab"},
                                    waylandEnv, false);
  ASSERT_TRUE(program->started());
  // It keeps running on the compositor...
  EXPECT_EQ(program->WaitForExit(milliseconds(2000)), std::nullopt);
  // ...and did not open a window on the X display.
  EXPECT_NE(RunCommand({Which("xdotool"), "search", "--onlyvisible", "--pid",
                        std::to_string(program->pid())},
                       env)
                .status,
            0);

  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitForExit(milliseconds(2000)), std::optional<int>(0));
}

// weston nested in the fixture's Xvfb through its X11 backend. The headless backend has no seat,
// and without a seat no Wayland client can set or read the clipboard ("Missing a seat"); the X11
// backend gives the compositor the X display's pointer and keyboard as a seat.
class WaylandSeatTest : public WestonTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(Which("weston").empty()) << "weston is not installed (scripts/setup lists it)";
    ASSERT_FALSE(Which("wl-paste").empty())
        << "wl-paste is not installed (wl-clipboard; scripts/setup lists it)";
    StartWeston({"--backend=x11-backend.so", "--use-pixman"});
  }
};

// The program's own start-up with a scripted user on the real window (see wayland_driver.cpp):
// captcha, answer, the three addresses, a double click on the plain one; wl-paste reads the
// address from the compositor while the window is open, and closing ends with exit code 0.
TEST_F(WaylandSeatTest, TheWholeJobCopiesThePlainAddressToTheWaylandClipboard) {
  program = std::make_unique<Child>(std::vector<std::string>{LINKGRAB_WAYLAND_DRIVER},
                                    WaylandEnv("wayland"), true);
  ASSERT_TRUE(program->started());
  // The script's own waits add up to about a minute; past that something hangs.
  const std::string output = program->ReadAll(std::chrono::seconds(90));
  const std::optional<int> exitCode = program->WaitForExit(milliseconds(3000));

  std::smatch expected, copied;
  ASSERT_TRUE(std::regex_search(output, expected, std::regex("expected (.*)"))) << output;
  ASSERT_TRUE(std::regex_search(output, copied, std::regex("copied (.*)"))) << output;
  EXPECT_EQ(copied[1].str(), expected[1].str()) << output;
  EXPECT_NE(output.find("done\nclosing\n"), std::string::npos) << output;
  EXPECT_EQ(exitCode, std::optional<int>(0)) << output;
}

// Reads the program's lines into output up to one that starts with start (30 s at most); that
// line.
std::optional<std::string> ReadUntil(Child& program, const std::string& start,
                                     std::string& output) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    const std::optional<std::string> line = program.WaitForLine(std::regex(""), left);
    if (!line) break;
    output += *line + "\n";
    if (line->rfind(start, 0) == 0) return line;
  }
  return std::nullopt;
}

// Under Wayland the window has no title bar of Qt's, which would offer to maximise, but a strip of
// its own: the title, a minimise and a close button. What the program asks of the compositor is
// read from libwayland's log of its requests.
TEST_F(WaylandSeatTest, TheWindowsOwnTitleStripHasNoMaximiseAndItsCloseButtonEndsTheProgram) {
  const std::string requestLog = home + "/wayland-requests.log";
  std::vector<std::string> driverEnv = WaylandEnv("wayland");
  driverEnv.push_back("LINKGRAB_DRIVER_SCRIPT=title-strip");
  driverEnv.push_back("WAYLAND_DEBUG=client");  // libwayland logs to stderr
  program =
      std::make_unique<Child>(std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"",
                                                       LINKGRAB_WAYLAND_DRIVER, requestLog},
                              driverEnv, true);
  ASSERT_TRUE(program->started());
  // The program says where the title is from the pointer once the pointer is over the window (F12
  // says it is there).
  // The window lies somewhere on weston's 1024 x 600 output below its panel; wherever weston placed
  // it, it covers the output's point (500, 300). The pointer comes in from outside the output.
  std::string output;
  if (ReadUntil(*program, "shown", output)) {
    Xdotool({"mousemove", "500", "700", "sleep", "0.1", "mousemove", "500", "300", "sleep", "0.1",
             "mousemove", "502", "302", "sleep", "0.1", "key", "F12"});
  }
  std::smatch title;
  const std::optional<std::string> titleLine = ReadUntil(*program, "to the title ", output);
  if (titleLine && std::regex_search(*titleLine, title, std::regex(R"((-?\d+) (-?\d+)$)"))) {
    // A drag of 45 x 35 pixels on the title, a pixel's move after it, and F12 to say it is done.
    Xdotool({"mousemove_relative", "--", title[1].str(), title[2].str()});
    // The compositor's move starts with the first motion; the button comes up well after that.
    Xdotool({"sleep", "0.2", "mousedown", "1", "sleep", "0.1", "mousemove_relative", "5", "5"});
    Xdotool({"sleep", "0.1", "mousemove_relative", "20", "15", "sleep", "0.1", "mousemove_relative",
             "20", "15", "sleep", "0.5", "mouseup", "1"});
    Xdotool({"sleep", "0.3", "mousemove_relative", "1", "0", "sleep", "0.2", "key", "F12"});
  }
  output += program->ReadAll(std::chrono::seconds(60));
  const std::optional<int> exitCode = program->WaitForExit(milliseconds(3000));

  // The compositor moved the window along with the drag: the pointer is where it pressed the
  // title, a pixel to the right (it would be 46 x 35 pixels further without the move).
  std::smatch moved;
  ASSERT_TRUE(std::regex_search(output, moved,
                                std::regex(R"(pointer moved by (-?\d+) (-?\d+) over the window)")))
      << output;
  EXPECT_LE(std::abs(std::stoi(moved[1]) - 1), 2) << output;
  EXPECT_LE(std::abs(std::stoi(moved[2])), 2) << output;

  // No frame of Qt's: the strip is the whole title bar, inside the window's 570 x 356.
  for (const char* line : {"frameless yes\n", "outer 570x356\n", "title linkgrab of linkgrab\n",
                           "buttons 最小化,关闭\n", "controls below the strip yes\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
  }
  // The close button ends the program as closing does: at once, with exit code 0.
  EXPECT_EQ(output.find("failed"), std::string::npos) << output;
  EXPECT_EQ(output.substr(output.find("minimised")), "minimised\nclosing\n") << output;
  EXPECT_EQ(exitCode, std::optional<int>(0)) << output;

  std::ifstream logFile(requestLog);
  std::stringstream requests;
  requests << logFile.rdbuf();
  const std::string log = requests.str();
  EXPECT_NE(log.find(R"(xdg_toplevel@)"), std::string::npos) << "no Wayland requests were logged";
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(xdg_toplevel@\d+\.set_app_id\("linkgrab"\))")));
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(xdg_toplevel@\d+\.set_title\("linkgrab"\))")));
  // The drag asked the compositor to move the window, the button to minimise it.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(xdg_toplevel@\d+\.move\(wl_seat@)")));
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(xdg_toplevel@\d+\.set_minimized\(\))")));
  EXPECT_EQ(log.find("set_maximized"), std::string::npos);
}

}  // namespace
}  // namespace lg::test
