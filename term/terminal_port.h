// The jobs' window in a terminal: the five boxes as texts, and the caption and picture the jobs
// set, kept until the terminal front end takes them to print or draw.
#pragma once

#include <mutex>
#include <optional>

#include "jobs/window_port.h"
#include "text/types.h"

namespace lg {

class TerminalPort : public WindowPort {
 public:
  // What the jobs set since the last TakeShown(); nullopt where they set nothing.
  struct Shown {
    std::optional<Text> caption;
    std::optional<ByteBuffer> picture;
  };

  Text ReadBox(Box box) override;
  void WriteBox(Box box, const Text& text) override;
  void SetCaption(const Text& text) override;
  void SetPicture(const ByteBuffer& image) override;

  Shown TakeShown();

 private:
  static constexpr int kBoxCount = 5;
  std::mutex mutex_;
  Text boxes_[kBoxCount];
  Shown shown_;
};

}  // namespace lg
