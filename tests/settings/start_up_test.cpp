// The real program's start-up: --help and --version, usage errors with no window, warnings about
// the environment and the settings file before the window opens, and each value of the settings
// file at work in the running program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "download/aria2.h"
#include "download/aria2_process.h"
#include "platform/curl_network.h"
#include "proxy/proxy_process.h"
#include "tools/standin/standin_service.h"

namespace lg {
namespace {

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(configHome_.isValid());
    // No display at all: a program that tried to open its window would fail differently.
    environment_.remove(QStringLiteral("DISPLAY"));
    environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment_.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment_.remove(QStringLiteral("LINKGRAB_SERVICE_HOST"));
    environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome_.path());
    // The user's own link list stays out of these runs.
    environment_.insert(QStringLiteral("XDG_STATE_HOME"), configHome_.path());
  }

  void Start(const QStringList& arguments) {
    program_.setProcessEnvironment(environment_);
    program_.start(QStringLiteral(LINKGRAB_BIN_DIR "/linkgrab"), arguments);
    ASSERT_TRUE(program_.waitForStarted(10000));
  }

  // Runs the program to its end.
  void Run(const QStringList& arguments) {
    Start(arguments);
    ASSERT_TRUE(program_.waitForFinished(20000)) << "linkgrab did not end";
    ASSERT_EQ(program_.exitStatus(), QProcess::NormalExit);
  }

  void WriteSettingsFile(const QByteArray& contents) {
    ASSERT_TRUE(QDir(configHome_.path()).mkpath(QStringLiteral("linkgrab")));
    QFile file(configHome_.filePath(QStringLiteral("linkgrab/linkgrab.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
  }

  // The program's stderr until it holds count lines, or the time is up.
  QString ErrorLines(int count) {
    QByteArray error;
    for (int i = 0; i < 200 && error.count('\n') < count; ++i) {
      program_.waitForReadyRead(100);
      error += program_.readAllStandardError();
    }
    return QString::fromLocal8Bit(error);
  }

  // The rest of the line after the next line of the program's stdout that starts with prefix;
  // nothing when the program ends or no such line comes within the time.
  std::optional<QString> LineAfter(const QString& prefix, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (program_.canReadLine()) {
        const QString line = QString::fromUtf8(program_.readLine()).trimmed();
        seen_ << line;
        if (line.startsWith(prefix)) return line.mid(prefix.size());
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || program_.state() != QProcess::Running) return std::nullopt;
      program_.waitForReadyRead(static_cast<int>(std::min<long long>(left.count(), 200)));
    }
  }

  void Order(const char* order) {
    program_.write(QByteArray(order) + '\n');
    ASSERT_TRUE(program_.waitForBytesWritten(10000)) << order;
  }

  QTemporaryDir configHome_;
  QStringList seen_;  // what the program said so far, for messages
  QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
  QProcess program_;
};

TEST_F(StartUpTest, VersionAndHelpNeedNoDisplay) {
  Run({QStringLiteral("--version")});
  EXPECT_EQ(program_.exitCode(), 0);
  EXPECT_EQ(program_.readAllStandardOutput(),
            QByteArray("linkgrab " LINKGRAB_VERSION_FOR_TEST "\n"));
  EXPECT_EQ(program_.readAllStandardError(), QByteArray());

  Run({QStringLiteral("--help")});
  EXPECT_EQ(program_.exitCode(), 0);
  const QByteArray help = program_.readAllStandardOutput();
  EXPECT_TRUE(help.startsWith("Usage: linkgrab [options] [page-address...]\n"))
      << help.toStdString();
  EXPECT_TRUE(help.contains("--service-host <HOST[:PORT]>")) << help.toStdString();
  EXPECT_EQ(program_.readAllStandardError(), QByteArray());
}

// Each one line on stderr and exit code 2, before any window (there is no display to open one on).
TEST_F(StartUpTest, UsageErrorsEndWithExitCodeTwoAndOneLine) {
  WriteSettingsFile("ServiceHost=fine.example.com\n");
  const QStringList cases[] = {
      {QStringLiteral("--service-host"), QStringLiteral("http://pan.example.com/")},
      {QStringLiteral("--service-host=host:70000")},
      {QStringLiteral("--proxy"), QStringLiteral("socks5://127.0.0.1:1080")},
      {QStringLiteral("--no-such-option")},
  };
  for (const QStringList& arguments : cases) {
    Run(arguments);
    const QByteArray error = program_.readAllStandardError();
    EXPECT_EQ(program_.exitCode(), 2)
        << arguments.join(u' ').toStdString() << ": " << error.toStdString();
    EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
    EXPECT_TRUE(error.startsWith("linkgrab: ")) << error.toStdString();
    EXPECT_EQ(program_.readAllStandardOutput(), QByteArray());
  }
}

// A malformed LINKGRAB_SERVICE_HOST or settings value is a warning; the program still starts.
TEST_F(StartUpTest, MalformedEnvironmentAndFileValuesAreWarnedAbout) {
  WriteSettingsFile("ServiceHost=pan.example.com/file\nProxy=yes please\n");
  environment_.insert(QStringLiteral("LINKGRAB_SERVICE_HOST"), QStringLiteral("host:0"));
  environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  Start({});
  const QString error = ErrorLines(3);
  EXPECT_TRUE(error.contains(QStringLiteral("linkgrab: LINKGRAB_SERVICE_HOST 'host:0'")))
      << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("ServiceHost 'pan.example.com/file'")))
      << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("Proxy 'yes please'"))) << error.toStdString();
  EXPECT_EQ(program_.state(), QProcess::Running) << "the program should have started anyway";
  program_.kill();
  program_.waitForFinished(10000);
}

// Waits until aria2 answers its RPC at all (it needs a moment to listen); true when it does.
bool Aria2Answers(curlnet::NetworkThread& network, const Aria2Endpoint& endpoint) {
  for (int i = 0; i < 400; ++i) {
    if (CallAria2(network, endpoint, "aria2.getVersion", {}).failure !=
        Aria2Failure::kUnreachable) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Each of the four values of the settings file at work in the program a user starts: the jobs
// talk to ServiceHost (the stand-in on a port of its own, where the compiled default would find
// nothing), every request goes through Proxy (tinyproxy logs it), a download lands in
// DownloadDir, and aria2 at Aria2Rpc takes the address.
TEST_F(StartUpTest, EachValueOfTheSettingsFileIsUsedByTheRunningProgram) {
  using std::chrono::seconds;
  standin::StandinService service;
  const standin::StandinFile file{"set1", "设置.bin", "", "", "", 64 * 1024};
  service.SetFiles({file});
  ASSERT_GT(service.Start(), 0);
  const std::unique_ptr<test::ProxyProcess> proxy = test::ProxyProcess::StartTinyproxy();
  ASSERT_NE(proxy, nullptr) << "tinyproxy did not start (scripts/setup installs it)";
  QTemporaryDir downloads;
  QTemporaryDir aria2Folder;
  ASSERT_TRUE(downloads.isValid() && aria2Folder.isValid());
  Aria2Process aria2(aria2Folder.path().toStdString(), "");
  ASSERT_TRUE(aria2.started());
  curlnet::NetworkThread network{curlnet::NetworkLimits{}};
  const Aria2Endpoint endpoint{aria2.rpc(), ""};
  ASSERT_TRUE(Aria2Answers(network, endpoint)) << "aria2c did not answer";

  WriteSettingsFile("[General]\nServiceHost=" + QByteArray::fromStdString(service.hostPort()) +
                    "\nProxy=" + QByteArray::fromStdString(proxy->Url()) +
                    "\nDownloadDir=" + downloads.path().toUtf8() +
                    "\nAria2Rpc=" + QByteArray::fromStdString(aria2.rpc()) + "\n");
  // Only the file names a proxy, and nothing keeps loopback away from it.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    environment_.remove(QString::fromLatin1(name));
  }
  environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // A home of its own: nothing the program would put in the default folders stays behind.
  environment_.insert(QStringLiteral("HOME"), configHome_.path());
  // No keyring: the aria2 token is looked for and not found, at once.
  environment_.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  program_.setProcessEnvironment(environment_);
  const QString page = QString::fromStdString("http://" + service.hostPort() + "/file/" + file.id);
  program_.start(QStringLiteral(LINKGRAB_BIN_DIR "/linkgrab_settings_driver"), {page});
  ASSERT_TRUE(program_.waitForStarted(10000));
  ASSERT_TRUE(LineAfter(QStringLiteral("ready"), seconds(30)))
      << program_.readAllStandardError().toStdString();

  // ServiceHost and Proxy: the captcha and the address job.
  Order("captcha");
  std::string code;
  for (int i = 0; i < 1500 && code.empty(); ++i) {
    code = service.latestCode();
    if (code.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(code.empty()) << "no captcha was drawn: " << seen_.join(u'|').toStdString();
  Order(("answer " + code).c_str());
  const std::optional<QString> plain = LineAfter(QStringLiteral("plain "), seconds(30));
  ASSERT_TRUE(plain) << "no address came: " << seen_.join(u'|').toStdString();
  EXPECT_EQ(plain->toStdString(), service.PlainAddress(file));
  const std::string origin = "http://" + service.hostPort();
  EXPECT_TRUE(proxy->LogShows("GET " + origin + "/file/" + file.id)) << proxy->Log();
  EXPECT_TRUE(proxy->LogShows("GET " + origin + "/randcodeV2.php")) << proxy->Log();
  EXPECT_TRUE(proxy->LogShows("POST " + origin + "/guest_loginV2.php")) << proxy->Log();

  // DownloadDir: the file lands there, whole.
  Order("download");
  const std::filesystem::path landed =
      downloads.filePath(QString::fromUtf8("设置.bin")).toStdString();
  bool whole = false;
  for (int i = 0; i < 1500 && !whole; ++i) {
    std::error_code error;
    whole = std::filesystem::file_size(landed, error) == 64 * 1024 && !error;
    if (!whole) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(whole) << landed << ": " << seen_.join(u'|').toStdString();
  EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files),
            QStringList{QString::fromUtf8("设置.bin")});

  // Aria2Rpc: aria2 has the download the caption names, for the plain address.
  Order("aria2");
  const QString sent = QString::fromUtf8("已发送到 aria2，GID：");
  std::optional<QString> caption;
  while ((caption = LineAfter(QStringLiteral("caption "), seconds(30))) &&
         !caption->startsWith(sent)) {
  }
  ASSERT_TRUE(caption) << "aria2 took nothing: " << seen_.join(u'|').toStdString();
  const QString gid = caption->mid(sent.size());
  const Aria2Answer status =
      CallAria2(network, endpoint, "aria2.tellStatus", {gid, QJsonArray{QStringLiteral("files")}});
  ASSERT_TRUE(status.ok()) << gid.toStdString() << ": " << status.message;
  const QJsonArray uris = status.result.toObject()
                              .value(QStringLiteral("files"))
                              .toArray()
                              .at(0)
                              .toObject()
                              .value(QStringLiteral("uris"))
                              .toArray();
  ASSERT_FALSE(uris.isEmpty());
  EXPECT_EQ(uris.at(0).toObject().value(QStringLiteral("uri")).toString().toStdString(),
            service.PlainAddress(file));

  Order("close");
  ASSERT_TRUE(program_.waitForFinished(10000)) << "the program did not end after its window closed";
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0);
}

}  // namespace
}  // namespace lg
