// ClipboardWatcher over QClipboard::dataChanged.
#include "app/clipboard_watcher.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lg {

ClipboardWatcher::ClipboardWatcher(std::function<void(const QString&)> seen, QObject* parent)
    : QObject(parent), seen_(std::move(seen)) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    // With no clipboard at construction, nothing is connected and the watcher never reports.
    connect(clipboard, &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });
  }
}

void ClipboardWatcher::ClipboardChanged() {
  if (!enabled_ || !seen_) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Changes this program made itself (it then owns the clipboard) are skipped, and an empty text,
  // such as non-text data, is not reported.
  if (clipboard == nullptr || clipboard->ownsClipboard()) return;
  const QString text = clipboard->text(QClipboard::Clipboard);
  if (!text.isEmpty()) seen_(text);
}

}  // namespace lg
