// The download and aria2 actions that every window offers for an address: a download with
// linkgrab into the download folder, shown in the downloads window, or the hand-off to aria2.
// One object serves all windows, so that they share the downloads window and the aria2 token.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "text/types.h"

class QWidget;

namespace lg {

class Aria2Secret;
class Download;
class DownloadsWindow;

class DownloadActions : public QObject {
 public:
  // window: the parent of the downloads window and of the token dialog, and this object's.
  explicit DownloadActions(QWidget* window);

  // The service host the referrer names before any page was fetched (by default the setting's
  // default).
  void SetServiceHost(const QString& host) { serviceHost_ = host; }
  // Downloads go into this folder (by default the setting DownloadDir's default).
  void SetDownloadFolder(const QString& folder) { downloadFolder_ = folder; }
  // aria2's JSON-RPC address (by default the setting Aria2Rpc's default).
  void SetAria2Rpc(const QString& rpcAddress) { aria2Rpc_ = rpcAddress; }
  // How many connections a download may use at once (by default the setting Connections's
  // default).
  void SetDownloadConnections(int connections) { connections_ = connections; }

  // Starts the download of address (or, while the same one runs, shows it) and returns it; the
  // downloads window owns it and keeps it as long as this object lives.
  const Download* DownloadFile(const Text& address);
  // Hands address to aria2; done runs on the window thread with the outcome and the words that
  // say it (GBK): aria2's GID, or why it failed. When aria2 refuses the token, the user is asked
  // for one once.
  using Aria2Done = std::function<void(bool sent, const Text& message)>;
  void SendToAria2(const Text& address, Aria2Done done);

  DownloadsWindow* downloadsWindow() const { return downloadsWindow_; }

 private:
  std::string DownloadFolder() const;
  QString Aria2Rpc() const;
  Text Referrer() const;
  void CallAria2(const Text& address, const std::string& secret, bool asked, Aria2Done done);

  QWidget* window_;
  QString serviceHost_;
  QString downloadFolder_;
  QString aria2Rpc_;
  int connections_ = 0;                         // 0: the setting's default
  DownloadsWindow* downloadsWindow_ = nullptr;  // made with the first download
  Aria2Secret* aria2Secret_ = nullptr;
};

}  // namespace lg
