// ListDownloads: row actions and the rows' view of their downloads.
#include "app/list_downloads.h"

#include <QPointer>

#include "app/download_actions.h"
#include "download/address.h"
#include "download/download.h"
#include "list/link_list.h"

namespace lg {
namespace {

// Half a second between reads, so a row's percent moves about twice a second while any of its
// downloads runs.
constexpr int kRefreshMs = 500;

// "没有普通下载地址"
const char kNoAddressText[] = "\xC3\xBB\xD3\xD0\xC6\xD5\xCD\xA8\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7";
// "下载已取消"
const char kCancelledText[] = "\xCF\xC2\xD4\xD8\xD2\xD1\xC8\xA1\xCF\xFB";

}  // namespace

// The timer is only set up here; Download starts it, and Refresh stops it once no download is
// followed.
ListDownloads::ListDownloads(LinkList& list, DownloadActions& actions, QObject* parent)
    : QObject(parent), list_(list), actions_(actions) {
  timer_.setInterval(kRefreshMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
}

// An index out of range gives an empty address and leaves the list alone. A row with no plain
// address, or one the decoder refuses, is marked failed with the reason. Callers therefore only
// need to test for empty.
Text ListDownloads::UsableAddress(int index) {
  if (index < 0 || index >= list_.size()) return Text();
  const LinkRow& row = list_.row(index);
  if (row.plainAddress.empty()) {
    list_.SetState(index, LinkState::kFailed, 0, Text(kNoAddressText));
    return Text();
  }
  const DownloadAddress decoded = DecodeDownloadAddress(row.plainAddress);
  if (!decoded.ok()) {
    list_.SetState(index, LinkState::kFailed, 0, RefusalText(decoded.refusal));
    return Text();
  }
  return decoded.address;
}

// The download is kept under the row's page address, not its index, because rows may move or go
// while it runs; Refresh finds the row again with Find. If DownloadFile returns null, the row
// keeps its state.
void ListDownloads::Download(int index) {
  const Text address = UsableAddress(index);
  if (address.empty()) return;
  const lg::Download* download = actions_.DownloadFile(address);
  if (download == nullptr) return;
  running_[list_.row(index).pageAddress] = download;
  list_.SetState(index, LinkState::kDownloading, 0);
  // The first read happens now, so the row shows its percent before the first tick.
  Refresh();
  timer_.start();
}

// The row keeps its state until aria2 answers. The QPointer drops the answer if the list is gone
// by then.
void ListDownloads::SendToAria2(int index) {
  const Text address = UsableAddress(index);
  if (address.empty()) return;
  const Text page = list_.row(index).pageAddress;
  QPointer<LinkList> list(&list_);
  actions_.SendToAria2(address, [list, page](bool sent, const Text& message) {
    if (!list) return;
    // The row may have moved or gone while aria2 answered.
    const std::optional<int> row = list->Find(page);
    if (!row) return;
    if (sent) {
      list->SetState(*row, LinkState::kSentToAria2);
    } else {
      list->SetState(*row, LinkState::kFailed, 0, message);
    }
  });
}

void ListDownloads::Refresh() {
  // Erase hands back the next entry, so each branch either erases or steps on, never both.
  for (auto it = running_.begin(); it != running_.end();) {
    const std::optional<int> row = list_.Find(it->first);
    // A removed row no longer follows its download, which goes on in the downloads window.
    if (!row || list_.row(*row).state != LinkState::kDownloading) {
      it = running_.erase(it);
      continue;
    }
    const DownloadProgress progress = it->second->progress();
    switch (progress.state) {
      case DownloadState::kRunning: {
        int percent = 0;
        // An unknown or zero total shows 0%. For example, 512 bytes of 2048 gives 512*100/2048 =
        // 25.
        if (progress.total && *progress.total > 0) {
          percent = static_cast<int>(progress.received * 100 / *progress.total);
        }
        list_.SetState(*row, LinkState::kDownloading, percent);
        ++it;
        continue;
      }
      case DownloadState::kDone:
        list_.SetState(*row, LinkState::kDone);
        break;
      case DownloadState::kFailed:
        list_.SetState(*row, LinkState::kFailed, 0, DownloadErrorText(progress));
        break;
      case DownloadState::kCancelled:
        list_.SetState(*row, LinkState::kFailed, 0, Text(kCancelledText));
        break;
    }
    // Only a finished, failed or cancelled download gets here; running ones continued above.
    it = running_.erase(it);
  }
  if (running_.empty()) timer_.stop();
}

}  // namespace lg
