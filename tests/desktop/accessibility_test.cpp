// linkgrab as a screen reader reads it: the accessibility tree over AT-SPI (at-spi2-core's bus in
// a D-Bus session of the test's own, read with pyatspi by accessibility_tree.py) on a private X
// display.
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_test_base.h"

namespace lg::test {
namespace {

class AccessibilityTest : public DesktopTest {};

TEST_F(AccessibilityTest, EveryBoxThePictureAndTheCaptionHaveTheirNames) {
  const std::string python = "/usr/bin/python3";
  if (access(python.c_str(), X_OK) != 0 || Which("dbus-run-session").empty() ||
      RunCommand({python, "-c", "import pyatspi"}, env).status != 0) {
    GTEST_SKIP() << "python3-pyatspi or dbus-run-session is not installed (scripts/setup)";
  }
  Child reader({Which("dbus-run-session"), "--", python,
                std::string(LINKGRAB_SOURCE_DIR) + "/tests/desktop/accessibility_tree.py",
                ProgramDir() + "/linkgrab"},
               env, true, true);
  const std::string tree = reader.ReadAll(std::chrono::seconds(60));
  ASSERT_EQ(reader.WaitForExit(std::chrono::seconds(10)), std::optional<int>(0)) << tree;

  const std::vector<std::string> expected = {
      // role, name and description of the nodes a screen reader meets
      "text\t原下载页面地址\t",
      "text\t输入验证码:\t",
      "text\t普通下载地址\t",
      "text\t迅雷下载地址\t",
      "text\t快车下载地址\t",
      "frame\t验证码图片\t无验证码",
      "label\t\\n 将原下载页面地址填到上面\\n 然后点击[获取验证码] 单击或双击验证码图片可更换验证码"
      "\\n 将验证码填好后 点击[获取地址]\\n 获取到地址后 双击相应地址编辑框 自动复制到剪贴板\t",
      // SIGTERM ends the program as closing its window does
      "exit 0",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(tree.find(line + "\n"), std::string::npos) << line << "\nin:\n" << tree;
  }
}

}  // namespace
}  // namespace lg::test
