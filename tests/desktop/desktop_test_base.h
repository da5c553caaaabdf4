// The fixture of the tests that run the real bin/linkgrab on a private Xvfb display: private
// home and XDG folders, starting the program and finding its window, a real pointer and keyboard
// through xdotool, the clipboard through xclip.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "desktop/child_process.h"

namespace lg::test {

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
// A spot of the window's own background, between the two group boxes.
constexpr Spot kBackground{300, 183};

// The folder of the programs under test: the build's own, or LINKGRAB_TEST_BIN_DIR (the package
// test points it at the installed /usr/bin).
std::string ProgramDir();

// A rectangle on the screen.
struct Frame {
  int x, y, width, height;
  bool operator==(const Frame& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};
std::ostream& operator<<(std::ostream& out, const Frame& frame);

// The screen the tests' Xvfb has.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
// Where the window's outer frame belongs: 570 x 356, centred.
constexpr Frame kCentredOuterFrame{(kScreenWidth - 570) / 2, (kScreenHeight - 356) / 2, 570, 356};

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts linkgrab with arguments and waits for its window; reads the window's client origin and
  // size.
  void StartProgram(const std::vector<std::string>& arguments = {});
  // Reads the window's client origin and size again (after the window manager moved it).
  void ReadGeometry();
  // Starts openbox and waits until it manages the screen; false when it is not installed.
  bool StartOpenbox();
  // The window's outer frame: its client area plus the frame the window manager put around it.
  Frame OuterFrame();
  // Waits (5 s at most) until the outer frame is expected; the last frame seen.
  Frame WaitForOuterFrame(const Frame& expected);

  void Xdotool(std::vector<std::string> args);
  void Click(Spot spot, int count = 1);
  std::string ClipboardText();
  void SetClipboardText(const std::string& text);
  // Pastes pageUrl into the page box through the clipboard and presses the captcha button.
  void AskForACaptcha(const std::string& pageUrl);
  // Sends WM_DELETE_WINDOW, as a window manager's close button does.
  void CloseWindow();

  std::string home;  // private HOME with the XDG folders inside
  std::unique_ptr<Child> xvfb;
  std::unique_ptr<Child> windowManager;
  std::unique_ptr<Child> program;
  std::string display;
  std::vector<std::string> env;
  unsigned long window = 0;
  Spot origin{0, 0};
  Spot size{0, 0};
};

}  // namespace lg::test
