// The fixture of the tests that run the real program on a private display.
#include "desktop/desktop_test_base.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "desktop/x_window.h"

namespace lg::test {

void DesktopTest::SetUp() {
  for (const char* tool : {"Xvfb", "xdotool", "xclip", "xprop"}) {
    if (Which(tool).empty()) GTEST_SKIP() << tool << " is not installed (scripts/setup)";
  }
  const std::filesystem::path base = std::filesystem::temp_directory_path() / "linkgrab-XXXXXX";
  std::string pattern = base.string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  home = pattern;
  for (const char* dir : {"/config", "/cache", "/data", "/runtime"}) {
    ASSERT_EQ(mkdir((home + dir).c_str(), 0700), 0);
  }
  xvfb = StartXvfb(&display);
  ASSERT_TRUE(xvfb) << "Xvfb did not start";
  env = {"DISPLAY=" + display,
         "QT_QPA_PLATFORM=xcb",
         "WAYLAND_DISPLAY=",
         "LANG=C.UTF-8",
         "HOME=" + home,
         "XDG_CONFIG_HOME=" + home + "/config",
         "XDG_CACHE_HOME=" + home + "/cache",
         "XDG_DATA_HOME=" + home + "/data",
         "XDG_RUNTIME_DIR=" + home + "/runtime"};
}

void DesktopTest::TearDown() {
  program.reset();
  xvfb.reset();
  if (!home.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
}

void DesktopTest::StartProgram() {
  program = std::make_unique<Child>(
      std::vector<std::string>{std::string(LINKGRAB_BIN_DIR) + "/linkgrab"}, env, false);
  ASSERT_TRUE(program->started());
  const Output found = RunCommand({Which("xdotool"), "search", "--sync", "--onlyvisible", "--pid",
                                   std::to_string(program->pid())},
                                  env);
  ASSERT_EQ(found.status, 0);
  window = std::stoul(found.text);
  ReadGeometry();
}

void DesktopTest::ReadGeometry() {
  const Output geometry =
      RunCommand({Which("xdotool"), "getwindowgeometry", "--shell", std::to_string(window)}, env);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      geometry.text, m, std::regex(R"(X=(-?\d+)\s+Y=(-?\d+)\s+WIDTH=(\d+)\s+HEIGHT=(\d+))")));
  origin = {std::stoi(m[1]), std::stoi(m[2])};
  size = {std::stoi(m[3]), std::stoi(m[4])};
}

void DesktopTest::Xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), Which("xdotool"));
  ASSERT_EQ(RunCommand(args, env).status, 0) << args[1];
}

void DesktopTest::Click(Spot spot, int count) {
  Xdotool({"mousemove", std::to_string(origin.x + spot.x), std::to_string(origin.y + spot.y),
           "click", "--repeat", std::to_string(count), "--delay", "60", "1"});
}

std::string DesktopTest::ClipboardText() {
  return RunCommand({Which("xclip"), "-o", "-selection", "clipboard"}, env).text;
}

void DesktopTest::SetClipboardText(const std::string& text) {
  // xclip keeps serving the selection from the background until someone else takes it.
  Child copy({"/bin/sh", "-c", "printf '%s' \"$1\" | xclip -i -selection clipboard >/dev/null 2>&1",
              "sh", text},
             env, false);
  copy.WaitForExit(std::chrono::milliseconds(5000));
}

void DesktopTest::CloseWindow() {
  ASSERT_TRUE(RequestWindowClose(display, window));
}

}  // namespace lg::test
