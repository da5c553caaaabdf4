// The link list's file: JSON through QJsonDocument, written with POSIX calls so that every step
// of the atomic replacement can be checked.
#include "list/list_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "list/link_list.h"
#include "text/codepages.h"

namespace lg {
namespace {

// ParseList rejects any file whose "version" is not exactly this number. A missing or non-numeric
// version reads as -1 and is rejected too.
constexpr int kFormatVersion = 1;

// StateName and StateFrom both scan this table. A state left out of it would be saved as
// "waiting", and a name not in it makes the whole file unreadable.
const struct {
  LinkState state;
  const char* name;
} kStateNames[] = {
    {LinkState::kWaiting, "waiting"},     {LinkState::kCaptcha, "captcha"},
    {LinkState::kAddresses, "addresses"}, {LinkState::kDownloading, "downloading"},
    {LinkState::kDone, "done"},           {LinkState::kSentToAria2, "aria2"},
    {LinkState::kFailed, "failed"},
};

// Converts GBK bytes to a QString through the UTF-16 form GbkToUnicode gives; Gbk below is the way
// back from the QString's UTF-16 units.
QString Unicode(const Text& text) {
  return QString::fromStdU16String(GbkToUnicode(text));
}

Text Gbk(const QString& text) {
  return UnicodeToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<std::size_t>(text.size())));
}

// A text as readable JSON where it goes through Unicode and back unchanged, else its bytes in
// base64 (an address decoded from the service may hold bytes that are not GBK).
QJsonValue TextValue(const Text& text) {
  // The round trip is compared byte for byte. Any text that does not come back identical is stored
  // as base64 under "gbk" instead, so the file always restores the exact bytes.
  const QString unicode = Unicode(text);
  if (Gbk(unicode) == text) return unicode;
  return QJsonObject{{QStringLiteral("gbk"),
                      QString::fromLatin1(QByteArray::fromStdString(text.bytes()).toBase64())}};
}

// A missing key reads as an empty text, so absent optional fields load. Any JSON type other than a
// string or a "gbk" object (number, null, array, bool) gives nullopt, and ParseList then rejects
// the whole file.
std::optional<Text> TextFrom(const QJsonValue& value) {
  if (value.isUndefined()) return Text();
  if (value.isString()) return Gbk(value.toString());
  if (!value.isObject()) return std::nullopt;
  const QJsonValue bytes = value.toObject().value(QStringLiteral("gbk"));
  if (!bytes.isString()) return std::nullopt;
  // With AbortOnBase64DecodingErrors, malformed base64 fails outright instead of decoding part of
  // the string.
  const auto decoded = QByteArray::fromBase64Encoding(bytes.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return Text(decoded.decoded.toStdString());
}

// The match is exact and case-sensitive. A missing "state" key turns into an empty string, which
// matches no name and gives nullopt.
std::optional<LinkState> StateFrom(const QString& name) {
  for (const auto& entry : kStateNames) {
    if (name == QLatin1String(entry.name)) return entry.state;
  }
  return std::nullopt;
}

const char* StateName(LinkState state) {
  for (const auto& entry : kStateNames) {
    if (entry.state == state) return entry.name;
  }
  return "waiting";
}

// Reads errno when called, so it must run right after the failing call. Save builds its message
// before unlink for this reason, since unlink may change errno.
QString SystemError(const char* what, const QString& path) {
  return QStringLiteral("%1 %2: %3")
      .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
  // -1 means nothing to close. Save resets it to -1 after closing by hand, so the destructor does
  // not close the descriptor a second time.
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take fewer bytes than asked, so this loops until all are written. EINTR is retried;
// any other error returns false with errno left for SystemError. An empty array writes nothing and
// gives true.
bool WriteAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= written;
  }
  return true;
}

}  // namespace

QString DefaultListPath() {
  QString base = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
  // An empty or relative XDG_STATE_HOME is ignored, so a value such as "state" gives
  // HOME/.local/state/linkgrab/list.json.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
    base = QDir::homePath() + QStringLiteral("/.local/state");
  }
  return base + QStringLiteral("/linkgrab/list.json");
}

QByteArray SerializeList(const std::vector<LinkRow>& rows) {
  QJsonArray array;
  for (const LinkRow& row : rows) {
    QJsonObject object{
        {QStringLiteral("page"), TextValue(row.pageAddress)},
        {QStringLiteral("description"), TextValue(row.description)},
        {QStringLiteral("state"), QLatin1String(StateName(row.state))},
        {QStringLiteral("plain"), TextValue(row.plainAddress)},
        {QStringLiteral("thunder"), TextValue(row.thunderAddress)},
        {QStringLiteral("flashget"), TextValue(row.flashgetAddress)},
    };
    // Percent is written only for downloading rows and reason only for failed ones. ParseList
    // reads the absent keys back as 0 and as an empty text.
    if (row.state == LinkState::kDownloading) object.insert(QStringLiteral("percent"), row.percent);
    if (row.state == LinkState::kFailed)
      object.insert(QStringLiteral("reason"), TextValue(row.reason));
    array.append(object);
  }
  const QJsonObject document{{QStringLiteral("version"), kFormatVersion},
                             {QStringLiteral("rows"), array}};
  return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

std::optional<std::vector<LinkRow>> ParseList(const QByteArray& bytes) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject top = document.object();
  if (top.value(QStringLiteral("version")).toInt(-1) != kFormatVersion) return std::nullopt;
  const QJsonValue rowsValue = top.value(QStringLiteral("rows"));
  if (!rowsValue.isArray()) return std::nullopt;
  std::vector<LinkRow> rows;
  // One malformed row rejects the whole list; no partial list is ever returned.
  for (const QJsonValue& value : rowsValue.toArray()) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    LinkRow row;
    const std::optional<Text> page = TextFrom(object.value(QStringLiteral("page")));
    const std::optional<Text> description = TextFrom(object.value(QStringLiteral("description")));
    const std::optional<Text> plain = TextFrom(object.value(QStringLiteral("plain")));
    const std::optional<Text> thunder = TextFrom(object.value(QStringLiteral("thunder")));
    const std::optional<Text> flashget = TextFrom(object.value(QStringLiteral("flashget")));
    const std::optional<Text> reason = TextFrom(object.value(QStringLiteral("reason")));
    const std::optional<LinkState> state =
        StateFrom(object.value(QStringLiteral("state")).toString());
    // Only the page address must be non-empty. The other texts may be absent or empty, but the
    // state must name a known entry.
    if (!page || page->empty() || !description || !plain || !thunder || !flashget || !reason ||
        !state) {
      return std::nullopt;
    }
    row.pageAddress = *page;
    row.description = *description;
    row.state = *state;
    // Percent is read for every state and clamped, so 250 loads as 100 and a missing key loads as
    // 0.
    row.percent = std::clamp(object.value(QStringLiteral("percent")).toInt(0), 0, 100);
    row.reason = *reason;
    row.plainAddress = *plain;
    row.thunderAddress = *thunder;
    row.flashgetAddress = *flashget;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<LinkRow> ListStorage::Load(QStringList& warnings) const {
  QFile file(path_);
  // A missing file is a normal first run: an empty list and no warning.
  if (!file.exists()) return {};
  std::optional<std::vector<LinkRow>> rows;
  // A file that exists but cannot be opened leaves rows empty, so it is treated like a damaged one
  // and renamed aside.
  if (file.open(QIODevice::ReadOnly)) rows = ParseList(file.readAll());
  file.close();
  if (!rows) {
    QString aside = path_ + QStringLiteral(".bad");
    // Takes the first free name: ".bad", then ".bad.2", ".bad.3" and so on.
    for (int n = 2; QFileInfo::exists(aside); ++n) {
      aside = path_ + QStringLiteral(".bad.%1").arg(n);
    }
    // After the move, the next Save writes a fresh file at path_ and the damaged bytes stay under
    // the aside name. If the rename fails, the damaged file stays at path_ and the next Save
    // replaces it.
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) == 0) {
      warnings << QStringLiteral(
                      "%1 cannot be read as a link list; it was renamed to %2 and the "
                      "list starts empty")
                      .arg(path_, aside);
    } else {
      warnings << QStringLiteral("%1 cannot be read as a link list, and %2; the list starts empty")
                      .arg(path_, SystemError("renaming it failed:", aside));
    }
    return {};
  }
  for (LinkRow& row : *rows) {
    // What was under way when the program ended is not under way any more.
    if (row.state == LinkState::kCaptcha) row.state = LinkState::kWaiting;
    if (row.state == LinkState::kDownloading) {
      row.state = LinkState::kAddresses;
      row.percent = 0;
    }
  }
  return std::move(*rows);
}

bool ListStorage::Save(const std::vector<LinkRow>& rows, QString* error) const {
  const QByteArray bytes = SerializeList(rows);
  const QString folder = QFileInfo(path_).absolutePath();
  auto fail = [error](const QString& what) {
    if (error != nullptr) *error = what;
    return false;
  };
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) return fail(QStringLiteral("cannot make the folder ") + folder);

  // The temporary file sits next to the target, so the rename stays within one file system.
  // mkostemp replaces the six X in place, which is why the buffer is a mutable QByteArray.
  QByteArray temporary = QFile::encodeName(path_ + QStringLiteral(".XXXXXX"));
  FileDescriptor out;
  out.fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (out.fd < 0) return fail(SystemError("cannot create", QFile::decodeName(temporary)));
  // fsync comes before the rename, so the new bytes are on disk before the name points at them.
  const bool written = WriteAll(out.fd, bytes) && ::fsync(out.fd) == 0;
  // close is checked on its own because it can report a write error.
  const int closed = ::close(out.fd);
  out.fd = -1;
  // On any failure the temporary file is unlinked and the old list at path_ stays untouched.
  if (!written || closed != 0) {
    const QString message = SystemError("cannot write", QFile::decodeName(temporary));
    ::unlink(temporary.constData());
    return fail(message);
  }
  if (::rename(temporary.constData(), QFile::encodeName(path_).constData()) != 0) {
    const QString message = SystemError("cannot rename to", path_);
    ::unlink(temporary.constData());
    return fail(message);
  }
  // The rename itself reaches the disk with the folder.
  FileDescriptor directory;
  // A failure to open or sync the folder is ignored; the save still counts as done.
  directory.fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory.fd >= 0) ::fsync(directory.fd);
  return true;
}

void KeepListStored(LinkList& list, const ListStorage& storage,
                    std::function<void(const QString&)> warn) {
  // Shared so that the four copies of the lambda made by the connections see one failure flag.
  auto failing = std::make_shared<bool>(false);
  // Storage is captured by copy, so the caller's ListStorage need not outlive the call. The list
  // is captured by reference and is also the connections' context object, so Qt drops the
  // connections when the list is destroyed.
  auto save = [&list, storage, warn = std::move(warn), failing] {
    QString error;
    // Every signal writes the whole list again, so each model change costs one full atomic save.
    if (storage.Save(list.rows(), &error)) {
      *failing = false;
    } else if (!*failing) {
      *failing = true;
      if (warn) warn(error);
    }
  };
  QObject::connect(&list, &QAbstractItemModel::dataChanged, &list, save);
  QObject::connect(&list, &QAbstractItemModel::rowsInserted, &list, save);
  QObject::connect(&list, &QAbstractItemModel::rowsRemoved, &list, save);
  QObject::connect(&list, &QAbstractItemModel::modelReset, &list, save);
}

}  // namespace lg
