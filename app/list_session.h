// The link list in the program: the list and its file, the driver that works through it in the
// main window, the row downloads, the list window, the clipboard monitor, and the ways pages join
// (the command line, a paste of several addresses into the page box, the monitor, "添加...").
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/list_driver.h"
#include "app/settings.h"
#include "list/list_storage.h"
#include "text/types.h"

namespace lg {

class ClipboardWatcher;
class LinkList;
class ListDownloads;
class ListWindow;
class MainWindow;

class ListSession : public QObject {
 public:
  struct Options {
    QString listPath;  // the list's file
    Text serviceHost;  // whose /file/ pages are taken
    Settings::AfterAddresses after = Settings::AfterAddresses::kNone;
    bool watchClipboard = false;
    QString settingsPath;  // where the check box keeps WatchClipboard; empty: nowhere
  };

  // Reads the list back from its file (warnings tells of a damaged one) and starts working
  // through it. Lives as long as window, which is its parent.
  ListSession(MainWindow& window, Options options, QStringList& warnings);
  ~ListSession() override;

  // Every service page address in text joins the list; the count that joined.
  int AddText(const QString& text);
  // The command line's page addresses; warnings names those that are no page of the service.
  void AddCommandLine(const QStringList& addresses, QStringList& warnings);

  LinkList& list() const { return *list_; }
  ListDriver& driver() const { return *driver_; }
  ListDownloads& downloads() const { return *downloads_; }
  ListWindow& window() const { return *listWindow_; }
  ClipboardWatcher& watcher() const { return *watcher_; }

 private:
  void ShowListWindow();
  void WatchPageBox();
  void SetWatchClipboard(bool on);

  MainWindow& mainWindow_;
  Options options_;
  ListStorage storage_;
  LinkList* list_ = nullptr;
  ListDownloads* downloads_ = nullptr;
  ListDriver* driver_ = nullptr;
  ClipboardWatcher* watcher_ = nullptr;
  ListWindow* listWindow_ = nullptr;
  QString pageBoxText_;
  bool listWindowPlaced_ = false;  // the page box's text before the last change
};

}  // namespace lg
