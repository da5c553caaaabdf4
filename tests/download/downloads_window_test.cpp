// The address boxes' download action and the downloads window, offscreen, against the stand-in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/address_menu.h"
#include "app/downloads_window.h"
#include "app/main_window.h"
#include "app/window_text.h"
#include "download/address.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

namespace fs = std::filesystem;

QApplication& App() {
  static int argc = 1;
  static char name[] = "downloads_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

QAction* DownloadAction(QMenu* menu) {
  return menu->findChild<QAction*>(QStringLiteral("downloadAction"));
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "linkgrab-window-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(AddressMenu, KeepsQtsActionsAndOffersTheDownloadOnlyForAUsableAddress) {
  App();
  QLineEdit box;
  int calls = 0;
  Text got;
  auto download = [&](const Text& address) {
    ++calls;
    got = address;
  };

  box.setText(QStringLiteral("thunder://QUFodHRwOi8vaC94Llpa"));  // AAhttp://h/x.ZZ
  QMenu* menu = CreateAddressMenu(&box, download);
  QAction* action = DownloadAction(menu);
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->isEnabled());
  EXPECT_EQ(action->text(), QString::fromUtf8("下载(&D)"));
  EXPECT_GT(menu->actions().size(), 5);  // Qt's undo, cut, copy, paste ... come first
  EXPECT_NE(menu->actions().first(), action);
  action->trigger();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got.bytes(), "http://h/x.");
  delete menu;

  box.setText(QStringLiteral("thunder://QUFodHRwOi8vaC94"));  // AAhttp://h/x, no ZZ
  menu = CreateAddressMenu(&box, download);
  action = DownloadAction(menu);
  EXPECT_FALSE(action->isEnabled());
  EXPECT_EQ(action->toolTip(), ToQString(RefusalText(AddressRefusal::kNoThunderWrapper)));
  EXPECT_TRUE(menu->toolTipsVisible());
  delete menu;

  box.clear();
  menu = CreateAddressMenu(&box, download);
  EXPECT_FALSE(DownloadAction(menu)->isEnabled());
  EXPECT_EQ(DownloadAction(menu)->toolTip(), ToQString(RefusalText(AddressRefusal::kEmpty)));
  delete menu;
  EXPECT_EQ(calls, 1);
}

TEST(DownloadsWindow, OpensWithTheFirstDownloadAndShowsItsRowToTheEnd) {
  App();
  standin::StandinService service;
  standin::StandinFile file{"w1", "报告.pdf", "", "", "", 2u << 20};
  service.SetFiles({file});
  ASSERT_GT(service.Start(), 0);
  TempFolder folder;

  MainWindow window({}, nullptr);
  window.SetDownloadFolder(QString::fromStdString(folder.path()));
  QLineEdit* box = window.BoxWidget(Box::kPlainAddress);
  box->setText(QString::fromStdString(service.PlainAddress(*service.FindFile("w1"))));
  EXPECT_EQ(window.downloadsWindow(), nullptr);
  QMenu* menu = CreateAddressMenu(box, [&](const Text& a) { window.DownloadFile(a); });
  DownloadAction(menu)->trigger();
  delete menu;

  DownloadsWindow* downloads = window.downloadsWindow();
  ASSERT_NE(downloads, nullptr);
  EXPECT_TRUE(downloads->isVisible());
  ASSERT_EQ(downloads->rowCount(), 1);
  ASSERT_TRUE(downloads->download(0).WaitFinished(30000));
  downloads->Refresh();
  const QStringList texts = downloads->RowText(0).split(QLatin1Char('|'));
  EXPECT_EQ(texts[0], QString::fromUtf8("报告.pdf"));
  EXPECT_EQ(texts[1], QStringLiteral("2.0 MB / 2.0 MB"));
  EXPECT_EQ(texts[2], QString::fromUtf8("已完成"));
  EXPECT_FALSE(downloads->findChild<QPushButton*>(QStringLiteral("cancel0"))->isEnabled());
  EXPECT_EQ(downloads->findChild<QProgressBar*>()->value(), 1000);
  EXPECT_TRUE(fs::exists(folder.path() + "/报告.pdf"));

  // The referrer is the guest-login page, the user agent the jobs' own.
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].referer.find("/guest_loginV2.php"), std::string::npos);
  EXPECT_NE(requests[0].userAgent.find("MSIE 6.0"), std::string::npos);
}

TEST(DownloadsWindow, CancelShowsInTheRowAndAFailureInPlainWords) {
  App();
  standin::StandinService service;
  standin::StandinFile file{"w2", "a.bin", "", "", "", 1u << 20};
  service.SetFiles({file});
  standin::Faults faults;
  faults.stallDownloadMs = 20000;
  service.SetFaults(faults);
  ASSERT_GT(service.Start(), 0);
  TempFolder folder;

  MainWindow window({}, nullptr);
  window.SetDownloadFolder(QString::fromStdString(folder.path()));
  window.DownloadFile(Text(service.PlainAddress(*service.FindFile("w2"))));
  window.DownloadFile(Text("http://" + service.hostPort() + "/download/none/b.bin"));
  DownloadsWindow* downloads = window.downloadsWindow();
  ASSERT_EQ(downloads->rowCount(), 2);
  ASSERT_TRUE(downloads->download(1).WaitFinished(30000));
  while (downloads->download(0).progress().received == 0) QTest::qWait(10);
  QTest::mouseClick(downloads->findChild<QPushButton*>(QStringLiteral("cancel0")), Qt::LeftButton);
  ASSERT_TRUE(downloads->download(0).WaitFinished(5000));
  downloads->Refresh();
  EXPECT_EQ(downloads->RowText(0).split(QLatin1Char('|'))[2], QString::fromUtf8("已取消"));
  EXPECT_EQ(downloads->RowText(1).split(QLatin1Char('|'))[2],
            QString::fromUtf8("服务器返回错误：HTTP 404"));
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
}  // namespace lg
