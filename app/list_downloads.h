// The download and aria2 actions for rows of the link list: they go through the shared
// DownloadActions, and the row follows what happens: "下载中 NN%" while linkgrab downloads the
// file, then "已完成" or the failure; "已发送到 aria2" or why aria2 did not take it.
#pragma once

#include <QObject>
#include <QTimer>
#include <map>

#include "text/types.h"

namespace lg {

class Download;
class DownloadActions;
class LinkList;

class ListDownloads : public QObject {
 public:
  ListDownloads(LinkList& list, DownloadActions& actions, QObject* parent = nullptr);

  // Downloads the plain address of the row at index with linkgrab.
  void Download(int index);
  // Hands the plain address of the row at index to aria2.
  void SendToAria2(int index);

  // Reads the progress of the downloads under way into their rows (a timer calls it).
  void Refresh();

 private:
  // The row's plain address as a download takes it; empty (and the row failed) when it has none.
  Text UsableAddress(int index);

  LinkList& list_;
  DownloadActions& actions_;
  // The downloads under way, by the page address of their row.
  std::map<Text, const lg::Download*> running_;
  QTimer timer_;
};

}  // namespace lg
