// Closing the main window while downloads run, offscreen, against the stand-in service: the
// window asks whether to stop them, and ends only when told to, leaving their .part files; a
// signal ends the program without asking; without a running download nothing is asked.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/downloads_window.h"
#include "app/exit_signals.h"
#include "app/main_window.h"
#include "app/program.h"
#include "download/temp_folder.h"
#include "support/offscreen_app.h"
#include "support/question_answerer.h"
#include "support/wait_until.h"
#include "tools/standin/standin_service.h"

// Qt's font set-up keeps fontconfig objects for the life of the process; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace lg {
namespace {

namespace fs = std::filesystem;

const QString kStop = QStringLiteral("stopDownloadsButton");
const QString kKeep = QStringLiteral("keepDownloadingButton");

QApplication& App() {
  return test::OffscreenApp("close_with_downloads_test");
}

using test::WaitUntil;

class CloseWithDownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // Each download stalls halfway through its body until the service stops.
    service.SetFiles({standin::StandinFile{"c1", "one.bin", "", "", "", 1u << 20},
                      standin::StandinFile{"c2", "two.bin", "", "", "", 1u << 20},
                      standin::StandinFile{"c3", "small.bin", "", "", "", 1}});
    standin::Faults faults;
    faults.stallDownloadMs = 120000;
    service.SetFaults(faults);
    ASSERT_GT(service.Start(), 0);
    window = MakeWindow();
  }

  void TearDown() override {
    // Where the program would end the process, a test destroys the window: its downloads end
    // without being cancelled.
    window.reset();
  }

  std::unique_ptr<MainWindow> MakeWindow() {
    auto made = std::make_unique<MainWindow>(MainWindow::JobRoutines{}, [this] { ++programEnds; });
    made->SetDownloadFolder(QString::fromStdString(folder.path()));
    made->show();
    return made;
  }

  Text Address(const char* id) { return Text(service.PlainAddress(*service.FindFile(id))); }

  // Starts a download of the file and waits until half of it is in its .part and it stalls.
  const Download* StartStalledDownload(MainWindow& into, const char* id) {
    into.DownloadFile(Address(id));
    DownloadsWindow* downloads = into.downloadsWindow();
    const Download* download = &downloads->download(downloads->rowCount() - 1);
    EXPECT_TRUE(WaitUntil([&] { return download->progress().received >= (1u << 19); }));
    return download;
  }

  bool PartKept(const std::string& name) {
    return fs::is_regular_file(folder.path() + "/" + name + ".part") &&
           fs::file_size(folder.path() + "/" + name + ".part") > 0 &&
           !fs::exists(folder.path() + "/" + name);
  }

  standin::StandinService service;
  TempFolder folder;
  int programEnds = 0;
  std::unique_ptr<MainWindow> window;
};

TEST_F(CloseWithDownloadsTest, ClosingWithARunningDownloadAsksAndNoKeepsEverythingRunning) {
  const Download* download = StartStalledDownload(*window, "c1");
  window->activateWindow();

  for (const QString& answer : {kKeep, QString()}) {  // the button, then Escape
    SCOPED_TRACE(answer.toStdString());
    test::QuestionAnswerer user(answer);
    EXPECT_FALSE(window->close());
    ASSERT_EQ(user.questions.size(), 1);
    EXPECT_EQ(user.questions[0], QString::fromUtf8("还有 1 个下载没有完成。要停止下载并退出吗？"));
    EXPECT_EQ(user.parents[0], window.get());
    EXPECT_EQ(programEnds, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(download->finished());
  }
  // Still the working window: another download starts.
  StartStalledDownload(*window, "c2");
  EXPECT_EQ(window->downloadsWindow()->rowCount(), 2);
}

TEST_F(CloseWithDownloadsTest, AnsweringYesEndsTheProgramAndKeepsTheParts) {
  StartStalledDownload(*window, "c1");
  StartStalledDownload(*window, "c2");

  test::QuestionAnswerer user(kStop);
  EXPECT_TRUE(window->close());
  ASSERT_EQ(user.questions.size(), 1);
  EXPECT_EQ(user.questions[0], QString::fromUtf8("还有 2 个下载没有完成。要停止下载并退出吗？"));
  EXPECT_EQ(programEnds, 1);
  window.reset();
  EXPECT_TRUE(PartKept("one.bin"));
  EXPECT_TRUE(PartKept("two.bin"));
}

TEST_F(CloseWithDownloadsTest, ASignalEndsTheProgramWithoutAsking) {
  StartStalledDownload(*window, "c1");
  test::QuestionAnswerer user(kKeep);
  // The program's own reaction to the signals; a signal reaches this process once.
  EndOnExitSignals(EndOnSignal);
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(WaitUntil([&] { return programEnds == 1; }));
  EXPECT_TRUE(user.questions.isEmpty());
  window.reset();
  EXPECT_TRUE(PartKept("one.bin"));
}

TEST_F(CloseWithDownloadsTest, WithoutARunningDownloadClosingAsksNothing) {
  struct Case {
    const char* what;
    std::vector<Text> addresses;
  };
  const Case cases[] = {
      {"none started", {}},
      {"one done", {Address("c3")}},
      {"one failed", {Text("http://" + service.hostPort() + "/download/none/x.bin")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    programEnds = 0;
    window = MakeWindow();
    for (const Text& address : c.addresses) window->DownloadFile(address);
    if (DownloadsWindow* downloads = window->downloadsWindow()) {
      ASSERT_TRUE(downloads->download(0).WaitFinished(30000));
    }
    test::QuestionAnswerer user(kKeep);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(user.questions.isEmpty());
    EXPECT_EQ(programEnds, 1);
  }
}

}  // namespace
}  // namespace lg
