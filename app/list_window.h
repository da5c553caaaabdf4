// The list window, "链接列表 — linkgrab": one row per page of the link list with its address,
// description, state in words and plain address; "添加..." to paste lines of text with page
// addresses; skip, retry and remove; the row actions download, send to aria2, copy the plain
// addresses and export (context menu and keys); and the 监视剪贴板 check box.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QTableView;

namespace lg {

class LinkList;
class ListDownloads;
class ListDriver;

class ListWindow : public QWidget {
 public:
  struct Hooks {
    // Every service page address in text joins the list.
    std::function<void(const QString& text)> addPages;
    // The check box was switched: the clipboard monitor follows, and the setting is kept.
    std::function<void(bool on)> watchClipboard;
  };

  // A window of its own, destroyed with parent.
  ListWindow(LinkList& list, ListDriver& driver, ListDownloads& downloads, Hooks hooks,
             QWidget* parent);

  void SetWatchClipboard(bool on);

  // The selected rows' indices, in order.
  std::vector<int> SelectedRows() const;
  // The row actions on the selected rows.
  void DownloadSelected();
  void SendSelectedToAria2();
  void CopySelectedAddresses();
  // Writes the export text of the selected rows (UTF-8) to path; false when it cannot.
  bool ExportSelected(const QString& path);
  void SkipSelected();
  void RetrySelected();
  void RemoveSelected();
  // Opens the box to paste lines into.
  void OpenAddBox();

  QTableView* view() const { return view_; }

 private:
  void ShowMenu(const QPoint& where);
  void AskExportPath();

  LinkList& list_;
  ListDriver& driver_;
  ListDownloads& downloads_;
  Hooks hooks_;
  QTableView* view_ = nullptr;
  QCheckBox* watchBox_ = nullptr;
};

}  // namespace lg
