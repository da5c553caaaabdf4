// The link list's core: finding the service's pages in text, the model's rows and repeats, the
// states in words, the export text, and the file that keeps the list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "list/link_list.h"
#include "list/list_export.h"
#include "list/list_storage.h"
#include "list/page_addresses.h"
#include "text/codepages.h"

namespace lg {
namespace {

// UTF-8 in the test's source, GBK in the program.
Text G(const char* utf8) {
  return Utf8ToGbk(Text(utf8));
}

std::vector<std::string> Bytes(const std::vector<Text>& texts) {
  std::vector<std::string> bytes;
  for (const Text& text : texts) bytes.push_back(text.bytes());
  return bytes;
}

TEST(FindPageAddresses, TakesEveryPageOfTheServiceHostAndNothingElse) {
  const Text host("pan.example.com");
  const struct {
    const char* text;  // UTF-8
    std::vector<std::string> found;
  } cases[] = {
      {"请下载 http://pan.example.com/file/abc 谢谢", {"http://pan.example.com/file/abc"}},
      {"请下载http://pan.example.com/file/abc谢谢", {"http://pan.example.com/file/abc"}},
      {"HTTPS://PAN.Example.COM/file/Ab9", {"https://pan.example.com/file/Ab9"}},
      {"pan.example.com/file/x1", {"http://pan.example.com/file/x1"}},
      {"a http://pan.example.com/file/one\nb http://pan.example.com/file/two\r\n",
       {"http://pan.example.com/file/one", "http://pan.example.com/file/two"}},
      {"http://pan.example.com/file/one http://pan.example.com/file/two "
       "http://pan.example.com/file/one",
       {"http://pan.example.com/file/one", "http://pan.example.com/file/two"}},
      {"see http://pan.example.com/file/abc.", {"http://pan.example.com/file/abc"}},
      {"<a href=\"http://pan.example.com/file/q-1_2~3%41\">",
       {"http://pan.example.com/file/q-1_2~3%41"}},
      {"http://pan.example.com/file/abc?from=x#y", {"http://pan.example.com/file/abc"}},
      // Not the service's pages.
      {"http://other.example.com/file/abc", {}},
      {"http://xpan.example.com/file/abc", {}},
      {"http://pan.example.com.evil.test/file/abc", {}},
      {"http://evil.test/pan.example.com/file/abc", {}},
      {"ftp://pan.example.com/file/abc", {}},
      {"http://pan.example.com/files/abc", {}},
      {"http://pan.example.com/FILE/abc", {}},
      {"http://pan.example.com/file/", {}},
      {"http://pan.example.com:8080/file/abc", {}},
      {"", {}},
  };
  // The rejected cases show the host must match exactly, not as a prefix, a suffix or part of a
  // path. Only http and https count, the /file/ marker is case-sensitive and needs an identifier
  // after it, and a port the host does not name fails the match.
  for (const auto& c : cases) {
    // G converts the input as well, so the Chinese around each address reaches the finder as GBK
    // bytes rather than UTF-8.
    EXPECT_EQ(Bytes(FindPageAddresses(G(c.text), host)), c.found) << c.text;
  }
}

TEST(FindPageAddresses, AHostWithAPortMatchesThatPortOnly) {
  const Text host("127.0.0.1:8765");
  EXPECT_EQ(Bytes(FindPageAddresses(Text("x http://127.0.0.1:8765/file/7f3a9c21 y"), host)),
            std::vector<std::string>{"http://127.0.0.1:8765/file/7f3a9c21"});
  EXPECT_TRUE(FindPageAddresses(Text("http://127.0.0.1:87650/file/a"), host).empty());
  EXPECT_TRUE(FindPageAddresses(Text("http://127.0.0.12:8765/file/a"), host).empty());
  EXPECT_TRUE(FindPageAddresses(Text("http://127.0.0.1:8765/file/a"), Text()).empty());
}

// Add returns how many rows it added. The first call adds a and b, giving 2, because the repeat of
// a within the same call counts once.
TEST(LinkList, AddsEachPageOnceAndWorksThroughThemInOrder) {
  LinkList list;
  QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
  EXPECT_EQ(list.Add({Text("http://h/file/a"), Text("http://h/file/b"), Text("http://h/file/a")}),
            2);
  // The same file by another scheme is the same page; an address without an identifier is none.
  EXPECT_EQ(list.Add({Text("https://h/file/b"), Text("http://h/file/"), Text("http://h/file/c")}),
            1);
  EXPECT_EQ(list.Add({Text("http://h/file/c")}), 0);
  EXPECT_EQ(inserted.count(), 2);  // nothing new, no change
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list.row(2).pageAddress, Text("http://h/file/c"));
  EXPECT_EQ(list.Find(Text(" https://h/file/c ")), std::optional<int>(2));
  EXPECT_FALSE(list.Find(Text("http://h/file/d")));

  // NextWaiting returns the first row still waiting. Moving a row to captcha, failed or addresses
  // takes it out, and once none is left it returns nullopt.
  EXPECT_EQ(list.NextWaiting(), std::optional<int>(0));
  list.SetState(0, LinkState::kCaptcha);
  EXPECT_EQ(list.NextWaiting(), std::optional<int>(1));
  list.SetState(1, LinkState::kFailed, 0, G("无法打开下载页面"));
  list.SetState(2, LinkState::kAddresses);
  EXPECT_FALSE(list.NextWaiting());

  // The spy is made here so it counts only the calls below. The repeated state emits nothing, and
  // the address and description updates give the two dataChanged signals.
  QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
  list.SetState(2, LinkState::kAddresses);  // the same state again is no change
  list.SetAddresses(2, Text("http://h/d/c"), Text("thunder://x"), Text("flashget://y"));
  list.SetDescription(2, G("说明"));
  EXPECT_EQ(changed.count(), 2);
  // The model's data turns the GBK row back into a QString, so the description compares equal to
  // its UTF-8 literal.
  EXPECT_EQ(list.data(list.index(2, LinkList::kPlainColumn)).toString(),
            QStringLiteral("http://h/d/c"));
  EXPECT_EQ(list.data(list.index(2, LinkList::kDescriptionColumn)).toString(),
            QString::fromUtf8("说明"));

  // Remove takes indices in any order, with repeats, and ignores 7, which is out of range. Rows 0
  // and 2 go, leaving b as row 0.
  list.Remove({2, 0, 2, 7});
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.row(0).pageAddress, Text("http://h/file/b"));
  // A removed page may join again.
  EXPECT_EQ(list.Add({Text("http://h/file/a")}), 1);
}

// Each case checks both the GBK words from LinkStateText and the state column's QString, so the
// two paths must agree. The downloading cases show the percentage, and the failed case appends its
// reason after a colon.
TEST(LinkList, StatesInWords) {
  const struct {
    LinkState state;
    int percent;
    const char* reason;
    const char* words;
  } cases[] = {
      {LinkState::kWaiting, 0, "", "等待"},
      {LinkState::kCaptcha, 0, "", "请输入验证码"},
      {LinkState::kAddresses, 0, "", "已获取地址"},
      {LinkState::kDownloading, 0, "", "下载中 0%"},
      {LinkState::kDownloading, 42, "", "下载中 42%"},
      {LinkState::kDownloading, 100, "", "下载中 100%"},
      {LinkState::kDone, 0, "", "已完成"},
      {LinkState::kSentToAria2, 0, "", "已发送到 aria2"},
      {LinkState::kFailed, 0, "无法打开下载页面", "失败: 无法打开下载页面"},
  };
  LinkList list;
  list.Add({Text("http://h/file/a")});
  for (const auto& c : cases) {
    list.SetState(0, c.state, c.percent, G(c.reason));
    EXPECT_EQ(LinkStateText(list.row(0)), G(c.words)) << c.words;
    EXPECT_EQ(list.data(list.index(0, LinkList::kStateColumn)).toString(),
              QString::fromUtf8(c.words));
  }
  // A percentage out of range is kept in range.
  list.SetState(0, LinkState::kDownloading, 250);
  // 250 gives the same words as 100, so 100 is the upper bound.
  EXPECT_EQ(LinkStateText(list.row(0)), G("下载中 100%"));
}

// Builds a row from UTF-8 literals converted to GBK. It defaults to the addresses state because
// most export and storage rows below carry addresses; percent and reason are left as LinkRow sets
// them.
LinkRow Row(const char* page, const char* description, const char* plain, const char* thunder,
            const char* flashget, LinkState state = LinkState::kAddresses) {
  LinkRow row;
  row.pageAddress = G(page);
  row.description = G(description);
  row.plainAddress = G(plain);
  row.thunderAddress = G(thunder);
  row.flashgetAddress = G(flashget);
  row.state = state;
  return row;
}

// Each row becomes one line ending in "\n", with fields in the order page, description, plain,
// thunder, flashget. The state is not written, so a waiting row with empty fields becomes the page
// followed by four tabs.
TEST(ExportText, OneLineOfFiveTabSeparatedFieldsPerRow) {
  const std::vector<LinkRow> rows = {
      Row("http://h/file/a", "资料.zip 12 MB", "http://h/d/a/资料.zip",
          "thunder://QUE=", "flashget://W0Z=&1"),
      Row("http://h/file/b", "", "", "", "", LinkState::kWaiting),
      // A tab or line break inside a field would make another column or line.
      Row("http://h/file/c", "two\tcolumns\r\nand lines", "p", "t", "f"),
  };
  // In the third description the tab becomes one space and CR and LF become one space each, so the
  // field keeps five columns on one line.
  EXPECT_EQ(ExportText(rows), G("http://h/file/a\t资料.zip 12 "
                                "MB\thttp://h/d/a/资料.zip\tthunder://QUE=\tflashget://W0Z=&1\n"
                                "http://h/file/b\t\t\t\t\n"
                                "http://h/file/c\ttwo columns  and lines\tp\tt\tf\n"));
  // An empty list exports as empty text, not as a lone line break.
  EXPECT_EQ(ExportText({}), Text());
}

// Each test gets its own temporary folder. The list path sits two folders below it, so Save has to
// create those folders itself.
class ListStorageTest : public ::testing::Test {
 protected:
  QString Path() const { return folder.path() + QStringLiteral("/state/linkgrab/list.json"); }
  QByteArray ReadFile(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void WriteFile(const QString& path, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // Lists only the files in the list's folder, sorted by name, so any leftover temporary or
  // moved-aside file would show up in the comparisons.
  QStringList Entries() const {
    return QDir(QFileInfo(Path()).absolutePath()).entryList(QDir::Files, QDir::Name);
  }
  QTemporaryDir folder;
};

// Round-trips one row per state. Captcha comes back as waiting, and downloading comes back as
// addresses with its percentage cleared. Failed keeps its reason, and every other row must come
// back equal field for field.
TEST_F(ListStorageTest, EveryFieldAndStateComesBackAndWorkUnderWayStartsAgain) {
  LinkRow downloading =
      Row("http://h/file/d", "下载中的", "http://h/d/d", "t", "f", LinkState::kDownloading);
  downloading.percent = 37;
  LinkRow failed = Row("http://h/file/e", "", "", "", "", LinkState::kFailed);
  failed.reason = G("页面没有下载表单");
  LinkRow oddBytes = Row("http://h/file/f", "", "", "", "", LinkState::kDone);
  oddBytes.plainAddress = Text("http://h/\x80\xFF\x81");  // not GBK: kept as bytes
  const std::vector<LinkRow> rows = {
      Row("http://h/file/a", "", "", "", "", LinkState::kWaiting),
      Row("http://h/file/b", "春节旅行照片.rar", "", "", "", LinkState::kCaptcha),
      Row("http://h/file/c", "毕业论文模板.docx", "http://h/d/c/毕业论文模板.docx",
          "thunder://QUFodHRwOi8vaC9kL2NaWg==", "flashget://W0ZMQVNIR0VUXQ==&c"),
      downloading,
      Row("http://h/file/s", "", "http://h/d/s", "", "", LinkState::kSentToAria2),
      failed,
      oddBytes,
  };
  const ListStorage storage(Path());
  QString error;
  ASSERT_TRUE(storage.Save(rows, &error)) << error.toStdString();
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("list.json")});  // no temporary file is left
  // Readable by a person: the Chinese description is text in the file.
  EXPECT_TRUE(ReadFile(Path()).contains(QByteArray("春节旅行照片.rar")));

  QStringList warnings;
  // Load reports problems through warnings instead of failing, so an empty list here means the
  // file just written parsed cleanly.
  const std::vector<LinkRow> loaded = storage.Load(warnings);
  EXPECT_TRUE(warnings.isEmpty());
  ASSERT_EQ(loaded.size(), rows.size());
  std::vector<LinkRow> expected = rows;
  expected[1].state = LinkState::kWaiting;  // its captcha is gone with the program
  expected[3].state = LinkState::kAddresses;
  expected[3].percent = 0;
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(loaded[i], expected[i]) << i;

  // Saving over the file replaces it whole.
  ASSERT_TRUE(storage.Save({rows[0]}));
  EXPECT_EQ(storage.Load(warnings).size(), 1u);
  EXPECT_EQ(Entries(), QStringList{QStringLiteral("list.json")});
}

// A missing file yields no rows and adds nothing to warnings.
TEST_F(ListStorageTest, NoFileIsAnEmptyListWithoutAWarning) {
  QStringList warnings;
  EXPECT_TRUE(ListStorage(Path()).Load(warnings).empty());
  EXPECT_TRUE(warnings.isEmpty());
}

// Each damaged file must load as no rows, with exactly one warning naming where the file was
// moved. The first goes to list.json.bad and later ones to list.json.bad.N with N counting up from
// 2, so no earlier copy is overwritten.
TEST_F(ListStorageTest, ADamagedFileIsSetAsideWithAWarning) {
  const ListStorage storage(Path());
  // The cases are a file cut short, 64 zero bytes, an array where an object belongs, an unknown
  // version, an empty page, an unknown state name, a page given as a number, and a page given as
  // an object.
  const QByteArray damaged[] = {
      "{\"version\": 1, \"rows\": [{\"page\": \"http://h/file/a\"",  // cut short by a crash
      QByteArray(64, '\0'),
      "[]",
      "{\"version\": 99, \"rows\": []}",
      "{\"version\": 1, \"rows\": [{\"page\": \"\"}]}",
      "{\"version\": 1, \"rows\": [{\"page\": \"http://h/file/a\", \"state\": \"dancing\"}]}",
      "{\"version\": 1, \"rows\": [{\"page\": 7, \"state\": \"waiting\"}]}",
      "{\"version\": 1, \"rows\": [{\"page\": {\"gbk\": \"!!\"}, \"state\": \"waiting\"}]}",
  };
  int n = 0;
  for (const QByteArray& bytes : damaged) {
    WriteFile(Path(), bytes);
    QStringList warnings;
    EXPECT_TRUE(storage.Load(warnings).empty()) << bytes.toStdString();
    ASSERT_EQ(warnings.size(), 1) << bytes.toStdString();
    // For example, n is 0 for the first case, giving list.json.bad; the fourth case has n = 3 and
    // gives list.json.bad.4.
    const QString aside =
        n == 0 ? Path() + QStringLiteral(".bad") : Path() + QStringLiteral(".bad.%1").arg(n + 1);
    EXPECT_TRUE(warnings[0].contains(aside)) << warnings[0].toStdString();
    // The damaged file is moved, not copied, so the next Load finds no file and the next Save
    // writes a fresh one.
    EXPECT_FALSE(QFile::exists(Path()));
    // The damaged bytes are kept for a person to look at; an earlier .bad is not overwritten.
    EXPECT_EQ(ReadFile(aside), bytes);
    ++n;
  }
  // And the list goes on: the next change writes a good file.
  ASSERT_TRUE(storage.Save({Row("http://h/file/a", "", "", "", "")}));
  QStringList warnings;
  EXPECT_EQ(storage.Load(warnings).size(), 1u);
  EXPECT_TRUE(warnings.isEmpty());
}

// A plain file named state stands where the list's parent folder must go, so making the folders
// fails. Save has to return false with a message rather than crash.
TEST_F(ListStorageTest, AFolderThatCannotBeMadeIsAnErrorNotACrash) {
  WriteFile(folder.path() + QStringLiteral("/state"), "a file where the folder should be");
  QString error;
  EXPECT_FALSE(ListStorage(Path()).Save({}, &error));
  EXPECT_FALSE(error.isEmpty());
}

// After KeepListStored, each change below has written the file before its call returns, as the
// immediate Loads show. The callback collects any message passed to it and must stay empty.
TEST_F(ListStorageTest, TheModelIsSavedAtEveryChange) {
  LinkList list;
  const ListStorage storage(Path());
  QStringList warned;
  KeepListStored(list, storage, [&](const QString& w) { warned << w; });
  QStringList warnings;

  list.Add({Text("http://h/file/a"), Text("http://h/file/b")});
  EXPECT_EQ(storage.Load(warnings).size(), 2u);
  list.SetState(1, LinkState::kAddresses);
  list.SetAddresses(1, Text("http://h/d/b"), Text("t"), Text("f"));
  std::vector<LinkRow> saved = storage.Load(warnings);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1], list.row(1));
  list.Remove({0});
  EXPECT_EQ(storage.Load(warnings).size(), 1u);
  // Resetting to no rows also saves, leaving an empty list in the file.
  list.Reset({});
  EXPECT_TRUE(storage.Load(warnings).empty());
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_TRUE(warned.isEmpty());
}

// XDG_STATE_HOME is used only when it is absolute. A relative value is treated like an unset one,
// falling back to ~/.local/state, and linkgrab/list.json is appended in every case.
TEST(DefaultListPath, FollowsXdgStateHomeWhenItIsAbsolute) {
  // qgetenv gives a null array for an unset variable, which the restore at the end uses to tell
  // unset apart from set.
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", "/tmp/state-here");
  EXPECT_EQ(DefaultListPath(), QStringLiteral("/tmp/state-here/linkgrab/list.json"));
  qputenv("XDG_STATE_HOME", "relative/state");
  EXPECT_EQ(DefaultListPath(),
            QDir::homePath() + QStringLiteral("/.local/state/linkgrab/list.json"));
  qunsetenv("XDG_STATE_HOME");
  EXPECT_EQ(DefaultListPath(),
            QDir::homePath() + QStringLiteral("/.local/state/linkgrab/list.json"));
  // Restores the variable only if it was set before the test. If it was unset, the qunsetenv above
  // has already left it that way.
  if (!saved.isNull()) qputenv("XDG_STATE_HOME", saved);
}

}  // namespace
}  // namespace lg
