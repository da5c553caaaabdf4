// The clipboard through Qt.
#include "app/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/window_text.h"

namespace lg {

bool SetClipboardText(const Text& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Without a clipboard, nothing is placed and the caller gets false instead of a null
  // dereference.
  if (clipboard == nullptr) return false;
  clipboard->setText(ToQString(text), QClipboard::Clipboard);
  return true;
}

}  // namespace lg
