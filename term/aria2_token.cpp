// Reading and keeping the aria2 token through QtKeychain, waited for in a local event loop.
#include "term/aria2_token.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <cstdlib>

#include "download/aria2_keyring.h"

namespace lg {
namespace {

const char kTokenVariable[] = "LINKGRAB_ARIA2_SECRET";

// Runs job to its end and tells whether it succeeded.
bool RunJob(QKeychain::Job& job) {
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&loop, &finished] {
    finished = true;
    loop.quit();
  });
  job.setAutoDelete(false);
  job.setInsecureFallback(false);  // never a file in the clear
  job.start();
  if (!finished) loop.exec();
  return job.error() == QKeychain::NoError;
}

}  // namespace

std::optional<std::string> ReadKeyringToken(const std::string& rpcAddress) {
  QKeychain::ReadPasswordJob job(QString::fromLatin1(kAria2KeyringService));
  job.setKey(QString::fromStdString(Aria2KeyringKey(rpcAddress)));
  if (!RunJob(job)) return std::nullopt;
  const std::string token = job.textData().toStdString();
  if (token.empty()) return std::nullopt;
  return token;
}

bool KeepKeyringToken(const std::string& rpcAddress, const std::string& token) {
  QKeychain::WritePasswordJob job(QString::fromLatin1(kAria2KeyringService));
  job.setKey(QString::fromStdString(Aria2KeyringKey(rpcAddress)));
  job.setTextData(QString::fromStdString(token));
  return RunJob(job);
}

std::string Aria2Token(const std::string& rpcAddress) {
  if (std::optional<std::string> token = ReadKeyringToken(rpcAddress)) return *token;
  const char* variable = std::getenv(kTokenVariable);
  return variable != nullptr ? variable : "";
}

}  // namespace lg
