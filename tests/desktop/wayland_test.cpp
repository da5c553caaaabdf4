// linkgrab under Wayland: weston with a private runtime folder and a socket of its own. With
// WAYLAND_DISPLAY set Qt takes Wayland, also when DISPLAY is set; the program runs there and a
// signal ends it with exit code 0 as closing does. The whole job with the Wayland clipboard runs
// on weston nested in the test's Xvfb.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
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
class WaylandClipboardTest : public WestonTest {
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
TEST_F(WaylandClipboardTest, TheWholeJobCopiesThePlainAddressToTheWaylandClipboard) {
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

}  // namespace
}  // namespace lg::test
