// The link list in the real program: bin/linkgrab against bin/linkgrab-standin on a private Xvfb
// display, typed answers through xdotool, the clipboard through xclip, and the list's file under
// the private home's ~/.local/state/linkgrab/. The list is read back from that file, which the
// program writes at every change.
#include <gtest/gtest.h>
#include <signal.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/child_process.h"
#include "desktop/desktop_test_base.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

using std::chrono::milliseconds;
using test::Child;
using test::Output;
using test::RunCommand;
using test::Which;

struct Row {
  std::string page, state, plain;
};

class ListEndToEndTest : public test::DesktopTest {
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

  void WriteSettings(const std::string& lines) {
    std::filesystem::create_directories(home + "/config/linkgrab");
    std::ofstream(home + "/config/linkgrab/linkgrab.conf") << lines;
  }

  std::string Page(int i) const {
    return "http://" + hostPort + "/file/" + standin::StandinService::DefaultFiles()[i].id;
  }
  std::string Id(int i) const { return standin::StandinService::DefaultFiles()[i].id; }
  std::string ListPath() const { return home + "/.local/state/linkgrab/list.json"; }

  // Starts linkgrab and takes its main window (the list window may show as well).
  void Start(const std::vector<std::string>& arguments) {
    StartProgram(arguments);
    const Output found =
        RunCommand({Which("xdotool"), "search", "--all", "--sync", "--onlyvisible", "--pid",
                    std::to_string(program->pid()), "--name", "^linkgrab$"},
                   env);
    ASSERT_EQ(found.status, 0);
    window = std::stoul(found.text);
    ReadGeometry();
  }

  // The next captcha the stand-in draws: its code and file identifier.
  std::pair<std::string, std::string> NextCaptcha() {
    const std::optional<std::string> line =
        standin->WaitForLine(std::regex("^captcha "), milliseconds(20000));
    if (!line) return {};
    std::smatch m;
    if (!std::regex_search(*line, m, std::regex(R"(^captcha (\S+) fid=(\S*))"))) return {};
    return {m[1], m[2]};
  }

  // Types text into the answer box and presses Enter. Without a window manager the keyboard goes
  // where the program last put the focus: the main window, once its captcha is shown (the list
  // window has it before).
  void Type(const std::string& text) {
    const auto deadline = test::Clock::now() + std::chrono::seconds(20);
    while (test::Clock::now() < deadline &&
           RunCommand({Which("xdotool"), "getwindowfocus"}, env).text !=
               std::to_string(window) + "\n") {
      std::this_thread::sleep_for(milliseconds(50));
    }
    Click(test::kAnswerBox);
    Xdotool({"type", "--delay", "30", text});
    Xdotool({"key", "Return"});
  }

  // The list as its file holds it now.
  std::vector<Row> ReadList() {
    QFile file(QString::fromStdString(ListPath()));
    std::vector<Row> rows;
    if (!file.open(QIODevice::ReadOnly)) return rows;
    const QJsonArray array = QJsonDocument::fromJson(file.readAll()).object()["rows"].toArray();
    for (const QJsonValue& value : array) {
      const QJsonObject row = value.toObject();
      rows.push_back({row["page"].toString().toStdString(), row["state"].toString().toStdString(),
                      row["plain"].toString().toStdString()});
    }
    return rows;
  }
  // Waits (30 s at most) until the list's file satisfies done.
  bool WaitForList(const std::function<bool(const std::vector<Row>&)>& done) {
    const auto deadline = test::Clock::now() + std::chrono::seconds(30);
    while (test::Clock::now() < deadline) {
      if (done(ReadList())) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }
  static std::vector<std::string> Pages(const std::vector<Row>& rows) {
    std::vector<std::string> pages;
    for (const Row& row : rows) pages.push_back(row.page);
    return pages;
  }

  std::string hostPort;
  std::unique_ptr<Child> standin;
};

// Three pages on the command line, one captcha after another with typed answers (the first one
// wrong at first), and AfterAddresses=download: three whole files in the download folder.
TEST_F(ListEndToEndTest, ThreePagesOnTheCommandLineEndAsThreeWholeFiles) {
  StartStandin();
  const std::string folder = home + "/downloads";
  WriteSettings("[General]\nAfterAddresses=download\nDownloadDir=" + folder + "\n");
  Start({Page(0), Page(1), Page(2)});

  auto [wrongCode, firstId] = NextCaptcha();
  ASSERT_EQ(firstId, Id(0));
  Type("WRONG");
  // A fresh captcha for the same page.
  auto [code, id] = NextCaptcha();
  ASSERT_EQ(id, Id(0));
  ASSERT_NE(code, "");
  Type(code);
  for (int i = 1; i < 3; ++i) {
    std::tie(code, id) = NextCaptcha();
    ASSERT_EQ(id, Id(i)) << "the next page follows by itself";
    Type(code);
  }
  ASSERT_TRUE(WaitForList([](const std::vector<Row>& rows) {
    return rows.size() == 3 && rows[0].state == "done" && rows[1].state == "done" &&
           rows[2].state == "done";
  })) << "the three downloads did not finish";
  standin::StandinService reference;
  for (const standin::StandinFile& file : reference.files()) {
    std::ifstream saved(folder + "/" + file.name, std::ios::binary);
    ASSERT_TRUE(saved) << file.name;
    const std::string bytes((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_EQ(bytes, file.content) << file.name;
  }

  CloseWindow();
  EXPECT_EQ(program->WaitForExit(milliseconds(2000)), std::optional<int>(0));
}

// A page address copied with xclip joins the list only while the monitor is on. With it off, a
// paste of several addresses into the page box comes after the copy, so by the time those join
// the copied one would have joined too.
TEST_F(ListEndToEndTest, TheClipboardMonitorTakesCopiedPagesOnlyWhenItIsOn) {
  StartStandin();
  WriteSettings("[General]\nWatchClipboard=false\n");
  Start({});
  SetClipboardText("请下载 " + Page(2) + " 谢谢");
  SetClipboardText(Page(0) + "\n" + Page(1) + "\n" + Page(0) + "\n");
  Click(test::kPageAddressBox);
  Xdotool({"key", "ctrl+v"});
  ASSERT_TRUE(WaitForList([&](const std::vector<Row>& rows) { return rows.size() >= 2; }));
  EXPECT_EQ(Pages(ReadList()), (std::vector<std::string>{Page(0), Page(1)}));
  ASSERT_EQ(NextCaptcha().second, Id(0));  // the list's first page, at once

  // On (as the list window's check box or the settings file says): a page in any text joins.
  CloseWindow();
  ASSERT_EQ(program->WaitForExit(milliseconds(2000)), std::optional<int>(0));
  WriteSettings("[General]\nWatchClipboard=true\n");
  Start({});
  ASSERT_EQ(NextCaptcha().second, Id(0));  // the restored list goes on
  SetClipboardText("请下载 " + Page(2) + " 谢谢");
  ASSERT_TRUE(WaitForList([&](const std::vector<Row>& rows) { return rows.size() == 3; }));
  EXPECT_EQ(ReadList()[2].page, Page(2));
  // The same page copied again is not added twice.
  SetClipboardText(Page(2));
  SetClipboardText("http://elsewhere.test/file/x");
  Click(test::kPageAddressBox);  // something after the copies that the program handles
  EXPECT_EQ(ReadList().size(), 3u);
}

// kill -9 in the middle of the list: the next start has every page with what was known of it,
// and goes on with the page that waited for its answer.
TEST_F(ListEndToEndTest, AfterKillNineTheListComesBackAndGoesOn) {
  StartStandin();
  Start({Page(0), Page(1), Page(2)});
  auto [code, id] = NextCaptcha();
  ASSERT_EQ(id, Id(0));
  Type(code);
  ASSERT_EQ(NextCaptcha().second, Id(1));
  ASSERT_TRUE(WaitForList([](const std::vector<Row>& rows) {
    return rows.size() == 3 && rows[0].state == "addresses" && rows[1].state == "captcha";
  }));
  program->Signal(SIGKILL);
  ASSERT_EQ(program->WaitForExit(milliseconds(5000)), std::optional<int>(-1));
  const std::vector<Row> before = ReadList();

  Start({});
  std::tie(code, id) = NextCaptcha();
  ASSERT_EQ(id, Id(1)) << "the restored list goes on with the page that was waiting";
  Type(code);
  ASSERT_TRUE(WaitForList([](const std::vector<Row>& rows) {
    return rows.size() == 3 && rows[1].state == "addresses";
  }));
  const std::vector<Row> after = ReadList();
  EXPECT_EQ(Pages(after), Pages(before));
  EXPECT_EQ(after[0].plain, before[0].plain);
  EXPECT_FALSE(after[0].plain.empty());
}

// A damaged list file is set aside and the program starts all the same, with an empty list.
TEST_F(ListEndToEndTest, ADamagedListFileNeverStopsTheProgram) {
  std::filesystem::create_directories(home + "/.local/state/linkgrab");
  std::ofstream(ListPath()) << "{\"version\": 1, \"rows\": [{\"page\": \"http://h/fi";
  Start({});
  EXPECT_TRUE(std::filesystem::exists(ListPath() + ".bad"));
  CloseWindow();
  EXPECT_EQ(program->WaitForExit(milliseconds(2000)), std::optional<int>(0));
}

}  // namespace
}  // namespace lg
