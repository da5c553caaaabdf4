// ParseCommandLine: what each command line asks for, and the one-line usage errors.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace lg {
namespace {

using Action = CommandLine::Action;

QStringList Arguments(std::initializer_list<const char*> rest) {
  // The program name goes first, as argv[0] would, and each further argument is read as UTF-8.
  QStringList arguments{QStringLiteral("linkgrab")};
  for (const char* argument : rest) arguments << QString::fromUtf8(argument);
  return arguments;
}

std::string Shown(const std::optional<QString>& value) {
  // The quotes make an empty value show as '' and keep it apart from a missing one, shown as
  // (none).
  return value ? "'" + value->toStdString() + "'" : "(none)";
}

TEST(CommandLineTest, Runs) {
  struct Case {
    std::initializer_list<const char*> arguments;
    const char* host;
    const char* proxy;
    const char* page;
  };
  // nullptr means the value is not given. When --service-host is repeated the last value wins,
  // "--" makes "-odd-page" a page, and pages mixed in among options keep their order.
  const Case cases[] = {
      {{}, nullptr, nullptr, nullptr},
      {{"--service-host", "pan.example.com"}, "pan.example.com", nullptr, nullptr},
      {{"--service-host=127.0.0.1:9000"}, "127.0.0.1:9000", nullptr, nullptr},
      {{"--service-host", "a:1", "--service-host", "b:2"}, "b:2", nullptr, nullptr},
      {{"--proxy", "direct"}, nullptr, "direct", nullptr},
      {{"--proxy=socks5h://127.0.0.1:1080"}, nullptr, "socks5h://127.0.0.1:1080", nullptr},
      {{"http://pan.example.com/file/abc"}, nullptr, nullptr, "http://pan.example.com/file/abc"},
      {{"--proxy", "http://[::1]:3128", "pan.example.com/file/x y", "--service-host", "[::1]"},
       "[::1]",
       "http://[::1]:3128",
       "pan.example.com/file/x y"},
      {{"--", "-odd-page"}, nullptr, nullptr, "-odd-page"},
      {{"http://h/file/a", "--proxy", "direct", "http://h/file/b", "http://h/file/c"},
       nullptr,
       "direct",
       "http://h/file/a | http://h/file/b | http://h/file/c"},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(Arguments(c.arguments));
    const std::string shown = Arguments(c.arguments).join(u' ').toStdString();
    EXPECT_EQ(line.action, Action::kRun) << shown << ": " << line.message.toStdString();
    // Turns a nullptr expectation into an empty optional so both sides go through Shown alike.
    auto expected = [](const char* v) { return v ? std::optional<QString>(v) : std::nullopt; };
    EXPECT_EQ(Shown(line.serviceHost), Shown(expected(c.host))) << shown;
    EXPECT_EQ(Shown(line.proxy), Shown(expected(c.proxy))) << shown;
    const QString pages = line.pageAddresses.join(QStringLiteral(" | "));
    // An empty page list compares as (none); more than one page compares joined with " | ".
    EXPECT_EQ(Shown(pages.isEmpty() ? std::nullopt : std::optional<QString>(pages)),
              Shown(expected(c.page)))
        << shown;
  }
}

TEST(CommandLineTest, Terminal) {
  struct Case {
    std::initializer_list<const char*> arguments;
    std::vector<const char*> pages;
    bool download;
    bool aria2;
    bool tsv;
  };
  // --terminal may come anywhere, even after the first page, and still collects every page around
  // it.
  const Case cases[] = {
      {{"--terminal", "h/file/a"}, {"h/file/a"}, false, false, false},
      {{"h/file/a", "--terminal", "h/file/b", "h/file/c"},
       {"h/file/a", "h/file/b", "h/file/c"},
       false,
       false,
       false},
      {{"--terminal", "--download", "h/file/a"}, {"h/file/a"}, true, false, false},
      {{"--aria2", "--terminal", "--format", "tsv", "h/file/a"}, {"h/file/a"}, false, true, true},
      {{"--terminal", "--format=tsv", "--", "-odd"}, {"-odd"}, false, false, true},
  };
  for (const Case& c : cases) {
    const std::string shown = Arguments(c.arguments).join(u' ').toStdString();
    const CommandLine line = ParseCommandLine(Arguments(c.arguments));
    ASSERT_EQ(line.action, Action::kRun) << shown << ": " << line.message.toStdString();
    EXPECT_TRUE(line.terminal) << shown;
    QStringList pages;
    for (const char* page : c.pages) pages << QString::fromUtf8(page);
    EXPECT_EQ(line.pageAddresses, pages) << shown;
    EXPECT_EQ(line.download, c.download) << shown;
    EXPECT_EQ(line.aria2, c.aria2) << shown;
    EXPECT_EQ(line.tsv, c.tsv) << shown;
  }
  // Without --terminal a page address alone still runs in window mode.
  const CommandLine window = ParseCommandLine(Arguments({"h/file/a"}));
  EXPECT_FALSE(window.terminal);
}

TEST(CommandLineTest, HelpAndVersion) {
  for (const char* option : {"--help", "-h"}) {
    // The invalid "bad host" after the option shows that help is chosen despite a bad value later
    // on the line.
    const CommandLine line = ParseCommandLine(Arguments({option, "--service-host", "bad host"}));
    EXPECT_EQ(line.action, Action::kHelp) << option;
    EXPECT_TRUE(
        line.message.startsWith(QStringLiteral("Usage: linkgrab [options] [page-address...]")))
        << line.message.toStdString();
    for (const char* mentioned :
         {"--service-host", "--proxy", "--version", "LINKGRAB_SERVICE_HOST", "--terminal",
          "--download", "--aria2", "--format", "LINKGRAB_ARIA2_SECRET"})
      EXPECT_TRUE(line.message.contains(QLatin1String(mentioned))) << mentioned;
  }
  for (const char* option : {"--version", "-v"}) {
    const CommandLine line = ParseCommandLine(Arguments({option}));
    EXPECT_EQ(line.action, Action::kVersion) << option;
    // LINKGRAB_VERSION_FOR_TEST is joined to the literal, so it must expand to a string literal.
    EXPECT_EQ(line.message, QStringLiteral("linkgrab " LINKGRAB_VERSION_FOR_TEST));
  }
}

TEST(CommandLineTest, UsageErrorsSayWhatIsWrongOnOneLine) {
  struct Case {
    std::initializer_list<const char*> arguments;
    const char* mentions;
  };
  // Each message quotes the bad value with its option: a newline is shown as \n to keep one line,
  // user:pw@ becomes ***@, and ports 0 and 65536 are rejected while 9000 in Runs is accepted.
  const Case cases[] = {
      {{"--service-host", "http://pan.example.com"}, "--service-host 'http://pan.example.com'"},
      {{"--service-host", "pan.example.com/x"}, "'pan.example.com/x'"},
      {{"--service-host", "pan example"}, "'pan example'"},
      {{"--service-host", "host:0"}, "'host:0'"},
      {{"--service-host", "host:65536"}, "'host:65536'"},
      {{"--service-host", "two\nlines"}, "'two\\nlines'"},
      {{"--service-host="}, "--service-host ''"},
      {{"--service-host"}, "--service-host"},
      {{"--proxy", "proxy:3128"}, "--proxy 'proxy:3128'"},
      {{"--proxy", ""}, "--proxy ''"},
      {{"--proxy", "http://user:pw@proxy:3128"}, "--proxy 'http://***@proxy:3128'"},
      {{"--service-host", "user:pw@pan.example.com"}, "'***@pan.example.com'"},
      {{"--proxy"}, "--proxy"},
      {{"--bogus"}, "bogus"},
      {{"-x"}, "x"},
      {{"--terminal"}, "--terminal needs a page address"},
      {{"--terminal", "--download", "--aria2", "p"}, "--download and --aria2"},
      {{"--terminal", "--format", "csv", "p"}, "--format 'csv' is not tsv"},
      {{"--terminal", "--format"}, "format"},
      {{"--download", "p"}, "--download goes with --terminal"},
      {{"--aria2", "p"}, "--aria2 goes with --terminal"},
      {{"--format", "tsv", "p"}, "--format goes with --terminal"},
  };
  for (const Case& c : cases) {
    const std::string shown = Arguments(c.arguments).join(u' ').toStdString();
    const CommandLine line = ParseCommandLine(Arguments(c.arguments));
    EXPECT_EQ(line.action, Action::kUsageError) << shown;
    EXPECT_TRUE(line.message.startsWith(QStringLiteral("linkgrab: ")))
        << line.message.toStdString();
    EXPECT_TRUE(line.message.contains(QString::fromUtf8(c.mentions)))
        << shown << " -> " << line.message.toStdString();
    // A usage error is one line, even when the value it quotes held a line break.
    EXPECT_FALSE(line.message.contains(u'\n')) << line.message.toStdString();
  }
}

}  // namespace
}  // namespace lg
