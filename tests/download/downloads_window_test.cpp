// The address boxes' download action and the downloads window, offscreen, against the stand-in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "app/address_menu.h"
#include "app/downloads_window.h"
#include "app/main_window.h"
#include "app/window_text.h"
#include "download/address.h"
#include "download/aria2_process.h"
#include "download/temp_folder.h"
#include "support/offscreen_app.h"
#include "support/question_answerer.h"
#include "support/wait_until.h"
#include "tools/standin/standin_service.h"

// Qt's font set-up keeps fontconfig objects for the life of the process; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer reads this string at start-up, one suppression pattern per line, so reports
  // whose stacks pass through libfontconfig are not counted as leaks.
  return "leak:libfontconfig\n";
}

namespace lg {
namespace {

namespace fs = std::filesystem;

// Every test calls this before making widgets, because Qt widgets need a QApplication to exist
// first.
QApplication& App() {
  return test::OffscreenApp("downloads_window_test");
}

// Both lookups go by object name and give null when the menu has no such action, which the tests
// check before using them.
QAction* DownloadAction(QMenu* menu) {
  return menu->findChild<QAction*>(QStringLiteral("downloadAction"));
}
QAction* Aria2Action(QMenu* menu) {
  return menu->findChild<QAction*>(QStringLiteral("aria2Action"));
}

TEST(AddressMenu, KeepsQtsActionsAndOffersBothActionsOnlyForAUsableAddress) {
  App();
  QLineEdit box;
  std::vector<std::string> downloaded, sent;
  const AddressActions actions{[&](const Text& a) { downloaded.push_back(a.bytes()); },
                               [&](const Text& a) { sent.push_back(a.bytes()); }};

  // The address is wrapped, so the callbacks below should receive the unwrapped address, not the
  // text in the box.
  box.setText(QStringLiteral("thunder://QUFodHRwOi8vaC94Llpa"));  // AAhttp://h/x.ZZ
  QMenu* menu = CreateAddressMenu(&box, actions);
  ASSERT_NE(DownloadAction(menu), nullptr);
  ASSERT_NE(Aria2Action(menu), nullptr);
  EXPECT_EQ(DownloadAction(menu)->text(), QString::fromUtf8("下载(&D)"));
  EXPECT_EQ(Aria2Action(menu)->text(), QString::fromUtf8("发送到 aria2(&2)"));
  // Qt's own edit actions must stay in the menu, and the first of them is Undo, so the two new
  // actions are added after them.
  EXPECT_GT(menu->actions().size(), 5);  // Qt's undo, cut, copy, paste ... come first
  EXPECT_TRUE(menu->actions().first()->text().contains(QStringLiteral("Undo")));
  EXPECT_TRUE(DownloadAction(menu)->isEnabled());
  EXPECT_TRUE(Aria2Action(menu)->isEnabled());
  DownloadAction(menu)->trigger();
  Aria2Action(menu)->trigger();
  EXPECT_EQ(downloaded, std::vector<std::string>{"http://h/x."});
  EXPECT_EQ(sent, std::vector<std::string>{"http://h/x."});
  delete menu;

  // Each entry pairs a box text that cannot be used with the refusal whose text must appear as the
  // tooltip on both disabled actions.
  const struct {
    QString text;
    AddressRefusal refusal;
  } refused[] = {
      {QStringLiteral("thunder://QUFodHRwOi8vaC94"), AddressRefusal::kNoThunderWrapper},
      {QString(), AddressRefusal::kEmpty},
      {QStringLiteral("ftp://h/x"), AddressRefusal::kUnknownScheme},
  };
  for (const auto& c : refused) {
    box.setText(c.text);
    menu = CreateAddressMenu(&box, actions);
    // Tooltips on menu actions only show when the menu turns them on, so the refusal reason would
    // be invisible without this.
    EXPECT_TRUE(menu->toolTipsVisible());
    for (QAction* action : {DownloadAction(menu), Aria2Action(menu)}) {
      EXPECT_FALSE(action->isEnabled());
      EXPECT_EQ(action->toolTip(), ToQString(RefusalText(c.refusal)));
    }
    delete menu;
  }
  // Still one: building menus for refused texts must never call the download callback.
  EXPECT_EQ(downloaded.size(), 1u);
}

TEST(AddressMenu, TheMenuKeysReachTheActionsWhileTheMenuIsOpen) {
  App();
  QLineEdit box;
  box.setText(QStringLiteral("http://h/y"));
  int downloads = 0, sends = 0;
  const AddressActions actions{[&](const Text&) { ++downloads; }, [&](const Text&) { ++sends; }};
  // The keys match the mnemonics in the action texts, (&D) and (&2), and each round checks only
  // its own counter, so each expects exactly one call.
  for (const auto& [key, expected] : {std::pair{Qt::Key_D, 1}, std::pair{Qt::Key_2, 1}}) {
    QMenu* menu = CreateAddressMenu(&box, actions);
    menu->popup(QPoint(0, 0));
    // Key clicks only reach a menu once it is really shown, so the test waits for the offscreen
    // window to be exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, key);
    EXPECT_EQ(key == Qt::Key_D ? downloads : sends, expected);
    delete menu;
  }
}

TEST(DownloadsWindow, OpensWithTheFirstDownloadAndShowsItsRowToTheEnd) {
  App();
  standin::StandinService service;
  // 2u << 20 is 2,097,152 bytes, which the row must show as "2.0 MB / 2.0 MB" once complete.
  standin::StandinFile file{"w1", "报告.pdf", "", "", "", 2u << 20};
  service.SetFiles({file});
  ASSERT_GT(service.Start(), 0);
  TempFolder folder;

  MainWindow window({}, nullptr);
  window.SetDownloadFolder(QString::fromStdString(folder.path()));
  QLineEdit* box = window.BoxWidget(Box::kPlainAddress);
  box->setText(QString::fromStdString(service.PlainAddress(*service.FindFile("w1"))));
  // No downloads window exists until the first download starts it.
  EXPECT_EQ(window.downloadsWindow(), nullptr);
  // Only the download callback is given; the aria2 callback is null because this test never
  // triggers it.
  QMenu* menu = CreateAddressMenu(box, {[&](const Text& a) { window.DownloadFile(a); }, nullptr});
  DownloadAction(menu)->trigger();
  delete menu;

  DownloadsWindow* downloads = window.downloadsWindow();
  ASSERT_NE(downloads, nullptr);
  EXPECT_TRUE(downloads->isVisible());
  ASSERT_EQ(downloads->rowCount(), 1);
  // The wait is bounded at 30000 ms, and Refresh is called afterwards so the row text reflects the
  // finished state before it is read.
  ASSERT_TRUE(downloads->download(0).WaitFinished(30000));
  downloads->Refresh();
  // RowText joins the columns with '|': 0 is the name, 1 the sizes, 2 the status and 4 the
  // connection count.
  const QStringList texts = downloads->RowText(0).split(QLatin1Char('|'));
  EXPECT_EQ(texts[0], QString::fromUtf8("报告.pdf"));
  EXPECT_EQ(texts[1], QStringLiteral("2.0 MB / 2.0 MB"));
  EXPECT_EQ(texts[2], QString::fromUtf8("已完成"));
  EXPECT_FALSE(downloads->findChild<QPushButton*>(QStringLiteral("cancel0"))->isEnabled());
  // A finished download fills the progress bar to 1000.
  EXPECT_EQ(downloads->findChild<QProgressBar*>()->value(), 1000);
  EXPECT_TRUE(fs::exists(folder.path() + "/报告.pdf"));

  // The referrer is the guest-login page, the user agent the jobs' own.
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The StandinService records each request's headers, so the test can check the referrer and user
  // agent sent by the download.
  EXPECT_NE(requests[0].referer.find("/guest_loginV2.php"), std::string::npos);
  EXPECT_NE(requests[0].userAgent.find("MSIE 6.0"), std::string::npos);
}

TEST(DownloadsWindow, ARowShowsHowManyConnectionsItsDownloadRunsOn) {
  App();
  standin::StandinService service;
  service.SetFiles({standin::StandinFile{"w3", "big.bin", "", "", "", 8u << 20}});
  standin::Faults faults;
  // 8 MiB at 2 MiB/s per connection on four connections comes to 8 MiB/s, roughly one second, long
  // enough to sample the row while it runs.
  faults.ratePerConnection = 2u << 20;  // about a second on four connections
  service.SetFaults(faults);
  ASSERT_GT(service.Start(), 0);
  TempFolder folder;

  MainWindow window({}, nullptr);
  window.SetDownloadFolder(QString::fromStdString(folder.path()));
  window.SetDownloadConnections(4);
  window.DownloadFile(Text(service.PlainAddress(*service.FindFile("w3"))));
  DownloadsWindow* downloads = window.downloadsWindow();
  ASSERT_EQ(downloads->rowCount(), 1);
  QStringList shown;
  // Polls every 10 ms until the download ends, collecting each distinct, non-empty connection
  // label the row shows along the way.
  while (!downloads->download(0).WaitFinished(10)) {
    downloads->Refresh();
    const QString connections = downloads->RowText(0).split(QLatin1Char('|'))[4];
    if (!connections.isEmpty() && !shown.contains(connections)) shown << connections;
  }
  EXPECT_TRUE(shown.contains(QString::fromUtf8("4 个连接"))) << shown.join(u',').toStdString();
  downloads->Refresh();
  const QStringList texts = downloads->RowText(0).split(QLatin1Char('|'));
  EXPECT_EQ(texts[2], QString::fromUtf8("已完成"));
  // Once finished, the connection column is empty again.
  EXPECT_EQ(texts[4], QString());
  // The service confirms four requests were open at the same time, matching
  // SetDownloadConnections(4).
  EXPECT_EQ(service.mostDownloadsAtOnce(), 4);
}

TEST(DownloadsWindow, CancelShowsInTheRowAndAFailureInPlainWords) {
  App();
  standin::StandinService service;
  standin::StandinFile file{"w2", "a.bin", "", "", "", 1u << 20};
  service.SetFiles({file});
  standin::Faults faults;
  // The stall keeps the first download open for 20 s, so the cancel click lands while data is
  // still expected.
  faults.stallDownloadMs = 20000;
  service.SetFaults(faults);
  ASSERT_GT(service.Start(), 0);
  TempFolder folder;

  MainWindow window({}, nullptr);
  window.SetDownloadFolder(QString::fromStdString(folder.path()));
  window.DownloadFile(Text(service.PlainAddress(*service.FindFile("w2"))));
  // No file named "none" is served, so this second download fails with HTTP 404.
  window.DownloadFile(Text("http://" + service.hostPort() + "/download/none/b.bin"));
  DownloadsWindow* downloads = window.downloadsWindow();
  ASSERT_EQ(downloads->rowCount(), 2);
  ASSERT_TRUE(downloads->download(1).WaitFinished(30000));
  // The cancel must hit a transfer that has already received bytes, not one still connecting.
  ASSERT_TRUE(test::WaitUntil([&] { return downloads->download(0).progress().received > 0; }))
      << "the stalled download never began";
  QTest::mouseClick(downloads->findChild<QPushButton*>(QStringLiteral("cancel0")), Qt::LeftButton);
  ASSERT_TRUE(downloads->download(0).WaitFinished(5000));
  downloads->Refresh();
  EXPECT_EQ(downloads->RowText(0).split(QLatin1Char('|'))[2], QString::fromUtf8("已取消"));
  EXPECT_EQ(downloads->RowText(1).split(QLatin1Char('|'))[2],
            QString::fromUtf8("服务器返回错误：HTTP 404"));
  // The cancelled download leaves nothing in the folder, unlike closing the window, which keeps
  // the part files.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(MainWindow, ClosingMidDownloadEndsAtOnceAndKeepsThePart) {
  App();
  standin::StandinService service;
  service.SetFiles({standin::StandinFile{"w4", "d.bin", "", "", "", 1u << 20}});
  standin::Faults faults;
  faults.stallDownloadMs = 20000;
  service.SetFaults(faults);
  ASSERT_GT(service.Start(), 0);
  TempFolder folder;

  bool ended = false;
  // Made on the heap so it can be closed first and deleted afterwards; the callback records that
  // the program asked to end.
  auto* window = new MainWindow({}, [&] { ended = true; });
  window->SetDownloadFolder(QString::fromStdString(folder.path()));
  window->DownloadFile(Text(service.PlainAddress(*service.FindFile("w4"))));
  const Download& download = window->downloadsWindow()->download(0);
  // 1u << 19 is 524,288 bytes, half the 1 MiB file, so closing happens mid-download.
  ASSERT_TRUE(test::WaitUntil([&] { return download.progress().received >= (1u << 19); }))
      << "only " << download.progress().received << " bytes arrived";

  const auto start = std::chrono::steady_clock::now();
  // Answers the close question by pressing the button with this object name, so close() does not
  // block on a dialog.
  test::QuestionAnswerer user(QStringLiteral("stopDownloadsButton"));  // stop the download
  window->close();  // the program ends the process here, leaving the download thread as it is
  EXPECT_EQ(user.questions.size(), 1);
  EXPECT_TRUE(ended);
  delete window;  // what a test can do instead: the download is left without being cancelled
  // Even with a 20 s stall on the server, closing and deleting must take less than a second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The partial file and its record file stay so the download can be resumed later.
  EXPECT_EQ(folder.Names(), (std::set<std::string>{"d.bin.part", "d.bin.part.record"}));
}

TEST(MainWindow, SendToAria2ShowsTheGidOrAriasErrorInTheCaption) {
  App();
  standin::StandinService service;
  service.SetFiles({standin::StandinFile{"w3", "c.bin", "", "", "", 4096}});
  ASSERT_GT(service.Start(), 0);
  TempFolder folder;
  // Starts aria2 with the temporary folder as its download folder; the test cannot go on unless it
  // started.
  Aria2Process aria2(folder.path(), "");
  ASSERT_TRUE(aria2.started());

  MainWindow window({}, nullptr);
  window.SetDownloadFolder(QString::fromStdString(folder.path()));
  QLabel* caption = window.findChild<QLabel*>(QString::fromUtf8("标签_文件信息显示"));
  ASSERT_NE(caption, nullptr);

  // An address where nothing listens first, then aria2 (it may need a moment to listen).
  const QString closed = QStringLiteral("http://127.0.0.1:%1/jsonrpc").arg(test::UnusedPort());
  window.SetAria2Rpc(closed);
  window.SendToAria2(Text(service.PlainAddress(*service.FindFile("w3"))));
  const QString refused = QString::fromUtf8("无法连接 aria2");
  ASSERT_TRUE(test::WaitUntil([&] { return caption->text().startsWith(refused); }))
      << caption->text().toStdString();
  // The error text ends with the address that was tried.
  EXPECT_TRUE(caption->text().endsWith(closed)) << caption->text().toStdString();

  window.SetAria2Rpc(QString::fromStdString(aria2.rpc()));
  const QString sent = QString::fromUtf8("已发送到 aria2，GID：");
  // Up to 100 tries with 100 ms pauses, about ten seconds, because aria2 may not be listening yet
  // when it has just started.
  for (int i = 0; i < 100 && !caption->text().startsWith(sent); ++i) {
    // Clearing the caption first lets the wait below tell a new answer apart from the previous
    // one.
    caption->clear();
    window.SendToAria2(Text(service.PlainAddress(*service.FindFile("w3"))));
    ASSERT_TRUE(test::WaitUntil([&] { return !caption->text().isEmpty(); }))
        << "no answer from aria2 shown";
    if (!caption->text().startsWith(sent)) QThread::msleep(100);  // aria2 is not listening yet
  }
  ASSERT_TRUE(caption->text().startsWith(sent)) << caption->text().toStdString();
  // The GID is whatever follows the fixed prefix, and it must be exactly 16 lowercase hex digits.
  const QString gid = caption->text().mid(sent.size());
  EXPECT_EQ(gid.size(), 16) << gid.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(gid).hasMatch())
      << gid.toStdString();
}

}  // namespace
}  // namespace lg
