// ParseCommandLine over QCommandLineParser. It runs before the application object exists (so that
// --help, --version and usage errors need no display), hence its own help and version options.
#include "app/command_line.h"

#include <QCommandLineParser>
#include <initializer_list>
#include <utility>

#include "app/settings.h"

namespace lg {
namespace {

const char kProgramName[] = "linkgrab";

// A value as it goes into the one line of a usage error.
QString OneLine(QString value) {
  // Line breaks become the two-character escapes, so a value such as "a", newline, "b" turns into
  // a\nb and cannot split the message over lines.
  return value.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
}

CommandLine UsageError(const QString& what) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  // For example, what = "--format 'x' is not tsv" gives "linkgrab: --format 'x' is not tsv (see
  // linkgrab --help)".
  line.message = QStringLiteral("%1: %2 (see %1 --help)").arg(QLatin1String(kProgramName), what);
  return line;
}

}  // namespace

// The checks run in a fixed order and the first failure wins: the parse, then help, then version,
// then host, proxy and format values, then the terminal combinations. Help and version return
// before any value is checked, so "--help --proxy bad" still prints the help.
CommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Shows the download addresses behind a file's download page on the file-hosting service."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version and exit."));
  const QCommandLineOption serviceHost(
      QStringLiteral("service-host"),
      QStringLiteral("The file-hosting service's host, with its port when not 80 (overrides "
                     "LINKGRAB_SERVICE_HOST and ServiceHost in the settings file)."),
      QStringLiteral("HOST[:PORT]"));
  const QCommandLineOption proxy(
      QStringLiteral("proxy"),
      QStringLiteral("The proxy for every transfer: direct, http://HOST:PORT or "
                     "socks5h://HOST:PORT (overrides Proxy in the settings file; when neither is "
                     "set, http_proxy, https_proxy, all_proxy and no_proxy apply)."),
      QStringLiteral("URL"));
  const QCommandLineOption terminal(
      QStringLiteral("terminal"),
      QStringLiteral("No window: for each page address in turn, print the file's description, "
                     "draw the captcha in the terminal, read the answer and print the three "
                     "addresses. Without a terminal on stdin the captcha is written to a PNG "
                     "file and the answer read as a line from stdin."));
  const QCommandLineOption download(
      QStringLiteral("download"),
      QStringLiteral("With --terminal: download each plain address into the download folder "
                     "(DownloadDir), resuming a .part left by an earlier run."));
  const QCommandLineOption aria2(
      QStringLiteral("aria2"),
      QStringLiteral("With --terminal: hand each plain address to aria2 (Aria2Rpc); the token "
                     "comes from the keyring, else from LINKGRAB_ARIA2_SECRET."));
  const QCommandLineOption format(
      QStringLiteral("format"),
      QStringLiteral("With --terminal: tsv prints one line per page on stdout (page address, "
                     "description, plain, Thunder and FlashGet address, tab-separated) and "
                     "everything else on stderr."),
      QStringLiteral("tsv"));
  parser.addOptions({help, version, serviceHost, proxy, terminal, download, aria2, format});
  parser.addPositionalArgument(
      QStringLiteral("page-address"),
      QStringLiteral("A download page address to put into the page box; several join the link "
                     "list, which works through them one captcha at a time (with --terminal: "
                     "one or more, done in turn in the terminal)."),
      QStringLiteral("[page-address...]"));

  // parse() rather than process(), so an unknown option or a missing value comes back as errorText
  // for a usage error instead of ending the program.
  if (!parser.parse(arguments)) return UsageError(OneLine(parser.errorText()));

  CommandLine line;
  if (parser.isSet(help)) {
    line.action = CommandLine::Action::kHelp;
    // Without an application object the parser cannot know the program's name.
    line.message =
        parser.helpText().replace(QStringLiteral("<executable_name>"), QLatin1String(kProgramName));
    return line;
  }
  if (parser.isSet(version)) {
    line.action = CommandLine::Action::kVersion;
    line.message =
        QStringLiteral("%1 %2").arg(QLatin1String(kProgramName), QLatin1String(LINKGRAB_VERSION));
    return line;
  }
  if (parser.isSet(serviceHost)) {
    const QString value = parser.value(serviceHost);
    // The rejected value is only echoed after going through WithoutCredentials and OneLine.
    if (!IsValidServiceHost(value))
      return UsageError(QStringLiteral("--service-host '%1' is not HOST or HOST:PORT with a port "
                                       "from 1 to 65535")
                            .arg(OneLine(WithoutCredentials(value))));
    line.serviceHost = value;
  }
  if (parser.isSet(proxy)) {
    const QString value = parser.value(proxy);
    // An empty value such as --proxy "" is refused here before IsValidProxy sees it.
    if (value.isEmpty() || !IsValidProxy(value))
      return UsageError(
          QStringLiteral("--proxy '%1' is not direct, http://HOST:PORT or socks5h://HOST:PORT")
              .arg(OneLine(WithoutCredentials(value))));
    line.proxy = value;
  }
  // The positional arguments are taken as they stand; they are not checked as addresses here.
  line.pageAddresses = parser.positionalArguments();
  line.terminal = parser.isSet(terminal);
  line.download = parser.isSet(download);
  line.aria2 = parser.isSet(aria2);
  if (parser.isSet(format)) {
    const QString value = parser.value(format);
    // Only the exact lowercase "tsv" passes; "TSV" is a usage error.
    if (value != u"tsv")
      return UsageError(QStringLiteral("--format '%1' is not tsv").arg(OneLine(value)));
    line.tsv = true;
  }
  // In terminal mode --download and --aria2 exclude each other and at least one page is required;
  // "--terminal --download --aria2 x" fails on the first check even though it has an address.
  if (line.terminal) {
    if (line.download && line.aria2)
      return UsageError(QStringLiteral("--download and --aria2 cannot go together"));
    if (line.pageAddresses.isEmpty())
      return UsageError(QStringLiteral("--terminal needs a page address"));
    // Returned here, so the terminal-only options below are accepted only with --terminal.
    return line;
  }
  // Without --terminal, the first of these that is set, in the order download, aria2, format, is
  // reported; "--aria2 --format tsv" names --aria2.
  for (const auto& [given, name] :
       {std::pair{line.download, "--download"}, std::pair{line.aria2, "--aria2"},
        std::pair{line.tsv, "--format"}}) {
    if (given)
      return UsageError(QStringLiteral("%1 goes with --terminal").arg(QLatin1String(name)));
  }
  // A window run may have no page address at all.
  return line;
}

}  // namespace lg
