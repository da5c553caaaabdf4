// The real program's start-up: --help and --version, usage errors with no window, and warnings
// about the environment and the settings file before the window opens.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

  QTemporaryDir configHome_;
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

}  // namespace
}  // namespace lg
