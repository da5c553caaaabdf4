// The fixture of the tests that run the real bin/linkgrab on a private Xvfb display: private
// home and XDG folders, starting the program and finding its window, a real pointer and keyboard
// through xdotool, the clipboard through xclip.
#pragma once

#include <gtest/gtest.h>

#include <memory>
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

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts linkgrab and waits for its window; reads the window's client origin and size.
  void StartProgram();
  // Reads the window's client origin and size again (after the window manager moved it).
  void ReadGeometry();

  void Xdotool(std::vector<std::string> args);
  void Click(Spot spot, int count = 1);
  std::string ClipboardText();
  void SetClipboardText(const std::string& text);
  // Sends WM_DELETE_WINDOW, as a window manager's close button does.
  void CloseWindow();

  std::string home;  // private HOME with the XDG folders inside
  std::unique_ptr<Child> xvfb;
  std::unique_ptr<Child> program;
  std::string display;
  std::vector<std::string> env;
  unsigned long window = 0;
  Spot origin{0, 0};
  Spot size{0, 0};
};

}  // namespace lg::test
