// The user's settings: the settings file, the environment and the command line resolved into one
// plain struct at start-up, and the checks a value must pass before it is used.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace lg {

struct Settings {
  // Host or host:port of the file-hosting service (setting ServiceHost).
  QString serviceHost;
  // The proxy for every transfer without one of its own (setting Proxy): empty when not set (the
  // standard proxy variables of the environment then apply), "direct", "http://host:port" or
  // "socks5h://host:port".
  QString proxy;
  // Where downloads are saved (setting DownloadDir).
  QString downloadDir;
  // aria2's JSON-RPC address (setting Aria2Rpc).
  QString aria2Rpc;
  // Whether page addresses that appear on the clipboard join the link list (setting
  // WatchClipboard: true or false).
  bool watchClipboard = false;
  // What follows a link-list page's addresses by itself (setting AfterAddresses: none, download
  // or aria2).
  enum class AfterAddresses { kNone, kDownload, kAria2 };
  AfterAddresses afterAddresses = AfterAddresses::kNone;
  // How many connections a download may fetch its file over at once (setting Connections).
  int connections = 4;
};

// The settings when neither the file, the environment nor the command line says otherwise.
Settings DefaultSettings();

// $XDG_CONFIG_HOME/linkgrab/linkgrab.conf (~/.config/linkgrab/linkgrab.conf by default).
QString SettingsFilePath();

// HOST or HOST:PORT: a name or IPv4 address of letters, digits, '-', '.' and '_', or an IPv6
// address in brackets; a port, when given, from 1 to 65535. No scheme, path, user or spaces.
bool IsValidServiceHost(const QString& text);
// "direct", "http://HOST:PORT" or "socks5h://HOST:PORT" as the HTTP layer reads them; empty counts
// as valid (not set).
bool IsValidProxy(const QString& text);

// A whole number of connections from 1 to 16, in plain decimal digits without a leading zero.
bool IsValidConnections(const QString& text);

// text for a message, with a user name and password in it (before an "@", after any "://")
// shown as "***": a refused value may still hold a secret.
QString WithoutCredentials(const QString& text);

// Writes one value into the settings file at path, keeping the file's other keys.
void WriteSettingsValue(const QString& path, const QString& key, const QString& value);

// Where each value comes from. The command line's values have been checked already.
struct SettingsSources {
  std::optional<QString> commandLineServiceHost;
  std::optional<QString> commandLineProxy;
  std::optional<QString> environmentServiceHost;  // LINKGRAB_SERVICE_HOST, when set
  QString filePath;                               // need not exist
};

// Strongest first: the command line, LINKGRAB_SERVICE_HOST (the service host only), the settings
// file, the defaults. A malformed value in the environment or the file adds a line to warnings
// and the next source is used. The file is only read, so keys it holds for others stay as they are.
Settings ResolveSettings(const SettingsSources& sources, QStringList& warnings);

}  // namespace lg
