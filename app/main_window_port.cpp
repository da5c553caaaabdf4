// The jobs' side of the window: queued writes and a guarded copy of the boxes' texts.
#include "app/main_window_port.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <utility>

#include "app/window_text.h"

namespace lg {
namespace {

// The boxes the port mirrors. Each Box's integer value indexes boxTexts_, so every entry here must
// convert to a value below kBoxCount.
constexpr Box kBoxes[] = {Box::kPageAddress, Box::kAnswer, Box::kPlainAddress, Box::kThunderAddress,
                          Box::kFlashgetAddress};

// Runs write(window) on the window thread, if the window still exists then.
template <typename Write>
void PostToWindow(const QPointer<MainWindow>& window, Write write) {
  // With no application object there is no event loop to queue to, so the write is dropped.
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app,
      [window, write = std::move(write)] {
        // The QPointer is checked when the queued call runs, not when it was posted, so a window
        // destroyed in between receives nothing.
        if (!window.isNull()) write(window.data());
      },
      Qt::QueuedConnection);
}

}  // namespace

MainWindowPort::MainWindowPort(MainWindow* window) : window_(window) {
  for (Box box : kBoxes) {
    QLineEdit* edit = window->BoxWidget(box);
    // Seeded before connecting, so a ReadBox before the first edit returns the box's starting
    // text.
    boxTexts_[static_cast<int>(box)] = ToText(edit->text());
    connections_.push_back(
        QObject::connect(edit, &QLineEdit::textChanged, edit, [this, box](const QString& text) {
          // Converted outside the lock. The swap leaves the old text in converted, to be freed
          // after the lock is released.
          Text converted = ToText(text);
          std::lock_guard<std::mutex> lock(mutex_);
          std::swap(boxTexts_[static_cast<int>(box)], converted);
        }));
  }
}

MainWindowPort::~MainWindowPort() {
  // The edit is the lambda's context, not the port, so without this the lambda could still run
  // with a dangling this.
  for (const QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
}

Text MainWindowPort::ReadBox(Box box) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the caller is unaffected by later swaps on the window
  // thread.
  return boxTexts_[static_cast<int>(box)];
}

void MainWindowPort::WriteBox(Box box, const Text& text) {
  PostToWindow(window_, [box, text](MainWindow* window) { window->SetBoxText(box, text); });
}

void MainWindowPort::SetCaption(const Text& text) {
  PostToWindow(window_, [text](MainWindow* window) { window->SetCaption(text); });
}

void MainWindowPort::SetPicture(const ByteBuffer& image) {
  PostToWindow(window_, [image](MainWindow* window) { window->SetPicture(image); });
}

}  // namespace lg
