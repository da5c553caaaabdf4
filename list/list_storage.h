// Keeping the link list on disk: $XDG_STATE_HOME/linkgrab/list.json (~/.local/state/linkgrab/ by
// default), written whole at every change through a temporary file that is flushed to disk and
// then renamed over the old one, so that a crash at any moment leaves either the old list or the
// new one. A file that cannot be read back is set aside with a ".bad" suffix, never fatal.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "list/link_row.h"

namespace lg {

class LinkList;

// $XDG_STATE_HOME/linkgrab/list.json; XDG_STATE_HOME counts only when it is an absolute path.
QString DefaultListPath();

// The list as the file holds it (UTF-8 JSON), and back. Parse gives nullopt for anything that is
// not such a list.
QByteArray SerializeList(const std::vector<LinkRow>& rows);
std::optional<std::vector<LinkRow>> ParseList(const QByteArray& bytes);

class ListStorage {
 public:
  explicit ListStorage(QString path) : path_(std::move(path)) {}

  // The rows the file holds; none when it does not exist. A damaged file is renamed to
  // "<path>.bad" (or "<path>.bad.N" when that exists) and a warning added. Work that a previous
  // run left half done starts again: a page whose captcha was showing waits again, and a
  // download that was running goes back to its addresses.
  std::vector<LinkRow> Load(QStringList& warnings) const;
  // Writes rows atomically (temporary file, fsync, rename, fsync of the folder), making the
  // folder when missing. False with error set to what failed.
  bool Save(const std::vector<LinkRow>& rows, QString* error = nullptr) const;

  const QString& path() const { return path_; }

 private:
  QString path_;
};

// Saves list to storage at every change of it from now on. The first failure to save is passed
// to warn; later ones are not, until a save succeeds again.
void KeepListStored(LinkList& list, const ListStorage& storage,
                    std::function<void(const QString&)> warn);

}  // namespace lg
