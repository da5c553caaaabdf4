// The aria2 RPC secret token. It lives in the desktop keyring (QtKeychain); where no keyring
// answers, the user is asked when aria2 wants a token and it is kept in memory only. It never
// goes into the settings file, a log, a message or a command line.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace lg {

class Aria2Secret : public QObject {
 public:
  explicit Aria2Secret(QWidget* dialogParent);

  // Calls done with the token for rpcAddress: the one in memory, else the keyring's; empty when
  // neither holds one.
  void Read(const QString& rpcAddress, std::function<void(const std::string&)> done);
  // Asks the user for the token (a password dialog) and keeps it, in the keyring when one
  // answers; nullopt when the user cancels.
  std::optional<std::string> Ask(const QString& rpcAddress);

 private:
  QWidget* dialogParent_;
  std::optional<QString> address_;  // the address the token in memory belongs to
  std::string token_;
};

}  // namespace lg
