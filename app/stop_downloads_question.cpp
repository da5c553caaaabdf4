// The question asked before running downloads end with the program.
#include "app/stop_downloads_question.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/downloads_window.h"
#include "app/window_text.h"

namespace lg {
namespace {

// "退出"
const char kTitle[] = "\xCD\xCB\xB3\xF6";
// "还有 %1 个下载没有完成。要停止下载并退出吗？"
const char kQuestion[] =
    "\xBB\xB9\xD3\xD0 %1 \xB8\xF6\xCF\xC2\xD4\xD8\xC3\xBB\xD3\xD0\xCD\xEA\xB3\xC9\xA1\xA3\xD2\xAA"
    "\xCD\xA3\xD6\xB9\xCF\xC2\xD4\xD8\xB2\xA2\xCD\xCB\xB3\xF6\xC2\xF0\xA3\xBF";
// "已下载的部分保留在 .part 文件中，以后再下载同一地址时会接着下载。"
const char kExplanation[] =
    "\xD2\xD1\xCF\xC2\xD4\xD8\xB5\xC4\xB2\xBF\xB7\xD6\xB1\xA3\xC1\xF4\xD4\xDA .part \xCE\xC4\xBC"
    "\xFE\xD6\xD0\xA3\xAC\xD2\xD4\xBA\xF3\xD4\xD9\xCF\xC2\xD4\xD8\xCD\xAC\xD2\xBB\xB5\xD8\xD6\xB7"
    "\xCA\xB1\xBB\xE1\xBD\xD3\xD7\xC5\xCF\xC2\xD4\xD8\xA1\xA3";
// "停止下载并退出"
const char kStopButtonText[] = "\xCD\xA3\xD6\xB9\xCF\xC2\xD4\xD8\xB2\xA2\xCD\xCB\xB3\xF6";
// "继续下载"
const char kKeepButtonText[] = "\xBC\xCC\xD0\xF8\xCF\xC2\xD4\xD8";

// Turns one of the byte strings above into a QString by way of Text and ToQString.
QString Gbk(const char* text) {
  return ToQString(Text(text));
}

}  // namespace

bool MayStopRunningDownloads(QWidget* parent, const DownloadsWindow* downloads) {
  // A null downloads window counts as zero running, so the program may end with no dialog.
  const int running = downloads != nullptr ? downloads->runningCount() : 0;
  if (running == 0) return true;
  // NoButton leaves the buttons to the addButton calls below. arg puts the running count into the
  // question's %1.
  QMessageBox box(QMessageBox::Question, Gbk(kTitle), Gbk(kQuestion).arg(running),
                  QMessageBox::NoButton, parent);
  // Plain text, so nothing in the strings is read as rich-text markup.
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(Gbk(kExplanation));
  QPushButton* stop = box.addButton(Gbk(kStopButtonText), QMessageBox::DestructiveRole);
  stop->setObjectName(QStringLiteral("stopDownloadsButton"));
  QPushButton* keep = box.addButton(Gbk(kKeepButtonText), QMessageBox::RejectRole);
  keep->setObjectName(QStringLiteral("keepDownloadingButton"));
  // With keep as both default and escape button, Enter, Escape and closing the dialog all keep the
  // downloads running.
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  // Only an explicit click on stop returns true. Every other way out of exec returns false.
  return box.clickedButton() == stop;
}

}  // namespace lg
