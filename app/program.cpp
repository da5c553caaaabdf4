// The program's start-up, its job thread routines and its end.
#include "app/program.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/clipboard_handover.h"
#include "app/command_line.h"
#include "app/exit_signals.h"
#include "app/list_session.h"
#include "app/main_window.h"
#include "app/main_window_port.h"
#include "app/qt_translations.h"
#include "app/settings.h"
#include "app/window_text.h"
#include "jobs/address_job.h"
#include "jobs/app_state.h"
#include "jobs/captcha_job.h"
#include "platform/network_options.h"
#include "platform/threads.h"
#include "term/terminal_program.h"

namespace lg {
namespace {

// "你我eirfgiowrtg": the window's class name, which X11 shows as the class part of WM_CLASS.
const char kWindowClassName[] =
    "\xC4\xE3\xCE\xD2"
    "eirfgiowrtg";

// The window as the job threads reach it. Set once by ShowMainWindow, before any job thread can
// start, and never changed or destroyed after that.
WindowPort* jobWindow = nullptr;
// The settings the program started with, and the service host the jobs talk to, from them. Set
// once before the window exists, and never changed or destroyed after that.
const Settings* startSettings = nullptr;
const Text* jobServiceHost = nullptr;

// The link list, made once after the window, on the window thread, and read there only.
QPointer<ListSession> listSession;

// How long the clipboard manager may take to save the clipboard before the program ends anyway.
constexpr std::chrono::milliseconds kClipboardHandOverLimit{1000};

void FlushOutput() {
  std::fflush(nullptr);
}

void PrintLine(FILE* to, const QString& text) {
  std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

// Reads the command line, the environment and the settings file into the program's settings.
// Returns the exit code when the program ends here: after --help or --version (0), or on a usage
// error (2), with no window. Warnings about the file or the environment go to stderr.
std::optional<int> ReadStartUpSettings(int argc, char** argv, CommandLine& line) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  line = ParseCommandLine(arguments);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(line.message.toLocal8Bit().constData(), stdout);
      return 0;
    case CommandLine::Action::kVersion:
      PrintLine(stdout, line.message);
      return 0;
    case CommandLine::Action::kUsageError:
      PrintLine(stderr, line.message);
      return 2;
    case CommandLine::Action::kRun:
      break;
  }

  SettingsSources sources;
  sources.commandLineServiceHost = line.serviceHost;
  sources.commandLineProxy = line.proxy;
  if (const char* host = std::getenv("LINKGRAB_SERVICE_HOST"))
    sources.environmentServiceHost = QString::fromLocal8Bit(host);
  sources.filePath = SettingsFilePath();
  QStringList warnings;
  startSettings = new Settings(ResolveSettings(sources, warnings));
  for (const QString& warning : warnings) PrintLine(stderr, QStringLiteral("linkgrab: ") + warning);
  jobServiceHost = new Text(ToText(startSettings->serviceHost));
  return std::nullopt;
}

TerminalOptions TerminalOptionsFrom(const CommandLine& line) {
  TerminalOptions options;
  for (const QString& page : line.pageAddresses) options.pages.push_back(page.toStdString());
  options.serviceHost = *jobServiceHost;
  QString folder = startSettings->downloadDir;
  if (folder.isEmpty()) folder = QDir::homePath();  // no download folder on this system
  options.downloadFolder = folder.toLocal8Bit().toStdString();
  options.aria2Rpc = startSettings->aria2Rpc.toStdString();
  options.connections = startSettings->connections;
  options.after = line.download ? TerminalOptions::After::kDownload
                  : line.aria2  ? TerminalOptions::After::kAria2
                                : TerminalOptions::After::kNothing;
  options.tsv = line.tsv;
  return options;
}

// Output flushed, AppState released, and the process ended without waiting for threads that
// may still be running, as the window's end does.
[[noreturn]] void EndTerminalRun(int exitCode) {
  ReleaseAppState();
  FlushOutput();
  std::quick_exit(exitCode);
}

// Tells the link list, on the window thread and after the job's own writes, that the calling
// job thread's job has ended.
void PostJobEnded(JobKind kind) {
  const ThreadHandle handle = CurrentThreadHandle();
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app,
      [kind, handle] {
        if (listSession) listSession->driver().OnJobEnded(kind, handle);
      },
      Qt::QueuedConnection);
}

// Starts the link list in the main window with the command line's pages, when it names several.
void StartListSession(const CommandLine& line) {
  MainWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* main = dynamic_cast<MainWindow*>(widget)) window = main;
  }
  if (window == nullptr || startSettings == nullptr) return;
  ListSession::Options options;
  options.listPath = DefaultListPath();
  options.serviceHost = *jobServiceHost;
  options.after = startSettings->afterAddresses;
  options.watchClipboard = startSettings->watchClipboard;
  options.settingsPath = SettingsFilePath();
  QStringList warnings;
  listSession = new ListSession(*window, options, warnings);
  if (line.pageAddresses.size() > 1) listSession->AddCommandLine(line.pageAddresses, warnings);
  if (line.pageAddresses.size() == 1) listSession->driver().HoldForUser();
  for (const QString& warning : warnings) PrintLine(stderr, QStringLiteral("linkgrab: ") + warning);
}

}  // namespace

void CaptchaJobThread(std::uint32_t /*argument*/) {
  FetchCaptcha(*jobWindow, *jobServiceHost);
  PostJobEnded(JobKind::kCaptcha);
}

void AddressJobThread(std::uint32_t /*argument*/) {
  FetchAddresses(*jobWindow, *jobServiceHost);
  PostJobEnded(JobKind::kAddress);
}

void EndOnSignal() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = dynamic_cast<MainWindow*>(widget)) {
      // As the close button ends it, without the question about running downloads.
      window->OnMainWindowDestroying();
      return;
    }
  }
  EndProgram();
}

void EndProgram() {
  // What the user copied stays pasteable after the program is gone.
  HandClipboardToManager(kClipboardHandOverLimit);
  // quick_exit runs the routines registered with at_quick_exit and ends the process without
  // running destructors, which job threads that are still alive might otherwise race with.
  std::quick_exit(0);
}

int ShowMainWindow() {
  auto* window = new MainWindow({CaptchaJobThread, AddressJobThread}, [] { EndProgram(); });
  if (startSettings != nullptr) {  // else the window keeps the settings' defaults
    window->SetServiceHost(startSettings->serviceHost);
    window->SetDownloadFolder(startSettings->downloadDir);
    window->SetDownloadConnections(startSettings->connections);
    window->SetAria2Rpc(startSettings->aria2Rpc);
  }
  jobWindow = new MainWindowPort(window);
  window->show();
  return 0;
}

int RunProgram(int argc, char** argv) {
  CommandLine line;
  if (const std::optional<int> exitCode = ReadStartUpSettings(argc, argv, line)) return *exitCode;
  NetworkOptions network;
  network.proxy = startSettings->proxy.toStdString();
  StartHttpLayer(network);
  // The terminal needs no display: it never creates the GUI application.
  if (line.terminal) EndTerminalRun(RunTerminal(argc, argv, TerminalOptionsFrom(line)));

  QApplication::setApplicationName(ToQString(Text(kWindowClassName)));
  QApplication::setApplicationDisplayName(QStringLiteral("linkgrab"));
  QApplication::setDesktopFileName(QStringLiteral("linkgrab"));
  QApplication app(argc, argv);

  // Registered first so that it runs last, after ReleaseAppState.
  std::at_quick_exit(FlushOutput);
  std::at_quick_exit(ReleaseAppState);

  EndOnExitSignals(EndOnSignal);
  LoadQtChineseTranslations();
  ShowMainWindow();
  if (line.pageAddresses.size() == 1) {
    jobWindow->WriteBox(Box::kPageAddress, ToText(line.pageAddresses.front()));
  }
  StartListSession(line);
  app.exec();
  // The loop ends only when the window is closed, which ends the program already; should anything
  // else end it, end the same way.
  StopThread(TheAppState().workerThread);
  EndProgram();
}

}  // namespace lg
