// The window under a real window manager (openbox): its outer frame, moving it by its
// background, a tap that must not start a move, a refused fullscreen, and Alt+F4.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "desktop/desktop_test_base.h"

namespace lg::test {
namespace {

using std::chrono::milliseconds;

class WindowManagerTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!StartOpenbox()) GTEST_SKIP() << "openbox is not installed (scripts/setup)";
    StartProgram();
  }

  void MovePointerTo(Spot spot) {
    Xdotool({"mousemove", std::to_string(origin.x + spot.x), std::to_string(origin.y + spot.y)});
  }
};

TEST_F(WindowManagerTest, FramedWindowIsCentredMovesByItsBackgroundAndEndsOnAltF4) {
  EXPECT_EQ(WaitForOuterFrame(kCentredOuterFrame), kCentredOuterFrame);

  MovePointerTo(kBackground);
  Xdotool({"mousedown", "1"});
  for (int step = 1; step <= 5; ++step) {
    std::this_thread::sleep_for(milliseconds(50));
    Xdotool({"mousemove_relative", "--", "12", "8"});
  }
  std::this_thread::sleep_for(milliseconds(100));
  Xdotool({"mouseup", "1"});
  // The window manager takes over at the first motion, so the window follows the pointer from
  // there: it moves by the pointer's way less at most that first step.
  std::this_thread::sleep_for(milliseconds(300));
  const Frame moved = OuterFrame();
  EXPECT_GE(moved.x - kCentredOuterFrame.x, 60 - 12) << moved;
  EXPECT_LE(moved.x - kCentredOuterFrame.x, 60) << moved;
  EXPECT_GE(moved.y - kCentredOuterFrame.y, 40 - 8) << moved;
  EXPECT_LE(moved.y - kCentredOuterFrame.y, 40) << moved;
  EXPECT_EQ(moved.width, 570);
  EXPECT_EQ(moved.height, 356);

  Xdotool({"key", "alt+F4"});
  EXPECT_EQ(program->WaitForExit(milliseconds(2000)), std::optional<int>(0));
}

// A touchpad tap: press and release at once. Moving the pointer afterwards must not take the
// window along.
TEST_F(WindowManagerTest, ATapOnTheBackgroundLeavesTheWindowWhereItIs) {
  ASSERT_EQ(WaitForOuterFrame(kCentredOuterFrame), kCentredOuterFrame);
  MovePointerTo(kBackground);
  Xdotool({"click", "1"});
  std::this_thread::sleep_for(milliseconds(200));
  Xdotool({"mousemove_relative", "--", "120", "80"});
  std::this_thread::sleep_for(milliseconds(300));
  Xdotool({"mousemove_relative", "--", "-60", "30"});
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(OuterFrame(), kCentredOuterFrame);
}

TEST_F(WindowManagerTest, AFullscreenRequestLeavesTheWindowAtItsOuterSize) {
  ASSERT_EQ(WaitForOuterFrame(kCentredOuterFrame), kCentredOuterFrame);
  if (Which("wmctrl").empty()) GTEST_SKIP() << "wmctrl is not installed (scripts/setup)";
  ASSERT_EQ(
      RunCommand({Which("wmctrl"), "-i", "-r", std::to_string(window), "-b", "add,fullscreen"}, env)
          .status,
      0);
  std::this_thread::sleep_for(milliseconds(1000));
  const Frame frame = WaitForOuterFrame(kCentredOuterFrame);
  EXPECT_EQ(frame.width, 570);
  EXPECT_EQ(frame.height, 356);
  const Output state =
      RunCommand({Which("xprop"), "-id", std::to_string(window), "_NET_WM_STATE"}, env);
  EXPECT_EQ(state.text.find("FULLSCREEN"), std::string::npos) << state.text;
}

}  // namespace
}  // namespace lg::test
