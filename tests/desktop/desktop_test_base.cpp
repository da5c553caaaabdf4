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
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is a writable string that
  // becomes the new folder's name.
  const std::filesystem::path base = std::filesystem::temp_directory_path() / "linkgrab-XXXXXX";
  std::string pattern = base.string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  home = pattern;
  for (const char* dir : {"/config", "/cache", "/data", "/runtime"}) {
    ASSERT_EQ(mkdir((home + dir).c_str(), 0700), 0);
  }
  xvfb = StartXvfb(&display);
  ASSERT_TRUE(xvfb) << "Xvfb did not start";
  // Child replaces any inherited variable with the same key, so these win over the test runner's
  // own environment. The empty WAYLAND_DISPLAY and the xcb platform keep Qt on the private Xvfb
  // display.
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

std::ostream& operator<<(std::ostream& out, const Frame& frame) {
  return out << frame.width << "x" << frame.height << "+" << frame.x << "+" << frame.y;
}

void DesktopTest::TearDown() {
  // The X clients go before the server they draw on: the program first, then the window manager,
  // then Xvfb. Each reset runs ~Child's SIGTERM with a SIGKILL fallback.
  program.reset();
  windowManager.reset();
  xvfb.reset();
  if (!home.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
}

std::string ProgramDir() {
  const char* dir = std::getenv("LINKGRAB_TEST_BIN_DIR");
  // An empty LINKGRAB_TEST_BIN_DIR counts as unset.
  return dir != nullptr && *dir != '\0' ? dir : LINKGRAB_BIN_DIR;
}

void DesktopTest::StartProgram(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{ProgramDir() + "/linkgrab"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  program = std::make_unique<Child>(argv, env, false);
  ASSERT_TRUE(program->started());
  // With --sync, xdotool blocks until a visible window of this pid exists; stoul reads the first
  // window id and stops at the newline.
  const Output found = RunCommand({Which("xdotool"), "search", "--sync", "--onlyvisible", "--pid",
                                   std::to_string(program->pid())},
                                  env);
  ASSERT_EQ(found.status, 0);
  window = std::stoul(found.text);
  ReadGeometry();
}

void DesktopTest::ReadGeometry() {
  // xwininfo's absolute corner: xdotool counts a reparented window's offset in its frame twice.
  const Output info = RunCommand({Which("xwininfo"), "-id", std::to_string(window)}, env);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      info.text, m,
      std::regex(
          R"(Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+)[\s\S]*Width:\s+(\d+)\s+Height:\s+(\d+))")))
      << info.text;
  origin = {std::stoi(m[1]), std::stoi(m[2])};
  size = {std::stoi(m[3]), std::stoi(m[4])};
}

bool DesktopTest::StartOpenbox() {
  if (Which("openbox").empty()) return false;
  // openbox leads its own process group, so anything it starts is killed along with it.
  windowManager = std::make_unique<Child>(
      std::vector<std::string>{Which("openbox"), "--sm-disable"}, env, false, true);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    const Output check = RunCommand({Which("xprop"), "-root", "_NET_SUPPORTING_WM_CHECK"}, env);
    // Polls every 50 ms for up to 10 s; xprop prints "window id" only once the manager has set
    // this property on the root window.
    if (check.text.find("window id") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "openbox did not start";
  return false;
}

Frame DesktopTest::OuterFrame() {
  ReadGeometry();
  Frame frame{origin.x, origin.y, size.x, size.y};
  const Output extents =
      RunCommand({Which("xprop"), "-id", std::to_string(window), "_NET_FRAME_EXTENTS"}, env);
  std::smatch m;
  // The extents come as left, right, top, bottom. For example, a client at 230,230 of 564x330 with
  // extents 3, 3, 23, 3 gives the frame 227,207 of 570x356. Without a window manager the property
  // is absent and the client area is returned.
  if (std::regex_search(extents.text, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) {
    const int left = std::stoi(m[1]), right = std::stoi(m[2]);
    const int top = std::stoi(m[3]), bottom = std::stoi(m[4]);
    frame = {frame.x - left, frame.y - top, frame.width + left + right,
             frame.height + top + bottom};
  }
  return frame;
}

Frame DesktopTest::WaitForOuterFrame(const Frame& expected) {
  Frame frame = OuterFrame();
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // Polls every 100 ms; the caller compares the returned frame with expected and prints it on a
  // mismatch.
  while (!(frame == expected) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    frame = OuterFrame();
  }
  return frame;
}

void DesktopTest::Xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), Which("xdotool"));
  ASSERT_EQ(RunCommand(args, env).status, 0) << args[1];
}

void DesktopTest::Click(Spot spot, int count) {
  // Spots are client-relative, so the origin from the last ReadGeometry must be current; the count
  // clicks of button 1 are 60 ms apart.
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

void DesktopTest::AskForACaptcha(const std::string& pageUrl) {
  // The clipboard is filled before the box is focused, so ctrl+v pastes pageUrl.
  SetClipboardText(pageUrl);
  Click(kPageAddressBox);
  Xdotool({"key", "ctrl+v"});
  Click(kCaptchaButton);
}

void DesktopTest::CloseWindow() {
  ASSERT_TRUE(RequestWindowClose(display, window));
}

}  // namespace lg::test
