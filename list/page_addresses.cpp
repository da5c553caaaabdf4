// FindPageAddresses over QRegularExpression on the text's Unicode form, so that a GBK character's
// second byte is never read as a letter of the host.
#include "list/page_addresses.h"

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include "text/codepages.h"
#include "text/markers.h"
#include "text/primitives.h"

namespace lg {
namespace {

const Text kFileMarker("/file/");

QString ToUnicode(const Text& text) {
  return QString::fromStdU16String(GbkToUnicode(text));
}

Text FromUnicode(const QString& text) {
  return UnicodeToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<std::size_t>(text.size())));
}

QRegularExpression PagePattern(const QString& host) {
  // The scheme and the host match regardless of case, the path and the identifier as written
  // (the service's paths are case-sensitive). Without a scheme the host must not continue a
  // longer name ("xpan.example" is not "pan.example"). The identifier is what an address may
  // hold unencoded, up to a query, a fragment, a further "/" or anything else.
  const QString pattern =
      QStringLiteral(
          R"((?:(?i:\b(https?)://)|(?<![A-Za-z0-9._~%@:/\-]))(?i:%1)/file/([A-Za-z0-9._~%\-]+))")
          .arg(QRegularExpression::escape(host));
  return QRegularExpression(pattern);
}

}  // namespace

std::vector<Text> FindPageAddresses(const Text& text, const Text& serviceHost) {
  std::vector<Text> found;
  if (serviceHost.empty()) return found;
  const QString host = ToUnicode(serviceHost);
  const QRegularExpression pattern = PagePattern(host);
  QSet<QString> seen;
  QRegularExpressionMatchIterator matches = pattern.globalMatch(ToUnicode(text));
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    QString id = match.captured(2);
    // A sentence's full stop or a dash after the address is not part of it.
    while (id.endsWith(u'.') || id.endsWith(u'-')) id.chop(1);
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    const QString scheme =
        match.captured(1).toLower() == u"https" ? QStringLiteral("https") : QStringLiteral("http");
    found.push_back(
        FromUnicode(scheme + QStringLiteral("://") + host + QStringLiteral("/file/") + id));
  }
  return found;
}

Text PageFileId(const Text& pageAddress) {
  return TextAfterLast(TrimBoth(pageAddress), kFileMarker);
}

}  // namespace lg
