// The aria2 token through a real keyring: gnome-keyring's secret service in a D-Bus session of
// the test's own (keyring_session.sh runs the test). A token the user typed once is read back
// from the keyring by a fresh Aria2Secret, as after a restart of the program.
#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>
#include <QApplication>
#include <QEventLoop>
#include <QInputDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <string>

#include "app/aria2_secret.h"
#include "support/offscreen_app.h"
#include "support/wait_until.h"

// Qt's font set-up keeps fontconfig objects for the life of the process; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace lg {
namespace {

QApplication& App() {
  return test::OffscreenApp("keyring_test");
}

std::string ReadToken(Aria2Secret& secret, const QString& rpc) {
  std::optional<std::string> token;
  QEventLoop loop;
  secret.Read(rpc, [&](const std::string& t) {
    token = t;
    loop.quit();
  });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  if (!token) loop.exec();
  return token.value_or("<no answer>");
}

TEST(Aria2SecretKeyring, ATokenTypedOnceIsReadBackFromTheKeyring) {
  App();
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
  const QString rpc = QStringLiteral("http://127.0.0.1:6800/jsonrpc");
  QWidget parent;
  {
    Aria2Secret secret(&parent);
    EXPECT_EQ(ReadToken(secret, rpc), "");
    // The user types the token into the password dialog.
    QTimer::singleShot(200, [] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QInputDialog*>(w)) {
          EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Password);
          dialog->setTextValue(QStringLiteral("t0ken-in-the-keyring"));
          dialog->accept();
        }
      }
    });
    // The keyring write starts with the answer and runs on after it.
    EXPECT_EQ(secret.Ask(rpc), "t0ken-in-the-keyring");
    QPointer<QKeychain::Job> write = secret.findChild<QKeychain::WritePasswordJob*>();
    ASSERT_FALSE(write.isNull()) << "the token was not written to the keyring";
    QKeychain::Error error = QKeychain::NoError;
    QObject::connect(write, &QKeychain::Job::finished,
                     [&error](QKeychain::Job* job) { error = job->error(); });
    // The job deletes itself once it has finished.
    ASSERT_TRUE(test::WaitUntil([&] { return write.isNull(); }, std::chrono::seconds(20)))
        << "the keyring write did not finish";
    EXPECT_EQ(error, QKeychain::NoError);
  }
  Aria2Secret fresh(&parent);
  EXPECT_EQ(ReadToken(fresh, rpc), "t0ken-in-the-keyring");
  Aria2Secret other(&parent);
  EXPECT_EQ(ReadToken(other, QStringLiteral("http://10.0.0.2:6800/jsonrpc")), "");
}

}  // namespace
}  // namespace lg
