// The link list's rows and their table.
#include "list/link_list.h"

#include <algorithm>
#include <set>

#include "list/page_addresses.h"
#include "text/codepages.h"

namespace lg {
namespace {

// "页面地址"
const char kPageHeader[] = "\xD2\xB3\xC3\xE6\xB5\xD8\xD6\xB7";
// "文件说明"
const char kDescriptionHeader[] = "\xCE\xC4\xBC\xFE\xCB\xB5\xC3\xF7";
// "状态"
const char kStateHeader[] = "\xD7\xB4\xCC\xAC";
// "普通下载地址"
const char kPlainHeader[] = "\xC6\xD5\xCD\xA8\xCF\xC2\xD4\xD8\xB5\xD8\xD6\xB7";

// Rows hold GBK text; the view gets it converted to UTF-16.
QString Shown(const Text& text) {
  return QString::fromStdU16String(GbkToUnicode(text));
}

}  // namespace

LinkList::LinkList(QObject* parent) : QAbstractTableModel(parent) {}

// Rows match on the file identifier that PageFileId cuts from the address, not on the whole
// address, and the first match wins.
std::optional<int> LinkList::Find(const Text& pageAddress) const {
  const Text id = PageFileId(pageAddress);
  for (int i = 0; i < size(); ++i) {
    if (PageFileId(rows_[i].pageAddress) == id) return i;
  }
  return std::nullopt;
}

// Waiting rows are taken in list order.
std::optional<int> LinkList::NextWaiting() const {
  for (int i = 0; i < size(); ++i) {
    if (rows_[i].state == LinkState::kWaiting) return i;
  }
  return std::nullopt;
}

// An address is skipped when it has no identifier, when its identifier is already in the list, or
// when an earlier address of the same batch had it. Find only sees rows_, so the ids set catches
// the batch duplicates. Returns the number of rows added.
int LinkList::Add(const std::vector<Text>& pageAddresses) {
  std::vector<LinkRow> added;
  std::set<Text> ids;
  for (const Text& address : pageAddresses) {
    const Text id = PageFileId(address);
    if (id.empty() || Find(address) || !ids.insert(id).second) continue;
    LinkRow row;
    row.pageAddress = address;
    added.push_back(std::move(row));
  }
  if (added.empty()) return 0;
  const int first = size();
  // All rows go in under one notification: with 3 rows and 2 added, it covers rows 3 to 4.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
  for (LinkRow& row : added) rows_.push_back(std::move(row));
  endInsertRows();
  return static_cast<int>(added.size());
}

// The first row of each identifier is kept; rows without one and later duplicates are dropped.
void LinkList::Reset(std::vector<LinkRow> rows) {
  beginResetModel();
  rows_.clear();
  std::set<Text> ids;
  for (LinkRow& row : rows) {
    const Text id = PageFileId(row.pageAddress);
    if (id.empty() || !ids.insert(id).second) continue;
    rows_.push_back(std::move(row));
  }
  endResetModel();
}

// Indices are sorted and deduplicated, and those out of range are skipped, so duplicates and stale
// indices are harmless.
void LinkList::Remove(std::vector<int> indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  // From the last, so that the indices still to go keep their meaning.
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    const int index = *it;
    if (index < 0 || index >= size()) continue;
    beginRemoveRows(QModelIndex(), index, index);
    rows_.erase(rows_.begin() + index);
    endRemoveRows();
  }
}

void LinkList::SetState(int index, LinkState state, int percent, const Text& reason) {
  if (index < 0 || index >= size()) return;
  LinkRow& row = rows_[index];
  // The percentage counts only while downloading, clamped to 0..100 (150 becomes 100); every other
  // state stores 0, and a reason is kept only for kFailed.
  percent = state == LinkState::kDownloading ? std::clamp(percent, 0, 100) : 0;
  const Text kept = state == LinkState::kFailed ? reason : Text();
  // An unchanged row emits nothing.
  if (row.state == state && row.percent == percent && row.reason == kept) return;
  row.state = state;
  row.percent = percent;
  row.reason = kept;
  RowChanged(index);
}

void LinkList::SetDescription(int index, const Text& description) {
  if (index < 0 || index >= size() || rows_[index].description == description) return;
  rows_[index].description = description;
  RowChanged(index);
}

void LinkList::SetAddresses(int index, const Text& plain, const Text& thunder,
                            const Text& flashget) {
  if (index < 0 || index >= size()) return;
  LinkRow& row = rows_[index];
  if (row.plainAddress == plain && row.thunderAddress == thunder &&
      row.flashgetAddress == flashget) {
    return;
  }
  row.plainAddress = plain;
  row.thunderAddress = thunder;
  row.flashgetAddress = flashget;
  RowChanged(index);
}

void LinkList::RowChanged(int index) {
  // The notification spans every column of the row.
  emit dataChanged(this->index(index, 0), this->index(index, kColumnCount - 1));
}

int LinkList::rowCount(const QModelIndex& parent) const {
  // A flat table: a valid parent has no rows or columns.
  return parent.isValid() ? 0 : size();
}

int LinkList::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant LinkList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= size()) return QVariant();
  // Display and tooltip show the same text; other roles are empty.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return QVariant();
  const LinkRow& row = rows_[index.row()];
  switch (index.column()) {
    case kPageColumn:
      return Shown(row.pageAddress);
    case kDescriptionColumn:
      return Shown(row.description);
    case kStateColumn:
      return Shown(LinkStateText(row));
    case kPlainColumn:
      return Shown(row.plainAddress);
    default:
      return QVariant();
  }
}

QVariant LinkList::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case kPageColumn:
      return Shown(Text(kPageHeader));
    case kDescriptionColumn:
      return Shown(Text(kDescriptionHeader));
    case kStateColumn:
      return Shown(Text(kStateHeader));
    case kPlainColumn:
      return Shown(Text(kPlainHeader));
    default:
      return QVariant();
  }
}

}  // namespace lg
