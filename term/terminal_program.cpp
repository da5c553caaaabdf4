// The terminal run: pages in turn, each page's addresses printed, then the step that follows.
#include "term/terminal_program.h"

#include <QCoreApplication>
#include <optional>
#include <string>

#include "platform/process_services.h"
#include "term/after_addresses.h"
#include "term/console.h"
#include "term/page_grab.h"
#include "term/stop_signals.h"
#include "term/terminal_text.h"

namespace lg {
namespace {

// "普通: ", "迅雷: ", "快车: ": the labels of the three addresses
const char kPlainLabel[] = "\xc6\xd5\xcd\xa8: ";
const char kThunderLabel[] = "\xd1\xb8\xc0\xd7: ";
const char kFlashgetLabel[] = "\xbf\xec\xb3\xb5: ";

// In tsv mode one record holds the page and all four texts, each passed through OneLine so a tab
// or line break inside a text cannot split the record; otherwise only the three addresses are
// printed, one labelled line each.
void PrintAddresses(Console& console, const std::string& page, const PageAddresses& addresses,
                    bool tsv) {
  if (tsv) {
    console.WriteUtf8(console.out(), OneLine(page) + "\t" + OneLine(ToUtf8(addresses.description)) +
                                         "\t" + OneLine(ToUtf8(addresses.plain)) + "\t" +
                                         OneLine(ToUtf8(addresses.thunder)) + "\t" +
                                         OneLine(ToUtf8(addresses.flashget)) + "\n");
    return;
  }
  // The array holds references into addresses, which outlives this call; each label is GBK and
  // goes through ToUtf8 before printing.
  const struct {
    const char* label;
    const Text& address;
  } lines[] = {{kPlainLabel, addresses.plain},
               {kThunderLabel, addresses.thunder},
               {kFlashgetLabel, addresses.flashget}};
  for (const auto& line : lines) {
    console.WriteUtf8(console.out(),
                      ToUtf8(Text(line.label)) + OneLine(ToUtf8(line.address)) + "\n");
  }
}

// Every failure, of the page or of the step after it, takes one line on stderr, prefixed with the
// program's name and the page.
void ReportFailure(Console& console, const std::string& page, const Text& why) {
  console.WriteUtf8(console.err(),
                    "linkgrab: " + OneLine(page) + ": " + OneLine(ToUtf8(why)) + "\n");
}

}  // namespace

// Stop signals are handled from before the Qt application exists.
int RunTerminal(int argc, char** argv, const TerminalOptions& options) {
  InstallStopSignals();
  QCoreApplication app(argc, argv);
  SeedRandom();
  Console console(options.tsv);
  // It lives across the loop and each aria2 step gets it by reference, so whatever one call leaves
  // in it is there for the next page.
  std::optional<std::string> aria2Token;
  int failures = 0;
  bool first = true;
  for (const std::string& page : options.pages) {
    // A blank line on the notes separates pages, except before the first and in tsv mode.
    if (!first && !options.tsv) console.WriteUtf8(console.notes(), "\n");
    first = false;
    const PageResult result = GrabPage(page, options.serviceHost, console);
    // A failed page counts once and skips its after step; the loop goes on with the next page.
    if (!result.ok) {
      ReportFailure(console, page, result.failure);
      ++failures;
      continue;
    }
    PrintAddresses(console, page, result.addresses, options.tsv);
    Text failure;
    if (options.after == TerminalOptions::After::kDownload) {
      failure = DownloadInTerminal(result.addresses.plain, options.downloadFolder,
                                   options.connections, console);
    } else if (options.after == TerminalOptions::After::kAria2) {
      failure = SendToAria2InTerminal(result.addresses.plain, options.aria2Rpc,
                                      options.downloadFolder, aria2Token, console);
    }
    // An empty failure means the step succeeded, or there was none: with kNothing failure stays
    // empty.
    if (!failure.empty()) {
      ReportFailure(console, page, failure);
      ++failures;
    }
  }
  // Any number of failures gives 1: three of five pages failing still returns 1.
  return failures == 0 ? 0 : 1;
}

}  // namespace lg
