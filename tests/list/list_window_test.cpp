// The link list in the main window, offscreen, against the stand-in in this process: the real
// jobs, the driver that walks through the pages, typed answers, the list window's actions, the
// page box's multi-address paste, and memory over a long list.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/clipboard_watcher.h"
#include "app/list_downloads.h"
#include "app/list_driver.h"
#include "app/list_session.h"
#include "app/list_window.h"
#include "app/main_window.h"
#include "app/main_window_port.h"
#include "app/window_text.h"
#include "jobs/address_job.h"
#include "jobs/app_state.h"
#include "jobs/captcha_job.h"
#include "list/link_list.h"
#include "support/offscreen_app.h"
#include "support/wait_until.h"
#include "text/codepages.h"
#include "tools/standin/standin_service.h"

// Qt's font set-up keeps fontconfig objects for the life of the process; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace lg {
namespace {

// The jobs as the program runs them: the window through its port, and the list told of each
// job's end on the window thread. Set by the fixture before any job starts.
WindowPort* jobWindow = nullptr;
Text jobHost;
QPointer<ListSession> jobSession;

void PostJobEnded(JobKind kind) {
  const ThreadHandle handle = CurrentThreadHandle();
  QMetaObject::invokeMethod(
      qApp,
      [kind, handle] {
        if (jobSession) jobSession->driver().OnJobEnded(kind, handle);
      },
      Qt::QueuedConnection);
}
void CaptchaJob(std::uint32_t) {
  FetchCaptcha(*jobWindow, jobHost);
  PostJobEnded(JobKind::kCaptcha);
}
void AddressJob(std::uint32_t) {
  FetchAddresses(*jobWindow, jobHost);
  PostJobEnded(JobKind::kAddress);
}

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Handles events until done() holds or 30 s passed; done()'s last answer.
bool WaitUntil(const std::function<bool()>& done) {
  return test::WaitUntil(done, std::chrono::seconds(30));
}

std::vector<standin::StandinFile> Files(int count) {
  std::vector<standin::StandinFile> files;
  for (int i = 0; i < count; ++i) {
    const std::string id = "p" + std::to_string(i);
    files.push_back({id, "文件" + std::to_string(i) + ".bin", "说明 " + id, "", "",
                     static_cast<std::uint64_t>(1000 + i)});
  }
  return files;
}

class ListWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OffscreenApp("list_window_test");
    ASSERT_TRUE(folder.isValid());
    service.SetFiles(Files(3));
    ASSERT_GT(service.Start(), 0);
    jobHost = Text(service.hostPort());
  }
  void TearDown() override {
    // Jobs still running end before the window goes.
    WaitUntil([] { return !ThreadIsRunning(TheAppState().workerThread); });
    test::DrainQueuedCalls();  // and what they posted to the window has arrived
    jobSession = nullptr;
    delete window;
    window = nullptr;
    delete port;
    port = nullptr;
    jobWindow = nullptr;
    TheAppState().workerThread = 0;
  }

  void Open(Settings::AfterAddresses after = Settings::AfterAddresses::kNone) {
    window = new MainWindow({CaptchaJob, AddressJob}, nullptr);
    window->SetServiceHost(QString::fromStdString(service.hostPort()));
    window->SetDownloadFolder(folder.filePath(QStringLiteral("downloads")));
    port = new MainWindowPort(window);
    jobWindow = port;
    window->show();
    ListSession::Options options;
    options.listPath = ListPath();
    options.serviceHost = jobHost;
    options.after = after;
    options.settingsPath = folder.filePath(QStringLiteral("linkgrab.conf"));
    session = new ListSession(*window, options, warnings);
    jobSession = session;
  }

  QString ListPath() const { return folder.filePath(QStringLiteral("state/list.json")); }
  std::string Page(int i) const { return service.PageUrl("p" + std::to_string(i)); }
  LinkList& List() const { return session->list(); }
  LinkState State(int row) const { return List().row(row).state; }
  QLineEdit* Box(Box box) const { return window->BoxWidget(box); }

  bool WaitForState(int row, LinkState state) {
    return WaitUntil([&] { return List().size() > row && State(row) == state; });
  }
  // Types code into the answer box and presses Enter.
  void Answer(const std::string& code) {
    QLineEdit* answer = Box(Box::kAnswer);
    QTest::keyClicks(answer, QString::fromStdString(code));
    QTest::keyClick(answer, Qt::Key_Return);
  }
  // Answers the captcha of row with the right code and waits for its addresses.
  void Work(int row) {
    // Its captcha is shown once the driver has taken the page's description from it (every page
    // of the stand-in has one).
    ASSERT_TRUE(WaitUntil([&] {
      return List().size() > row && State(row) == LinkState::kCaptcha &&
             !List().row(row).description.empty() && !ThreadIsRunning(TheAppState().workerThread);
    }));
    Answer(service.latestCode());
    ASSERT_TRUE(WaitUntil([&] { return State(row) != LinkState::kCaptcha; }));
  }
  void Select(std::initializer_list<int> rows) {
    QTableView* view = session->window().view();
    view->clearSelection();
    for (int row : rows) {
      view->selectionModel()->select(List().index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  QTemporaryDir folder;
  standin::StandinService service;
  MainWindow* window = nullptr;
  MainWindowPort* port = nullptr;
  ListSession* session = nullptr;
  QStringList warnings;
};

TEST_F(ListWindowTest, WorksThroughThePagesWithTypedAnswersAndAWrongOneGetsAFreshCaptcha) {
  Open();
  EXPECT_FALSE(session->window().isVisible());  // no page yet
  EXPECT_EQ(session->AddText(QString::fromStdString(Page(0) + "\n" + Page(1) + "\n" + Page(2))), 3);
  EXPECT_TRUE(session->window().isVisible());
  EXPECT_EQ(session->window().windowTitle(), U("链接列表 — linkgrab"));

  // The first page is in the page box with its captcha, its description known, the focus in the
  // answer box; the others wait.
  ASSERT_TRUE(WaitForState(0, LinkState::kCaptcha));
  ASSERT_TRUE(WaitUntil([&] { return !List().row(0).description.empty(); }));
  EXPECT_EQ(Box(Box::kPageAddress)->text().toStdString(), Page(0));
  EXPECT_EQ(List().row(0).description, Utf8ToGbk(Text("说明 p0")));
  EXPECT_EQ(State(1), LinkState::kWaiting);
  EXPECT_EQ(QApplication::focusWidget(), Box(Box::kAnswer));
  EXPECT_EQ(List().data(List().index(0, LinkList::kStateColumn)).toString(), U("请输入验证码"));

  // A wrong answer: the same page, a fresh captcha, still waiting for its answer.
  const std::string firstCode = service.latestCode();
  const size_t captchasBefore = service.requests().size();
  Answer("WRONG");
  ASSERT_TRUE(WaitUntil([&] {
    return service.requests().size() >= captchasBefore + 3 &&
           !ThreadIsRunning(TheAppState().workerThread) && State(0) == LinkState::kCaptcha;
  }));
  EXPECT_EQ(Box(Box::kPageAddress)->text().toStdString(), Page(0));
  EXPECT_EQ(service.requests().back().path, "/randcodeV2.php");
  EXPECT_TRUE(List().row(0).plainAddress.empty());
  EXPECT_EQ(QApplication::focusWidget(), Box(Box::kAnswer));

  // The right answer: the addresses, then the next page follows by itself.
  Work(0);
  EXPECT_EQ(State(0), LinkState::kAddresses);
  const standin::StandinFile file0 = *service.FindFile("p0");
  EXPECT_EQ(List().row(0).plainAddress.bytes(), service.PlainAddress(file0));
  EXPECT_EQ(List().row(0).thunderAddress.bytes(),
            standin::StandinService::ThunderAddress(service.PlainAddress(file0)));
  EXPECT_EQ(List().row(0).flashgetAddress.bytes(),
            standin::StandinService::FlashgetAddress(service.PlainAddress(file0), "p0"));
  ASSERT_TRUE(WaitForState(1, LinkState::kCaptcha));
  EXPECT_EQ(Box(Box::kPageAddress)->text().toStdString(), Page(1));
  (void)firstCode;

  Work(1);
  Work(2);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(State(row), LinkState::kAddresses) << row;
  // The main window is the user's again, as after any address job.
  EXPECT_TRUE(window->findChild<QPushButton*>(U("按钮_获取验证码"))->isEnabled());
}

TEST_F(ListWindowTest, AfterAddressesDownloadFetchesEachFileAndTheRowFollowsIt) {
  Open(Settings::AfterAddresses::kDownload);
  session->AddText(QString::fromStdString(Page(0) + " " + Page(1)));
  Work(0);
  Work(1);
  for (int row = 0; row < 2; ++row) {
    ASSERT_TRUE(WaitForState(row, LinkState::kDone)) << row;
    const standin::StandinFile file = *service.FindFile("p" + std::to_string(row));
    QFile saved(folder.filePath(QStringLiteral("downloads/") + QString::fromStdString(file.name)));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << file.name;
    EXPECT_EQ(saved.readAll().toStdString(), standin::GeneratedContent(file.generatedSize));
  }
  EXPECT_EQ(List().data(List().index(0, LinkList::kStateColumn)).toString(), U("已完成"));
}

TEST_F(ListWindowTest, PagesJoinOnceFromPastesAndTheAddBoxAndOnlyTheServicesPages) {
  Open();
  // One page pasted into the page box stays there, as always, and the list is not touched.
  QLineEdit* pageBox = Box(Box::kPageAddress);
  pageBox->setFocus();
  QApplication::clipboard()->setText(QString::fromStdString(Page(2)));
  QTest::keySequence(pageBox, QKeySequence::Paste);
  EXPECT_EQ(pageBox->text().toStdString(), Page(2));
  EXPECT_EQ(List().size(), 0);
  pageBox->clear();

  // Several pages in one paste join the list; the box keeps what it had.
  QApplication::clipboard()->setText(QString::fromStdString(
      "请下载 " + Page(0) + " 和\n" + Page(1) + " 还有 http://other.test/file/x 以及 " + Page(0)));
  QTest::keySequence(pageBox, QKeySequence::Paste);
  ASSERT_EQ(List().size(), 2);
  EXPECT_EQ(List().row(0).pageAddress.bytes(), Page(0));
  EXPECT_EQ(List().row(1).pageAddress.bytes(), Page(1));
  // ... and the list's first page comes into the box at once.
  ASSERT_TRUE(WaitForState(0, LinkState::kCaptcha));
  EXPECT_EQ(pageBox->text().toStdString(), Page(0));

  // The add box: a page already in the list does not join twice, the new one does.
  session->window().OpenAddBox();
  auto* dialog = session->window().findChild<QDialog*>(QStringLiteral("addBox"));
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPlainTextEdit*>(QStringLiteral("addText"))
      ->setPlainText(QString::fromStdString(Page(1) + "\n" + Page(2) + "\nhello\n"));
  dialog->accept();
  ASSERT_EQ(List().size(), 3);
  EXPECT_EQ(List().row(2).pageAddress.bytes(), Page(2));
  EXPECT_EQ(session->AddText(QString::fromStdString(Page(2))), 0);

  // The command line: a line that is no page of the service is named and left out.
  QStringList named;
  session->AddCommandLine({QString::fromStdString(Page(1)), QStringLiteral("http://x.test/a")},
                          named);
  EXPECT_EQ(List().size(), 3);
  ASSERT_EQ(named.size(), 1);
  EXPECT_TRUE(named[0].contains(QStringLiteral("http://x.test/a")));
}

TEST_F(ListWindowTest, SkipRetryRemoveCopyAndExportTheSelectedRows) {
  Open();
  session->AddText(QString::fromStdString(Page(0) + " " + Page(1) + " " + Page(2)));
  Work(0);
  ListWindow& listWindow = session->window();

  // Skipping the page in the main window moves the window on to the next one.
  ASSERT_TRUE(WaitForState(1, LinkState::kCaptcha));
  Select({1});
  listWindow.findChild<QPushButton*>(QStringLiteral("skipButton"))->click();
  EXPECT_EQ(List().data(List().index(1, LinkList::kStateColumn)).toString(), U("失败: 已跳过"));
  ASSERT_TRUE(WaitForState(2, LinkState::kCaptcha));
  EXPECT_EQ(Box(Box::kPageAddress)->text().toStdString(), Page(2));
  Work(2);

  // Retry: the skipped page waits again and comes back into the main window.
  Select({1});
  listWindow.findChild<QAction*>(QStringLiteral("retryAction"))->trigger();
  ASSERT_TRUE(WaitForState(1, LinkState::kCaptcha));
  Work(1);

  // Copy: the plain addresses of the selected rows, one per line.
  Select({0, 2});
  listWindow.findChild<QAction*>(QStringLiteral("copyAction"))->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            List().row(0).plainAddress.bytes() + "\n" + List().row(2).plainAddress.bytes());

  // Export: page, description and the three addresses, tab-separated, one line per row.
  const QString exported = folder.filePath(QStringLiteral("export.txt"));
  ASSERT_TRUE(listWindow.ExportSelected(exported));
  QFile file(exported);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  ASSERT_EQ(lines.size(), 3);  // two lines and the end
  const QStringList fields = lines[1].split(u'\t');
  ASSERT_EQ(fields.size(), 5);
  EXPECT_EQ(fields[0].toStdString(), Page(2));
  EXPECT_EQ(fields[1], U("说明 p2"));
  EXPECT_EQ(fields[2], ToQString(List().row(2).plainAddress));
  EXPECT_EQ(fields[3], ToQString(List().row(2).thunderAddress));
  EXPECT_EQ(fields[4], ToQString(List().row(2).flashgetAddress));

  // Remove, the Delete key's action.
  Select({0, 1});
  QAction* remove = listWindow.findChild<QAction*>(QStringLiteral("removeAction"));
  EXPECT_EQ(remove->shortcut(), QKeySequence(QKeySequence::Delete));
  remove->trigger();
  ASSERT_EQ(List().size(), 1);
  EXPECT_EQ(List().row(0).pageAddress.bytes(), Page(2));
}

// The user's own page in the middle of the list: the list's page waits again, and the list goes
// on once the user's addresses are in.
TEST_F(ListWindowTest, APageTheUserTypesMeanwhileGoesFirst) {
  Open();
  session->AddText(QString::fromStdString(Page(0) + " " + Page(1)));
  ASSERT_TRUE(WaitUntil([&] {
    return !List().row(0).description.empty() && !ThreadIsRunning(TheAppState().workerThread);
  }));
  QLineEdit* pageBox = Box(Box::kPageAddress);
  pageBox->selectAll();
  QTest::keyClicks(pageBox, QString::fromStdString(Page(2)));
  window->OnCaptchaPicturePressed();  // a fresh captcha, for what the box now holds
  ASSERT_TRUE(WaitForState(0, LinkState::kWaiting));
  ASSERT_TRUE(WaitUntil([&] { return !ThreadIsRunning(TheAppState().workerThread); }));
  EXPECT_EQ(State(1), LinkState::kWaiting);  // the window is the user's now
  EXPECT_EQ(pageBox->text().toStdString(), Page(2));

  Answer(service.latestCode());
  ASSERT_TRUE(WaitForState(0, LinkState::kCaptcha));
  EXPECT_EQ(TheAppState().Read(AppText::plainAddress).bytes(),
            service.PlainAddress(*service.FindFile("p2")));
  EXPECT_EQ(pageBox->text().toStdString(), Page(0));
  Work(0);
  EXPECT_EQ(State(0), LinkState::kAddresses);
}

TEST_F(ListWindowTest, APageThatIsNoDownloadPageFailsAndTheNextFollows) {
  Open();
  session->AddText(QString::fromStdString(service.PageUrl("gone") + " " + Page(0)));
  ASSERT_TRUE(WaitForState(1, LinkState::kCaptcha));
  EXPECT_EQ(State(0), LinkState::kFailed);
  EXPECT_TRUE(
      List().data(List().index(0, LinkList::kStateColumn)).toString().startsWith(U("失败: ")));
}

TEST_F(ListWindowTest, TheListComesBackFromItsFileAndTheCheckBoxKeepsItsSetting) {
  Open();
  session->AddText(QString::fromStdString(Page(0) + " " + Page(1)));
  Work(0);
  ASSERT_TRUE(WaitForState(1, LinkState::kCaptcha));
  QCheckBox* watch = session->window().findChild<QCheckBox*>(QStringLiteral("watchClipboard"));
  ASSERT_NE(watch, nullptr);
  EXPECT_FALSE(watch->isChecked());
  EXPECT_TRUE(watch->toolTip().contains(QStringLiteral("Wayland")));
  watch->click();
  EXPECT_TRUE(session->watcher().enabled());
  QFile settings(folder.filePath(QStringLiteral("linkgrab.conf")));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_TRUE(settings.readAll().contains("WatchClipboard=true"));

  const std::vector<LinkRow> before = List().rows();
  TearDown();
  Open();
  ASSERT_EQ(List().size(), 2);
  EXPECT_EQ(List().row(0), before[0]);
  // The captcha that was showing is gone with the window: the page is worked on again.
  ASSERT_TRUE(WaitForState(1, LinkState::kCaptcha));
  EXPECT_EQ(Box(Box::kPageAddress)->text().toStdString(), Page(1));
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_TRUE(session->window().isVisible());
}

TEST_F(ListWindowTest, ADamagedListFileIsSetAsideAndTheProgramGoesOn) {
  QDir().mkpath(folder.filePath(QStringLiteral("state")));
  QFile damaged(ListPath());
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("{\"version\": 1, \"rows\": [{\"pa");
  damaged.close();
  Open();
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(QFile::exists(ListPath() + QStringLiteral(".bad")));
  EXPECT_EQ(List().size(), 0);
  session->AddText(QString::fromStdString(Page(0)));
  ASSERT_TRUE(WaitForState(0, LinkState::kCaptcha));
  EXPECT_TRUE(QFile::exists(ListPath()));
}

// Resident memory of this process in bytes.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// A long sitting: 500 pages worked through one after another. Past the first hundred (Qt's and
// the network's one-time allocations), memory grows by no more than the rows themselves, with
// room for the allocator: a captcha picture, a page or a job kept per page would be several
// times that.
TEST_F(ListWindowTest, FiveHundredPagesKeepMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  constexpr int kPages = 500, kWarmUp = 100;
  service.SetFiles(Files(kPages));
  Open();
  QString text;
  for (int i = 0; i < kPages; ++i) text += QString::fromStdString(Page(i)) + u'\n';
  ASSERT_EQ(session->AddText(text), kPages);
  long warm = 0;
  for (int i = 0; i < kPages; ++i) {
    Work(i);
    ASSERT_EQ(State(i), LinkState::kAddresses) << i;
    if (i + 1 == kWarmUp) warm = ResidentBytes();
  }
  const long grown = ResidentBytes() - warm;
  std::size_t rowBytes = 0;
  for (int i = kWarmUp; i < kPages; ++i) {
    const LinkRow& row = List().row(i);
    rowBytes += sizeof(LinkRow) + row.pageAddress.size() + row.description.size() +
                row.plainAddress.size() + row.thunderAddress.size() + row.flashgetAddress.size();
  }
  std::printf("memory: %ld KiB more after %d pages; the rows hold %zu KiB\n", grown / 1024,
              kPages - kWarmUp, rowBytes / 1024);
  EXPECT_LT(grown, static_cast<long>(4 * rowBytes + (4 << 20)))
      << "grew " << grown << " bytes over " << kPages - kWarmUp << " pages";
}

}  // namespace
}  // namespace lg
