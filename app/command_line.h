// The command line: linkgrab [--service-host HOST[:PORT]] [--proxy URL] [page-address...],
// linkgrab --terminal [--download | --aria2] [--format tsv] page-address..., --help and --version.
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
  // With --terminal: the pages done in turn in the terminal.
  QStringList pageAddresses;
  // --terminal: the whole job in the terminal, without a window.
  bool terminal = false;
  bool download = false;  // --download: each plain address downloaded by linkgrab
  bool aria2 = false;     // --aria2: each plain address handed to aria2
  bool tsv = false;       // --format tsv
  // kHelp: the help text; kVersion: the version line; kUsageError: one line saying what is wrong.
  QString message;
};

// arguments[0] is the program's name. Values are checked here: a malformed host or proxy is a
// usage error.
CommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace lg
