// linkgrab --terminal under a real terminal: tmux runs the program against the stand-in, the
// test types into the pane with send-keys and reads the screen with capture-pane, as a user at an
// SSH session would type and read.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "term/terminal_text.h"
#include "term/tmux_fixture.h"

// The HTTP library under the stand-in is not built with ThreadSanitizer, so the sanitizer does
// not see its own locking between the server's worker threads; its memory operations are left
// out. Races of the program's own code are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n";
}

namespace lg {
namespace {

using std::chrono::milliseconds;
using test::Count;
using test::kPrompt;
using test::kWait;
using test::TmuxAria2Test;
using test::TmuxTest;

// The picture: rows of block symbols between the description and the prompt, none wider than the
// terminal's 80 columns.
TEST_F(TmuxTest, TypedAnswerShowsDescriptionPictureAndTheThreeAddresses) {
  auto pane = Run({PageUrl(kFirstFile)});
  const std::string screen = WaitForPrompt(*pane, 1);
  const standin::StandinFile file = File(kFirstFile);
  std::istringstream lines(screen);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, file.description);
  int pictureRows = 0;
  while (std::getline(lines, line) && line.rfind(kPrompt, 0) != 0) {
    if (line.empty()) continue;
    ++pictureRows;
    EXPECT_LE(DisplayWidth(line), 80) << line;
    EXPECT_NE(line.find("\xe2\x96"), std::string::npos) << "not block symbols: " << line;
  }
  EXPECT_GE(pictureRows, 5) << screen;

  TypeLatestCode(*pane);
  EXPECT_EQ(pane->WaitForExit(kWait), std::optional<int>(0)) << pane->Screen();
  ExpectAddresses(pane->Screen(), kFirstFile);
}

TEST_F(TmuxTest, EmptyAnswerFetchesAFreshCaptcha) {
  auto pane = Run({PageUrl(kFirstFile)});
  WaitForPrompt(*pane, 1);
  pane->Type("");
  WaitForPrompt(*pane, 2);
  // A second captcha was drawn (its code may repeat by chance; the count may not).
  int captchas = 0;
  for (const standin::RecordedRequest& request : service.requests())
    captchas += request.path == "/randcodeV2.php";
  EXPECT_EQ(captchas, 2);
  TypeLatestCode(*pane);
  EXPECT_EQ(pane->WaitForExit(kWait), std::optional<int>(0)) << pane->Screen();
  const std::string done = pane->Screen();
  ExpectAddresses(done, kFirstFile);
  // The description is printed once for the page, not again with the fresh captcha.
  EXPECT_EQ(Count(done, File(kFirstFile).description), 1) << done;
}

TEST_F(TmuxTest, WrongAnswerSaysSoAndShowsAFreshCaptcha) {
  auto pane = Run({PageUrl(kFirstFile)});
  WaitForPrompt(*pane, 1);
  ASSERT_NE(service.latestCode(), "2222");  // a random code could be the wrong answer itself
  pane->Type("2222");
  const std::string screen = WaitForPrompt(*pane, 2);
  EXPECT_NE(screen.find("验证码输入错误，请输入新的验证码\n"), std::string::npos) << screen;
  TypeLatestCode(*pane);
  EXPECT_EQ(pane->WaitForExit(kWait), std::optional<int>(0)) << pane->Screen();
  ExpectAddresses(pane->Screen(), kFirstFile);
}

TEST_F(TmuxTest, CtrlCAtThePromptEndsWithExitCode130) {
  auto pane = Run({PageUrl(kFirstFile)});
  WaitForPrompt(*pane, 1);
  pane->Key("C-c");
  EXPECT_EQ(pane->WaitForExit(kWait), std::optional<int>(130)) << pane->Screen();
}

TEST_F(TmuxTest, DownloadIsByteExactWithItsProgressLine) {
  auto pane = Run({"--download", PageUrl(kLargeFile)});
  WaitForPrompt(*pane, 1);
  TypeLatestCode(*pane);
  EXPECT_EQ(pane->WaitForExit(kWait), std::optional<int>(0)) << pane->Screen();
  const std::string screen = pane->Screen();
  EXPECT_NE(screen.find("\n大文件.bin  4.0 MB / 4.0 MB (100%)"), std::string::npos) << screen;
  const std::string saved = downloads + "/大文件.bin";
  EXPECT_NE(screen.find("\n已保存: " + saved + "\n"), std::string::npos) << screen;
  EXPECT_EQ(ReadFile(saved), standin::GeneratedContent(kLargeSize));
}

// Ctrl+C in the middle of a download ends the program at once and leaves the .part; the same
// command later resumes it from where it stopped.
TEST_F(TmuxTest, CtrlCMidDownloadKeepsThePartAndTheSameCommandResumes) {
  standin::Faults stalled;
  stalled.stallDownloadMs = 600000;  // halfway through the body, until the stand-in stops
  service.SetFaults(stalled);
  {
    auto pane = Run({"--download", PageUrl(kLargeFile)});
    WaitForPrompt(*pane, 1);
    TypeLatestCode(*pane);
    ASSERT_TRUE(pane->WaitForScreen(std::regex(R"(MB / 4\.0 MB \([1-9][0-9]?%\))"), kWait))
        << pane->Screen();
    pane->Key("C-c");
    EXPECT_EQ(pane->WaitForExit(kWait), std::optional<int>(130)) << pane->Screen();
  }
  bool part = false;
  for (const auto& entry : std::filesystem::directory_iterator(downloads)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name, "大文件.bin") << "the unfinished file took its name";
    part = part || (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0);
  }
  EXPECT_TRUE(part) << "no .part left";

  service.SetFaults({});
  service.ClearRequests();
  auto pane = Run({"--download", PageUrl(kLargeFile)});
  WaitForPrompt(*pane, 1);
  TypeLatestCode(*pane);
  EXPECT_EQ(pane->WaitForExit(kWait), std::optional<int>(0)) << pane->Screen();
  EXPECT_EQ(ReadFile(downloads + "/大文件.bin"), standin::GeneratedContent(kLargeSize));
  bool resumed = false;
  for (const standin::RecordedRequest& request : service.requests()) {
    if (request.path.rfind("/download/", 0) == 0 && request.range.rfind("bytes=", 0) == 0 &&
        request.range.compare(0, 8, "bytes=0-") != 0) {
      resumed = true;
    }
  }
  EXPECT_TRUE(resumed) << "the second run fetched the file from its start";
}

// No keyring (no session bus): the token comes from LINKGRAB_ARIA2_SECRET.
TEST_F(TmuxAria2Test, HandsThePlainAddressToAria2WithTheTokenFromTheEnvironment) {
  auto pane = Run({"--aria2", PageUrl(kLargeFile)}, {"LINKGRAB_ARIA2_SECRET=s3cret"});
  WaitForPrompt(*pane, 1);
  TypeLatestCode(*pane);
  EXPECT_EQ(pane->WaitForExit(kWait), std::optional<int>(0)) << pane->Screen();
  EXPECT_TRUE(
      std::regex_search(pane->Screen(), std::regex("\n已发送到 aria2，GID：[0-9a-f]{16}\n")))
      << pane->Screen();
  EXPECT_TRUE(WaitForAria2File(kLargeFile));
}

}  // namespace
}  // namespace lg
