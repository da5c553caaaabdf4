// DownloadActions: downloads through the downloads window, hand-offs through aria2's RPC.
#include "app/download_actions.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QWidget>
#include <thread>
#include <utility>

#include "app/aria2_secret.h"
#include "app/downloads_window.h"
#include "app/settings.h"
#include "app/window_text.h"
#include "download/aria2.h"
#include "download/download.h"
#include "http/transaction.h"
#include "jobs/app_state.h"
#include "platform/curl_network.h"
#include "text/primitives.h"

namespace lg {
namespace {

// The page the download addresses come from, the referrer of a download.
const char kGuestLoginPath[] = "/guest_loginV2.php";

}  // namespace

DownloadActions::DownloadActions(QWidget* window) : QObject(window), window_(window) {}

std::string DownloadActions::DownloadFolder() const {
  QString folder = downloadFolder_.isEmpty() ? DefaultSettings().downloadDir : downloadFolder_;
  if (folder.isEmpty()) folder = QDir::homePath();  // no download folder on this desktop
  return folder.toLocal8Bit().toStdString();
}

QString DownloadActions::Aria2Rpc() const {
  return aria2Rpc_.isEmpty() ? DefaultSettings().aria2Rpc : aria2Rpc_;
}

Text DownloadActions::Referrer() const {
  // The page the addresses came from: the guest-login answer.
  Text referrer = TheAppState().Read(AppText::pageUrl);
  if (referrer.empty()) {
    referrer =
        ConcatText(Text("http://"),
                   ToText(serviceHost_.isEmpty() ? DefaultSettings().serviceHost : serviceHost_),
                   Text(kGuestLoginPath));
  }
  return referrer;
}

const Download* DownloadActions::DownloadFile(const Text& address) {
  if (downloadsWindow_ == nullptr) {
    downloadsWindow_ = new DownloadsWindow(curlnet::SystemNetworkThread(), window_);
  }
  DownloadRequest request;
  request.address = address;
  request.folder = DownloadFolder();
  request.connections = connections_ > 0 ? connections_ : DefaultSettings().connections;
  request.userAgent = DefaultUserAgent().bytes();
  request.referrer = Referrer().bytes();
  return downloadsWindow_->Start(std::move(request));
}

void DownloadActions::SendToAria2(const Text& address, Aria2Done done) {
  if (aria2Secret_ == nullptr) aria2Secret_ = new Aria2Secret(window_);
  const QString rpc = Aria2Rpc();
  QPointer<DownloadActions> self(this);
  aria2Secret_->Read(rpc, [self, address, done = std::move(done)](const std::string& secret) {
    if (self) self->CallAria2(address, secret, false, done);
  });
}

void DownloadActions::CallAria2(const Text& address, const std::string& secret, bool asked,
                                Aria2Done done) {
  const QString rpc = Aria2Rpc();
  Aria2Handoff handoff;
  handoff.address = address;
  handoff.userAgent = DefaultUserAgent().bytes();
  handoff.referrer = Referrer().bytes();
  handoff.folder = DownloadFolder();
  const Aria2Endpoint endpoint{rpc.toStdString(), secret};
  QPointer<DownloadActions> self(this);
  // The hand-off waits for the server and aria2 on a thread of its own; the answer comes back as
  // a queued call, to an object that may be gone by then.
  std::thread([self, endpoint, handoff, asked, done = std::move(done)] {
    const Aria2Answer answer = HandToAria2(curlnet::SystemNetworkThread(), endpoint, handoff);
    QMetaObject::invokeMethod(
        qApp, [self, endpoint, address = handoff.address, answer, asked, done] {
          if (!self) return;
          if (answer.failure == Aria2Failure::kUnauthorized && !asked) {
            if (auto token = self->aria2Secret_->Ask(QString::fromStdString(endpoint.rpcAddress))) {
              self->CallAria2(address, *token, true, done);
              return;
            }
          }
          if (done) done(answer.ok(), Aria2CaptionText(answer, endpoint));
        });
  }).detach();
}

}  // namespace lg
