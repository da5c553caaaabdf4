// The checks of the service host and proxy values, and resolving the sources into the settings.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace lg {
namespace {

struct ValueCase {
  const char* text;
  bool valid;
};

TEST(SettingsTest, ServiceHostValues) {
  const ValueCase cases[] = {
      {"127.0.0.1:8765", true},
      {"pan.example.com", true},
      {"pan.example.com:80", true},
      {"my_host-1.local:65535", true},
      {"host:1", true},
      {"[::1]", true},
      {"[::1]:8765", true},
      {"[2001:db8::7]:443", true},
      {"", false},
      {"host:", false},
      {":8765", false},
      {"host:0", false},
      {"host:65536", false},
      {"host:99999999999", false},
      {"host:-1", false},
      {"host:+80", false},
      {"host:8o", false},
      {"host:80:81", false},
      {"http://host", false},
      {"http://host:80", false},
      {"host/path", false},
      {"host:80/", false},
      {"host?x=1", false},
      {"host#x", false},
      {"user@host", false},
      {"my host", false},
      {" host", false},
      {"host ", false},
      {"host\t", false},
      {"ho\nst", false},
      {"h\xc3\xb6st", false},
      {"[::1", false},
      {"[]:80", false},
      {"[::1]80", false},
      {"[::1]:0", false},
      {"[host]:80", false},
      {"[1.2.3.4]", false},
  };
  for (const ValueCase& c : cases)
    EXPECT_EQ(IsValidServiceHost(QString::fromUtf8(c.text)), c.valid) << "'" << c.text << "'";
}

// The HTTP layer owns the proxy grammar (its own tests hold the long table); these show that the
// settings accept and refuse what it does.
TEST(SettingsTest, ProxyValues) {
  const ValueCase cases[] = {
      {"", true},
      {"direct", true},
      {"http://127.0.0.1:3128", true},
      {"socks5h://[::1]:1080", true},
      {"none", false},
      {"127.0.0.1:3128", false},
      {"http://127.0.0.1", false},
      {"http://user:secret@proxy:8080", false},
      {"socks5://proxy:1080", false},
  };
  for (const ValueCase& c : cases)
    EXPECT_EQ(IsValidProxy(QString::fromUtf8(c.text)), c.valid) << "'" << c.text << "'";
}

class ResolveSettingsTest : public ::testing::Test {
 protected:
  void WriteFile(const QByteArray& contents) {
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(contents), contents.size());
  }
  QByteArray ReadFile() {
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
  }
  SettingsSources Sources() {
    SettingsSources sources;
    sources.filePath = path_;
    return sources;
  }

  QTemporaryDir dir_;
  QString path_ = dir_.filePath(QStringLiteral("linkgrab.conf"));
  QStringList warnings_;
};

TEST(SettingsTest, ConnectionsValues) {
  const ValueCase cases[] = {
      {"1", true},
      {"4", true},
      {"16", true},
      {"09", false},
      {"", false},
      {"0", false},
      {"17", false},
      {"-1", false},
      {"+4", false},
      {" 4", false},
      {"4 ", false},
      {"4.0", false},
      {"016", false},
      {"x", false},
      {"99999999999", false},
      {"\xef\xbc\x94", false},  // a full-width digit four
  };
  for (const ValueCase& c : cases)
    EXPECT_EQ(IsValidConnections(QString::fromUtf8(c.text)), c.valid) << "'" << c.text << "'";
}

TEST_F(ResolveSettingsTest, WithoutAnySourceTheDefaultsHold) {
  const Settings settings = ResolveSettings(Sources(), warnings_);
  EXPECT_EQ(settings.serviceHost, QStringLiteral(LINKGRAB_SERVICE_HOST));
  EXPECT_EQ(settings.proxy, QString());
  EXPECT_EQ(settings.downloadDir,
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  EXPECT_EQ(settings.aria2Rpc, QStringLiteral("http://127.0.0.1:6800/jsonrpc"));
  EXPECT_EQ(settings.connections, 4);
  EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();
  EXPECT_FALSE(QFile::exists(path_)) << "reading the settings must not create the file";
}

// Which source gives the service host, strongest first: command line, environment, file, default.
TEST_F(ResolveSettingsTest, ServiceHostPrecedence) {
  struct Case {
    const char* name;
    std::optional<const char*> commandLine, environment, file;
    const char* expected;
    int warnings;
  };
  const Case cases[] = {
      {"all", "cli:1", "env:2", "file:3", "cli:1", 0},
      {"env over file", std::nullopt, "env:2", "file:3", "env:2", 0},
      {"file alone", std::nullopt, std::nullopt, "file:3", "file:3", 0},
      {"none", std::nullopt, std::nullopt, std::nullopt, LINKGRAB_SERVICE_HOST, 0},
      {"bad env falls to file", std::nullopt, "http://env", "file:3", "file:3", 1},
      {"bad env and bad file", std::nullopt, "env:0", "file/x", LINKGRAB_SERVICE_HOST, 2},
      {"bad file, good env", std::nullopt, "env:2", "a b", "env:2", 1},
      {"cli over bad env and file", "cli:1", "env:99999", "file:", "cli:1", 2},
      {"empty env is unset", std::nullopt, "", "file:3", "file:3", 0},
      {"empty file value is unset", std::nullopt, std::nullopt, "", LINKGRAB_SERVICE_HOST, 0},
      {"file list is malformed", std::nullopt, std::nullopt, "a,b", LINKGRAB_SERVICE_HOST, 1},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own for each case: QSettings caches what it read of a file by its path.
    path_ = dir_.filePath(QStringLiteral("case%1.conf").arg(++index));
    if (c.file) WriteFile(QByteArray("ServiceHost=") + *c.file + "\n");
    SettingsSources sources = Sources();
    if (c.commandLine) sources.commandLineServiceHost = QString::fromUtf8(*c.commandLine);
    if (c.environment) sources.environmentServiceHost = QString::fromUtf8(*c.environment);
    warnings_.clear();
    EXPECT_EQ(ResolveSettings(sources, warnings_).serviceHost.toStdString(), c.expected);
    EXPECT_EQ(warnings_.size(), c.warnings) << warnings_.join(u'\n').toStdString();
  }
}

TEST_F(ResolveSettingsTest, EveryKeyOfTheFileIsReadAndTheCommandLineProxyWins) {
  WriteFile(
      "ServiceHost=pan.example.com\n"
      "Proxy=socks5h://127.0.0.1:1080\n"
      "DownloadDir=/srv/downloads, shared\n"
      "Aria2Rpc=http://10.0.0.2:6800/jsonrpc\n"
      "Connections=16\n");
  Settings settings = ResolveSettings(Sources(), warnings_);
  EXPECT_EQ(settings.serviceHost, QStringLiteral("pan.example.com"));
  EXPECT_EQ(settings.proxy, QStringLiteral("socks5h://127.0.0.1:1080"));
  // INI reads unquoted commas as a list; the folder is still the text as written.
  EXPECT_EQ(settings.downloadDir, QStringLiteral("/srv/downloads,shared"));
  EXPECT_EQ(settings.aria2Rpc, QStringLiteral("http://10.0.0.2:6800/jsonrpc"));
  EXPECT_EQ(settings.connections, 16);
  EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(u'\n').toStdString();

  SettingsSources sources = Sources();
  sources.commandLineProxy = QStringLiteral("direct");
  EXPECT_EQ(ResolveSettings(sources, warnings_).proxy, QStringLiteral("direct"));
}

TEST_F(ResolveSettingsTest, MalformedFileValuesAreReportedAndTheDefaultsUsed) {
  WriteFile(
      "[General]\n"
      "ServiceHost=http://pan.example.com/\n"
      "Proxy=proxy.example.com:3128\n"
      "DownloadDir=relative/folder\n"
      "Aria2Rpc=http://token:s3cret@127.0.0.1:6800 /jsonrpc\n"
      "Connections=17\n");
  const Settings settings = ResolveSettings(Sources(), warnings_);
  const Settings defaults = DefaultSettings();
  EXPECT_EQ(settings.serviceHost, defaults.serviceHost);
  EXPECT_EQ(settings.proxy, defaults.proxy);
  EXPECT_EQ(settings.downloadDir, defaults.downloadDir);
  EXPECT_EQ(settings.aria2Rpc, defaults.aria2Rpc);
  EXPECT_EQ(settings.connections, defaults.connections);
  ASSERT_EQ(warnings_.size(), 5) << warnings_.join(u'\n').toStdString();
  for (const char* key : {"ServiceHost", "Proxy", "DownloadDir", "Aria2Rpc", "Connections"}) {
    EXPECT_TRUE(warnings_.join(u'\n').contains(QLatin1String(key))) << key;
  }
  for (const QString& warning : warnings_) {
    EXPECT_TRUE(warning.startsWith(path_)) << warning.toStdString();
    EXPECT_FALSE(warning.contains(QLatin1String("s3cret"))) << warning.toStdString();
    EXPECT_FALSE(warning.contains(u'\n'));
  }
}

// The link list's two switches: the clipboard monitor and what follows a page's addresses.
TEST_F(ResolveSettingsTest, LinkListSwitches) {
  using After = Settings::AfterAddresses;
  const struct {
    const char* file;
    bool watch;
    After after;
    int warnings;
  } cases[] = {
      {"", false, After::kNone, 0},
      {"WatchClipboard=true\nAfterAddresses=download\n", true, After::kDownload, 0},
      {"WatchClipboard=false\nAfterAddresses=aria2\n", false, After::kAria2, 0},
      {"AfterAddresses=none\n", false, After::kNone, 0},
      {"WatchClipboard=yes\nAfterAddresses=Download\n", false, After::kNone, 2},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    path_ = dir_.filePath(QStringLiteral("switches%1.conf").arg(++index));
    WriteFile(c.file);
    warnings_.clear();
    const Settings settings = ResolveSettings(Sources(), warnings_);
    EXPECT_EQ(settings.watchClipboard, c.watch);
    EXPECT_EQ(settings.afterAddresses, c.after);
    EXPECT_EQ(warnings_.size(), c.warnings) << warnings_.join(u'\n').toStdString();
  }

  // The list window's check box writes its key and keeps the others.
  path_ = dir_.filePath(QStringLiteral("written.conf"));
  WriteFile("ServiceHost=pan.example.com\n");
  WriteSettingsValue(path_, QStringLiteral("WatchClipboard"), QStringLiteral("true"));
  const Settings written = ResolveSettings(Sources(), warnings_);
  EXPECT_TRUE(written.watchClipboard);
  EXPECT_EQ(written.serviceHost, QStringLiteral("pan.example.com"));
}

TEST_F(ResolveSettingsTest, UnknownKeysAndCommentsStayAsTheyAre) {
  const QByteArray contents(
      "; kept by hand\n"
      "[General]\n"
      "ServiceHost=pan.example.com:8080\n"
      "FutureKey=\"some, value\"\n"
      "\n"
      "[Window]\n"
      "geometry=@ByteArray(\\x1\\xd9\\xd0\\xcb)\n");
  WriteFile(contents);
  EXPECT_EQ(ResolveSettings(Sources(), warnings_).serviceHost,
            QStringLiteral("pan.example.com:8080"));
  EXPECT_EQ(ReadFile(), contents);
}

TEST_F(ResolveSettingsTest, AFileThatIsNotIniIsReportedAndIgnored) {
  WriteFile("ServiceHost=a:1\n[General\n=\x01\x02\n");
  const Settings settings = ResolveSettings(Sources(), warnings_);
  ASSERT_EQ(warnings_.size(), 1) << warnings_.join(u'\n').toStdString();
  EXPECT_EQ(warnings_[0], path_ + QStringLiteral(": not an INI file; its settings are ignored"));
  // None of its values is used, not even the well-formed line before the damage.
  EXPECT_EQ(settings.serviceHost, DefaultSettings().serviceHost);
}

TEST(SettingsFileTest, LivesInTheXdgConfigFolder) {
  qputenv("XDG_CONFIG_HOME", "/tmp/some-config-home");
  EXPECT_EQ(SettingsFilePath(), QStringLiteral("/tmp/some-config-home/linkgrab/linkgrab.conf"));
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace lg
