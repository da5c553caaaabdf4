// The whole tool end to end: the real bin/linkgrab against the real bin/linkgrab-standin (on a
// free port) on a private Xvfb display, with no window manager and under openbox, driven with a
// real pointer and keyboard through xdotool, reading the clipboard with xclip.
//
// Without a window manager the window is closed the way a window manager closes it: the test
// sends it the WM_DELETE_WINDOW client message itself (xdotool's windowclose would destroy the
// window behind the program's back instead).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/child_process.h"
#include "desktop/desktop_test_base.h"
#include "support/loopback_server.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::Child;
using test::Output;
using test::RunCommand;
using test::Which;

using test::kAnswerBox;
using test::kCaptchaButton;
using test::kFlashgetBox;
using test::kPageAddressBox;
using test::kPlainBox;
using test::kThunderBox;
using test::Spot;

class EndToEndTest : public test::DesktopTest {
 protected:
  void TearDown() override {
    program.reset();
    if (standin) {
      standin->Terminate();
      standin->WaitForExit(milliseconds(5000));
    }
    standin.reset();
    DesktopTest::TearDown();
  }

  // Starts the stand-in on a free port and points the program at it through the environment.
  void StartStandin() {
    standin = std::make_unique<Child>(
        std::vector<std::string>{test::ProgramDir() + "/linkgrab-standin", "--port", "0"}, env);
    const std::optional<std::string> listening =
        standin->WaitForLine(std::regex("listening on"), milliseconds(10000));
    ASSERT_TRUE(listening) << "the stand-in did not start";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*listening, m, std::regex(R"(http://(\S+))")));
    hostPort = m[1];
    env.push_back("LINKGRAB_SERVICE_HOST=" + hostPort);
  }

  // The whole job with a real pointer, keyboard and clipboard: paste the page address, ask for
  // the captcha, type it, and copy the three addresses.
  void PasteAskTypeAndCopy() {
    const standin::StandinFile file = standin::StandinService::DefaultFiles().front();
    const std::string pageUrl = "http://" + hostPort + "/file/" + file.id;
    AskForACaptcha(pageUrl);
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

    const std::string plain = "http://" + hostPort + "/download/" +
                              standin::PercentEncode(file.id) + "/" +
                              standin::PercentEncode(file.name);
    EXPECT_EQ(CopyFromBox(kPlainBox, plain), plain);
    const std::string thunder = standin::StandinService::ThunderAddress(plain);
    EXPECT_EQ(CopyFromBox(kThunderBox, thunder), thunder);
    const std::string flashget = standin::StandinService::FlashgetAddress(plain, file.id);
    EXPECT_EQ(CopyFromBox(kFlashgetBox, flashget), flashget);
    // The double click selected the whole address, which X11 puts in PRIMARY for a middle click.
    EXPECT_EQ(RunCommand({Which("xclip"), "-o", "-selection", "primary"}, env).text, flashget);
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

  std::string hostPort;  // where the stand-in listens
  std::unique_ptr<Child> standin;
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

  PasteAskTypeAndCopy();

  CloseWindow();
  EXPECT_EQ(program->WaitForExit(milliseconds(1000)), std::optional<int>(0));
}

// The same under a real window manager: the outer frame is 570 x 356 and centred, and Alt+F4 ends
// the program.
TEST_F(EndToEndTest, UnderOpenboxTheWholeJobWorksAndAltF4EndsIt) {
  if (!StartOpenbox()) GTEST_SKIP() << "openbox is not installed (scripts/setup)";
  StartStandin();
  StartProgram();
  EXPECT_EQ(WaitForOuterFrame(test::kCentredOuterFrame), test::kCentredOuterFrame);
  ReadGeometry();

  PasteAskTypeAndCopy();

  Xdotool({"key", "alt+F4"});
  EXPECT_EQ(program->WaitForExit(milliseconds(2000)), std::optional<int>(0));
}

// Closing while the captcha job waits for a page that never comes ends the program at once.
TEST_F(EndToEndTest, ClosingMidRequestEndsWithExitCodeZeroWithinASecond) {
  test::LoopbackServer silent([](test::LoopbackConnection& connection) {
    if (connection.ReadRequest()) connection.Stall();
  });
  StartProgram();
  AskForACaptcha(silent.Url("/file/abc"));
  ASSERT_TRUE(silent.WaitForRequests(1, milliseconds(10000)));

  CloseWindow();
  EXPECT_EQ(program->WaitForExit(milliseconds(1000)), std::optional<int>(0));
}

// A page address on the command line fills the page box, and --proxy carries the job's request:
// pressing the captcha button sends the proxy the page's absolute address.
TEST_F(EndToEndTest, PageAddressAndProxyFromTheCommandLine) {
  test::LoopbackServer proxy([](test::LoopbackConnection& connection) {
    if (connection.ReadRequest()) connection.Stall();
  });
  const std::string pageUrl = "http://pan.example.test/file/abc";
  StartProgram({"--proxy", "http://" + proxy.HostPort(), pageUrl});
  Click(kCaptchaButton);
  ASSERT_TRUE(proxy.WaitForRequests(1, milliseconds(10000))) << "nothing reached the proxy";
  EXPECT_EQ(proxy.Requests()[0].method, "GET");
  EXPECT_EQ(proxy.Requests()[0].target, pageUrl);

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
