// Settings: the defaults, the checks, and resolving the sources into the program's settings.
#include "app/settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include "app/window_text.h"
#include "jobs/service_host.h"
#include "platform/network_options.h"

namespace lg {
namespace {

// Key names in the INI file, matched by ResolveSettings.
const char kServiceHostKey[] = "ServiceHost";
const char kProxyKey[] = "Proxy";
const char kDownloadDirKey[] = "DownloadDir";
const char kAria2RpcKey[] = "Aria2Rpc";
const char kWatchClipboardKey[] = "WatchClipboard";
const char kAfterAddressesKey[] = "AfterAddresses";
const char kConnectionsKey[] = "Connections";
// Upper bound for IsValidConnections, and the 16 named in its warning text.
constexpr int kMaxConnections = 16;

// Exact, case-sensitive match: "True" or "1" are refused with a warning.
bool IsValidSwitch(const QString& text) {
  return text == u"true" || text == u"false";
}

bool IsValidAfterAddresses(const QString& text) {
  return text == u"none" || text == u"download" || text == u"aria2";
}

// ASCII letters, digits, '-', '.' and '_' only; checked one character at a time.
bool IsHostNameCharacter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'-' || c == u'.' || c == u'_';
}

// Hex digits plus ':', and '.' for an address that ends in dotted IPv4 form.
bool IsIpv6Character(QChar c) {
  return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || (c >= u'0' && c <= u'9') ||
         c == u':' || c == u'.';
}

// Digits only, at most five, then the range. "08080" gives 8080 and passes, "65536" fails the
// range, and "+80" fails the digit test before toInt.
bool IsValidPort(const QString& text) {
  if (text.isEmpty() || text.size() > 5) return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  const int port = text.toInt();
  return port >= 1 && port <= 65535;
}

// QSettings reads an unquoted value with commas as a list; the text as written is wanted here.
QString FileText(const QVariant& value) {
  // A value such as a,b comes back as a two-item list; joining with ',' restores "a,b".
  if (value.userType() == QMetaType::QStringList) return value.toStringList().join(u',');
  return value.toString();
}

bool IsValidDownloadDir(const QString& text) {
  // Only whether the path is absolute; the folder need not exist.
  return QDir::isAbsolutePath(text);
}

bool IsValidRpcAddress(const QString& text) {
  // Requires strict parsing, http or https, a non-empty host and no user info, so the address
  // holds no user name or password. Spaces are refused by a separate test.
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
         !url.host().isEmpty() && url.userInfo().isEmpty() && !text.contains(u' ');
}

// One string setting of the file: the value when it is there and passes check, else nullopt
// (with a warning when it is there but does not pass).
template <typename Check>
std::optional<QString> FileValue(const QSettings& file, const char* key, Check check,
                                 const char* expected, QStringList& warnings) {
  // An absent key leaves the caller's value as it was and adds no warning.
  if (!file.contains(QLatin1String(key))) return std::nullopt;
  const QString value = FileText(file.value(QLatin1String(key)));
  if (value.isEmpty()) return std::nullopt;  // written but left empty: not set
  // The refused value is shown through WithoutCredentials, since a proxy such as one with user:pw@
  // may hold a password.
  if (check(value)) return value;
  warnings << QStringLiteral("%1: %2 '%3' is not %4; ignored")
                  .arg(file.fileName(), QLatin1String(key), WithoutCredentials(value),
                       QLatin1String(expected));
  return std::nullopt;
}

const char kHostExpected[] = "HOST or HOST:PORT with a port from 1 to 65535";
const char kProxyExpected[] = "direct, http://HOST:PORT or socks5h://HOST:PORT";

}  // namespace

// Fields not set here keep the struct's initialisers: proxy empty, watchClipboard false,
// afterAddresses none, connections 4.
Settings DefaultSettings() {
  Settings settings;
  settings.serviceHost = ToQString(CompiledServiceHost());
  settings.downloadDir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  settings.aria2Rpc = QStringLiteral("http://127.0.0.1:6800/jsonrpc");
  return settings;
}

QString SettingsFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/linkgrab/linkgrab.conf");
}

QString WithoutCredentials(const QString& text) {
  const qsizetype at = text.lastIndexOf(u'@');
  if (at < 0) return text;
  const qsizetype scheme = text.indexOf(QStringLiteral("://"));
  const qsizetype start = scheme >= 0 && scheme < at ? scheme + 3 : 0;
  return text.left(start) + QStringLiteral("***") + text.mid(at);
}

bool IsValidServiceHost(const QString& text) {
  QString host = text;
  QString port;
  // Bracketed IPv6. close < 2 rejects "[]" and a missing ']' (indexOf gives -1). The inside needs
  // at least one ':', so "[1.2]" fails. After ']' comes either nothing or ":PORT".
  if (text.startsWith(u'[')) {
    const qsizetype close = text.indexOf(u']');
    if (close < 2) return false;
    for (QChar c : text.mid(1, close - 1))
      if (!IsIpv6Character(c)) return false;
    if (!text.mid(1, close - 1).contains(u':')) return false;
    const QString after = text.mid(close + 1);
    if (after.isEmpty()) return true;
    return after.startsWith(u':') && IsValidPort(after.mid(1));
  }
  // The first colon splits host from port: "example.org:8080" gives host "example.org" and port
  // "8080". An unbracketed "::1" leaves ":1" as the port, which fails.
  const qsizetype colon = text.indexOf(u':');
  if (colon >= 0) {
    host = text.left(colon);
    if (!IsValidPort(text.mid(colon + 1))) return false;
  }
  // Catches ":80", whose port passes but whose host is empty.
  if (host.isEmpty()) return false;
  for (QChar c : host)
    if (!IsHostNameCharacter(c)) return false;
  return true;
}

bool IsValidProxy(const QString& text) {
  return IsValidProxySetting(text.toStdString());
}

void WriteSettingsValue(const QString& path, const QString& key, const QString& value) {
  // setValue alone changes the in-memory copy; the file is written when file goes out of scope at
  // the end of this function.
  QSettings file(path, QSettings::IniFormat);
  file.setValue(key, value);
}

bool IsValidConnections(const QString& text) {
  // At most two digits and no leading zero: "0" and "08" fail at once, "17" passes the digit test
  // but fails the range, and "4" passes.
  if (text.isEmpty() || text.size() > 2 || text.front() == u'0') return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  const int count = text.toInt();
  return count >= 1 && count <= kMaxConnections;
}

Settings ResolveSettings(const SettingsSources& sources, QStringList& warnings) {
  // Each step below overrides the one before: defaults, then the file, then the environment
  // (service host only), then the command line.
  Settings settings = DefaultSettings();

  const QSettings file(sources.filePath, QSettings::IniFormat);
  // A file that cannot be parsed or read adds one warning and none of its keys are used; the
  // defaults stay.
  if (file.status() == QSettings::FormatError) {
    warnings
        << QStringLiteral("%1: not an INI file; its settings are ignored").arg(sources.filePath);
  } else if (file.status() == QSettings::AccessError) {
    warnings
        << QStringLiteral("%1: cannot be read; its settings are ignored").arg(sources.filePath);
  } else {
    if (auto host = FileValue(file, kServiceHostKey, IsValidServiceHost, kHostExpected, warnings))
      settings.serviceHost = *host;
    if (auto proxy = FileValue(file, kProxyKey, IsValidProxy, kProxyExpected, warnings))
      settings.proxy = *proxy;
    if (auto dir =
            FileValue(file, kDownloadDirKey, IsValidDownloadDir, "an absolute path", warnings))
      settings.downloadDir = *dir;
    if (auto rpc = FileValue(file, kAria2RpcKey, IsValidRpcAddress,
                             "an http:// or https:// address", warnings))
      settings.aria2Rpc = *rpc;
    if (auto watch = FileValue(file, kWatchClipboardKey, IsValidSwitch, "true or false", warnings))
      settings.watchClipboard = *watch == u"true";
    if (auto after = FileValue(file, kAfterAddressesKey, IsValidAfterAddresses,
                               "none, download or aria2", warnings)) {
      // The check lets through only three words, so the last branch is reached only for "none".
      settings.afterAddresses = *after == u"download" ? Settings::AfterAddresses::kDownload
                                : *after == u"aria2"  ? Settings::AfterAddresses::kAria2
                                                      : Settings::AfterAddresses::kNone;
    }
    if (auto connections = FileValue(file, kConnectionsKey, IsValidConnections,
                                     "a whole number from 1 to 16", warnings))
      settings.connections = connections->toInt();
  }

  // An empty variable counts as not set, with no warning, just as an empty file value does.
  if (sources.environmentServiceHost && !sources.environmentServiceHost->isEmpty()) {
    if (IsValidServiceHost(*sources.environmentServiceHost)) {
      settings.serviceHost = *sources.environmentServiceHost;
    } else {
      warnings << QStringLiteral("LINKGRAB_SERVICE_HOST '%1' is not %2; ignored")
                      .arg(WithoutCredentials(*sources.environmentServiceHost),
                           QLatin1String(kHostExpected));
    }
  }

  // Not checked here. These values replace the file's and the environment's alike.
  if (sources.commandLineServiceHost) settings.serviceHost = *sources.commandLineServiceHost;
  if (sources.commandLineProxy) settings.proxy = *sources.commandLineProxy;
  return settings;
}

}  // namespace lg
