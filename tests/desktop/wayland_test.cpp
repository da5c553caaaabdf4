// linkgrab under Wayland: a headless weston (private runtime folder, socket of its own). With
// WAYLAND_DISPLAY set Qt takes Wayland, also when DISPLAY is set; the program runs there and a
// signal ends it with exit code 0 as closing does.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "desktop/desktop_test_base.h"

namespace lg::test {
namespace {

using std::chrono::milliseconds;

class WaylandTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (Which("weston").empty()) GTEST_SKIP() << "weston is not installed (scripts/setup)";
    socket = "linkgrab-test-" + std::to_string(getpid());
    const std::string runtime = home + "/runtime";
    weston = std::make_unique<Child>(
        std::vector<std::string>{Which("weston"), "--backend=headless-backend.so",
                                 "--socket=" + socket, "--idle-time=0", "--no-config"},
        env, false, true);
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!std::filesystem::exists(runtime + "/" + socket) && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    ASSERT_TRUE(std::filesystem::exists(runtime + "/" + socket)) << "weston did not start";
  }

  void TearDown() override {
    program.reset();
    weston.reset();
    DesktopTest::TearDown();
  }

  std::string socket;
  std::unique_ptr<Child> weston;
};

TEST_F(WaylandTest, WithWaylandDisplaySetTheProgramRunsThereAndEndsWithExitCodeZero) {
  // No QT_QPA_PLATFORM: Qt picks Wayland by itself. DISPLAY still names the X display, as on a
  // Wayland desktop with Xwayland.
  std::vector<std::string> waylandEnv = env;
  for (std::string& entry : waylandEnv) {
    if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0) entry = "QT_QPA_PLATFORM=";
    if (entry.rfind("WAYLAND_DISPLAY=", 0) == 0) entry = "WAYLAND_DISPLAY=" + socket;
  }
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

}  // namespace
}  // namespace lg::test
