// Where a terminal run reads and writes: the addresses on stdout, the notes (description,
// picture, prompts, messages) on stdout or, for a script's format, on stderr; the answers from
// stdin. Whether there is a terminal to draw on and to type into decides how a captcha is shown.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "term/captcha_drawing.h"
#include "text/types.h"

namespace lg {

class Console {
 public:
  // notesOnStderr: everything but the addresses goes to stderr.
  explicit Console(bool notesOnStderr);

  std::FILE* out() const { return out_; }
  std::FILE* notes() const { return notes_; }
  std::FILE* err() const { return stderr; }

  // A terminal on stdin and one to draw on: the captcha is drawn and typed in. Otherwise it is
  // written to a file and the answer read as a line from stdin.
  bool interactive() const { return interactive_; }
  // The stream pictures and prompts go to when interactive (the notes' when it is a terminal).
  std::FILE* screen() const { return screen_; }
  TerminalGeometry ScreenGeometry() const;
  bool ErrIsTerminal() const;
  int ErrColumns() const;
  const std::vector<std::string>& environment() const { return environment_; }

  // Writes a GBK text to to as UTF-8, then flushes.
  void Write(std::FILE* to, const Text& text) const;
  void WriteUtf8(std::FILE* to, const std::string& utf8) const;

  // One line from stdin without its line break (UTF-8 as typed); nullopt at the end of input.
  std::optional<std::string> ReadLine();

 private:
  std::FILE* out_;
  std::FILE* notes_;
  std::FILE* screen_ = nullptr;
  bool interactive_ = false;
  std::vector<std::string> environment_;
};

}  // namespace lg
