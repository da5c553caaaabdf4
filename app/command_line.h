// The command line: linkgrab [--service-host HOST[:PORT]] [--proxy URL] [page-address...],
// --help and --version.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace lg {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::optional<QString> serviceHost;
  std::optional<QString> proxy;
  // Download page addresses: one is put into the page box at start; several join the link list.
  QStringList pageAddresses;
  // kHelp: the help text; kVersion: the version line; kUsageError: one line saying what is wrong.
  QString message;
};

// arguments[0] is the program's name. Values are checked here: a malformed host or proxy is a
// usage error.
CommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace lg
