// ListSession: the link list's parts put together.
#include "app/list_session.h"

#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/clipboard_watcher.h"
#include "app/list_downloads.h"
#include "app/list_window.h"
#include "app/main_window.h"
#include "app/window_text.h"
#include "list/link_list.h"
#include "list/page_addresses.h"

namespace lg {

ListSession::ListSession(MainWindow& window, Options options, QStringList& warnings)
    : QObject(&window),
      mainWindow_(window),
      options_(std::move(options)),
      storage_(options_.listPath) {
  list_ = new LinkList(this);
  list_->Reset(storage_.Load(warnings));
  KeepListStored(*list_, storage_, [](const QString& error) {
    std::fprintf(stderr, "linkgrab: the link list cannot be saved: %s\n",
                 error.toLocal8Bit().constData());
  });
  downloads_ = new ListDownloads(*list_, window.downloadActions(), this);
  driver_ = new ListDriver(window, *list_, *downloads_, options_.after, this);
  watcher_ = new ClipboardWatcher([this](const QString& text) { AddText(text); }, this);

  ListWindow::Hooks hooks;
  hooks.addPages = [this](const QString& text) { AddText(text); };
  hooks.watchClipboard = [this](bool on) { SetWatchClipboard(on); };
  listWindow_ = new ListWindow(*list_, *driver_, *downloads_, std::move(hooks), &window);
  watcher_->SetEnabled(options_.watchClipboard);
  listWindow_->SetWatchClipboard(options_.watchClipboard);

  // The list window opens when the list has a page.
  connect(list_, &QAbstractItemModel::rowsInserted, this, [this] { ShowListWindow(); });
  if (list_->size() > 0) ShowListWindow();
  WatchPageBox();
  // Once the program's start-up is over (the command line may hold the window for the user).
  QTimer::singleShot(0, driver_, [driver = driver_] { driver->Advance(); });
}

ListSession::~ListSession() = default;

void ListSession::ShowListWindow() {
  if (!listWindowPlaced_) {
    listWindowPlaced_ = true;
    // Above the main window where the screen has room, so that neither hides the other; a
    // window manager may still place it elsewhere (Wayland's always does).
    const QScreen* screen = mainWindow_.screen();
    if (screen != nullptr) {
      const QRect area = screen->availableGeometry();
      const QRect main = mainWindow_.frameGeometry();
      constexpr int kGap = 8, kLowest = 160, kTallest = 320;
      const int room = main.top() - kGap - area.top();
      if (room >= kLowest) {
        const int height = std::min(kTallest, room);
        const int width = std::min(listWindow_->width(), area.width());
        const int left = std::clamp(main.left(), area.left(), area.right() + 1 - width);
        listWindow_->setGeometry(left, main.top() - kGap - height, width, height);
      }
    }
  }
  listWindow_->show();
}

int ListSession::AddText(const QString& text) {
  return list_->Add(FindPageAddresses(ToText(text), options_.serviceHost));
}

void ListSession::AddCommandLine(const QStringList& addresses, QStringList& warnings) {
  for (const QString& address : addresses) {
    if (AddText(address) == 0 && FindPageAddresses(ToText(address), options_.serviceHost).empty()) {
      warnings << QStringLiteral("'%1' is not a download page of %2; left out")
                      .arg(address, ToQString(options_.serviceHost));
    }
  }
}

void ListSession::WatchPageBox() {
  // Text with several page addresses pasted into the page box goes to the list instead; the box
  // keeps what it had. One address stays in the box, as always.
  QLineEdit* box = mainWindow_.BoxWidget(Box::kPageAddress);
  pageBoxText_ = box->text();
  connect(box, &QLineEdit::textChanged, this, [this, box](const QString& text) {
    if (FindPageAddresses(ToText(text), options_.serviceHost).size() < 2) {
      pageBoxText_ = text;
      // An emptied box holds nothing of the user's.
      if (text.trimmed().isEmpty()) driver_->ReleaseHold();
      return;
    }
    AddText(text);
    box->setText(pageBoxText_);
  });
  // A page the user types (or pastes alone) is the user's: the list waits for its job.
  connect(box, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (FindPageAddresses(ToText(text), options_.serviceHost).size() < 2 &&
        !text.trimmed().isEmpty()) {
      driver_->HoldForUser();
    }
  });
}

void ListSession::SetWatchClipboard(bool on) {
  watcher_->SetEnabled(on);
  if (!options_.settingsPath.isEmpty()) {
    WriteSettingsValue(options_.settingsPath, QStringLiteral("WatchClipboard"),
                       on ? QStringLiteral("true") : QStringLiteral("false"));
  }
}

}  // namespace lg
