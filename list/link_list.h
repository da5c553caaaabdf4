// LinkList: the pages of the link list as a table model (page address, description, state in
// words, plain address), with no widgets. Every change is a model signal, so views and the
// storage follow it. A page is in the list at most once: two addresses of the same file (the
// identifier after "/file/") are one page.
#pragma once

#include <QAbstractTableModel>
#include <optional>
#include <vector>

#include "list/link_row.h"

namespace lg {

class LinkList : public QAbstractTableModel {
 public:
  enum Column { kPageColumn, kDescriptionColumn, kStateColumn, kPlainColumn, kColumnCount };

  explicit LinkList(QObject* parent = nullptr);

  // Appends the pages not in the list yet, in order, as waiting rows; the count appended.
  int Add(const std::vector<Text>& pageAddresses);
  // Puts rows in place of the whole list (a list read back from storage), dropping repeats.
  void Reset(std::vector<LinkRow> rows);
  // Removes the rows at these indices (any order, repeats ignored).
  void Remove(std::vector<int> indices);

  const std::vector<LinkRow>& rows() const { return rows_; }
  int size() const { return static_cast<int>(rows_.size()); }
  const LinkRow& row(int index) const { return rows_[index]; }
  // The row of the page, when it is in the list.
  std::optional<int> Find(const Text& pageAddress) const;
  // The first waiting row.
  std::optional<int> NextWaiting() const;

  // Changes to one row; each is one change of the model.
  void SetState(int index, LinkState state, int percent = 0, const Text& reason = Text());
  void SetDescription(int index, const Text& description);
  void SetAddresses(int index, const Text& plain, const Text& thunder, const Text& flashget);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  void RowChanged(int index);

  std::vector<LinkRow> rows_;
};

}  // namespace lg
