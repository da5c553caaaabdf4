// The captcha picture drawn in a terminal with libchafa: a pixel protocol (kitty, iTerm2, sixels)
// where the terminal has one, else Unicode block symbols in colour.
#pragma once

#include <string>
#include <vector>

#include "text/types.h"

namespace lg {

struct TerminalGeometry {
  int columns = 80;   // width in character cells
  int cellWidth = 0;  // pixels of one cell; 0 when the terminal does not say
  int cellHeight = 0;
};

// The terminal on fd as TIOCGWINSZ reports it; 80 columns when it reports nothing.
TerminalGeometry GeometryOf(int fd);

// How a picture is drawn.
enum class PictureProtocol { kSymbols, kSixels, kKitty, kIterm2 };

// The protocol libchafa's terminal detection finds for the environment (TERM, COLORTERM,
// TERM_PROGRAM, KITTY_WINDOW_ID, TMUX ... as "NAME=value" entries).
PictureProtocol DetectProtocol(const std::vector<std::string>& environment);

// image (any format Qt reads) drawn for the terminal the environment describes, at most
// geometry.columns wide (60 columns for symbols, enough for four characters to stay readable),
// each row ending in "\n" with the colours reset at the end. Empty when image cannot be read.
std::string DrawPicture(const ByteBuffer& image, const std::vector<std::string>& environment,
                        const TerminalGeometry& geometry);

}  // namespace lg
