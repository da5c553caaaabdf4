// ClipboardWatcher: hands every new text on the clipboard (X11: the CLIPBOARD selection) to a
// callback while it is on. Texts linkgrab itself put there are not handed on. Under Wayland, Qt
// learns of the clipboard only while one of linkgrab's windows has the focus.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace lg {

class ClipboardWatcher : public QObject {
 public:
  ClipboardWatcher(std::function<void(const QString& text)> seen, QObject* parent = nullptr);

  // Only changes after it was switched on count: what is on the clipboard already is not read.
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }

 private:
  void ClipboardChanged();

  std::function<void(const QString&)> seen_;
  bool enabled_ = false;
};

}  // namespace lg
