// Reading and keeping the aria2 token through QtKeychain, or in memory when no keyring answers.
#include "app/aria2_secret.h"

#include <qt6keychain/keychain.h>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "app/window_text.h"
#include "download/aria2_keyring.h"

namespace lg {
namespace {

// aria2 RPC 密钥
const char kDialogTitle[] = "aria2 RPC \xc3\xdc\xd4\xbf";
// 请输入 aria2 的 RPC 密钥（--rpc-secret）：
const char kDialogLabel[] =
    "\xc7\xeb\xca\xe4\xc8\xeb aria2 \xb5\xc4 RPC \xc3\xdc\xd4\xbf\xa3\xa8--rpc-secret\xa3\xa9\xa3"
    "\xba";

QString KeyFor(const QString& rpcAddress) {
  return QString::fromStdString(Aria2KeyringKey(rpcAddress.toStdString()));
}

}  // namespace

Aria2Secret::Aria2Secret(QWidget* dialogParent)
    : QObject(dialogParent), dialogParent_(dialogParent) {}

void Aria2Secret::Read(const QString& rpcAddress, std::function<void(const std::string&)> done) {
  if (address_ == rpcAddress) {
    done(token_);
    return;
  }
  auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kAria2KeyringService), this);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);  // never a file in the clear
  job->setKey(KeyFor(rpcAddress));
  QPointer<Aria2Secret> self(this);
  connect(job, &QKeychain::Job::finished, this, [self, job, rpcAddress, done](QKeychain::Job*) {
    std::string token;
    if (job->error() == QKeychain::NoError) token = job->textData().toStdString();
    if (self && !token.empty()) {
      self->address_ = rpcAddress;
      self->token_ = token;
    }
    done(token);
  });
  job->start();
}

std::optional<std::string> Aria2Secret::Ask(const QString& rpcAddress) {
  bool given = false;
  const QString text =
      QInputDialog::getText(dialogParent_, ToQString(Text(kDialogTitle)),
                            ToQString(Text(kDialogLabel)), QLineEdit::Password, QString(), &given);
  if (!given) return std::nullopt;
  address_ = rpcAddress;
  token_ = text.toStdString();
  // Kept in the keyring when one answers; in memory either way.
  auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kAria2KeyringService), this);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(KeyFor(rpcAddress));
  job->setTextData(text);
  job->start();
  return token_;
}

}  // namespace lg
