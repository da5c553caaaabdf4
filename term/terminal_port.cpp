// The terminal's window port: plain fields under one mutex, written at once.
#include "term/terminal_port.h"

#include <utility>

namespace lg {

// A copy is taken under the mutex, so a job thread never reads a half-written text; the enum's
// value indexes boxes_ and must stay below kBoxCount (5).
Text TerminalPort::ReadBox(Box box) {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_[static_cast<int>(box)];
}

void TerminalPort::WriteBox(Box box, const Text& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_[static_cast<int>(box)] = text;
}

void TerminalPort::SetCaption(const Text& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.caption = text;
}

void TerminalPort::SetPicture(const ByteBuffer& image) {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.picture = image;
}

// Both fields are taken and reset together, so each caption or picture set by a job is handed out
// once.
TerminalPort::Shown TerminalPort::TakeShown() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(shown_, Shown{});
}

}  // namespace lg
