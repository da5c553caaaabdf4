// Drawing a picture for the terminal through libchafa's canvas and its terminal database.
#include "term/captcha_drawing.h"

#include <chafa.h>
#include <sys/ioctl.h>

#include <QImage>
#include <algorithm>
#include <memory>

namespace lg {
namespace {

// Symbols: the captcha's four characters need about 15 columns each to stay readable.
constexpr int kSymbolColumns = 60;
// Pixel protocols: three times the picture's own size, which is small for today's screens.
constexpr int kPixelScale = 3;
// A cell's size where the terminal does not report it (a common 10 x 20 pixel font).
constexpr int kDefaultCellWidth = 10;
constexpr int kDefaultCellHeight = 20;
// Symbols stand in cells about twice as high as wide.
constexpr float kSymbolFontRatio = 0.5f;
constexpr int kMaxRows = 200;
// libchafa's effort in matching symbols (0 to 1, its default 0.5): a third of the time at 0.2,
// and four large characters stay as readable (bench/term: start to the first prompt).
constexpr float kWorkFactor = 0.2f;

struct ChafaDeleter {
  void operator()(ChafaTermInfo* p) const { chafa_term_info_unref(p); }
  void operator()(ChafaCanvasConfig* p) const { chafa_canvas_config_unref(p); }
  void operator()(ChafaCanvas* p) const { chafa_canvas_unref(p); }
  void operator()(ChafaSymbolMap* p) const { chafa_symbol_map_unref(p); }
};
template <typename T>
using ChafaPtr = std::unique_ptr<T, ChafaDeleter>;

ChafaPtr<ChafaTermInfo> DetectTerminal(const std::vector<std::string>& environment) {
  std::vector<gchar*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<gchar*>(entry.c_str()));
  envp.push_back(nullptr);
  return ChafaPtr<ChafaTermInfo>(chafa_term_db_detect(chafa_term_db_get_default(), envp.data()));
}

PictureProtocol ProtocolOf(const ChafaTermInfo* info) {
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
    return PictureProtocol::kKitty;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
    return PictureProtocol::kIterm2;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) return PictureProtocol::kSixels;
  return PictureProtocol::kSymbols;
}

ChafaPixelMode PixelModeOf(PictureProtocol protocol) {
  switch (protocol) {
    case PictureProtocol::kSixels:
      return CHAFA_PIXEL_MODE_SIXELS;
    case PictureProtocol::kKitty:
      return CHAFA_PIXEL_MODE_KITTY;
    case PictureProtocol::kIterm2:
      return CHAFA_PIXEL_MODE_ITERM2;
    case PictureProtocol::kSymbols:
      break;
  }
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

ChafaCanvasMode CanvasModeOf(const ChafaTermInfo* info) {
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
    return CHAFA_CANVAS_MODE_TRUECOLOR;
  // The first 16 of 256 colours are the user's theme: the other 240 are what they say.
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
    return CHAFA_CANVAS_MODE_INDEXED_240;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
    return CHAFA_CANVAS_MODE_INDEXED_16;
  return CHAFA_CANVAS_MODE_FGBG;
}

}  // namespace

TerminalGeometry GeometryOf(int fd) {
  TerminalGeometry geometry;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return geometry;
  geometry.columns = size.ws_col;
  if (size.ws_xpixel > 0 && size.ws_ypixel > 0 && size.ws_row > 0) {
    geometry.cellWidth = size.ws_xpixel / size.ws_col;
    geometry.cellHeight = size.ws_ypixel / size.ws_row;
  }
  return geometry;
}

PictureProtocol DetectProtocol(const std::vector<std::string>& environment) {
  const ChafaPtr<ChafaTermInfo> info = DetectTerminal(environment);
  return info ? ProtocolOf(info.get()) : PictureProtocol::kSymbols;
}

std::string DrawPicture(const ByteBuffer& image, const std::vector<std::string>& environment,
                        const TerminalGeometry& geometry) {
  QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(image.view().data()),
                                    static_cast<int>(image.view().size()));
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return {};
  picture = picture.convertToFormat(QImage::Format_RGBA8888);

  const ChafaPtr<ChafaTermInfo> info = DetectTerminal(environment);
  if (!info) return {};
  const PictureProtocol protocol = ProtocolOf(info.get());
  const int columns = std::max(1, geometry.columns);

  // A picture this small gains nothing from libchafa's worker threads.
  chafa_set_n_threads(1);
  ChafaPtr<ChafaCanvasConfig> config(chafa_canvas_config_new());
  chafa_canvas_config_set_work_factor(config.get(), kWorkFactor);
  chafa_canvas_config_set_canvas_mode(config.get(), CanvasModeOf(info.get()));
  chafa_canvas_config_set_pixel_mode(config.get(), PixelModeOf(protocol));
  int width = 0;
  int height = kMaxRows;
  if (protocol == PictureProtocol::kSymbols) {
    ChafaPtr<ChafaSymbolMap> symbols(chafa_symbol_map_new());
    // Blocks and spaces only, never a symbol that a terminal might draw two cells wide.
    chafa_symbol_map_add_by_tags(
        symbols.get(),
        static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(
        symbols.get(),
        static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_AMBIGUOUS));
    chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
    width = std::min(columns, kSymbolColumns);
    chafa_calc_canvas_geometry(picture.width(), picture.height(), &width, &height, kSymbolFontRatio,
                               TRUE, FALSE);
  } else {
    const int cellWidth = geometry.cellWidth > 0 ? geometry.cellWidth : kDefaultCellWidth;
    const int cellHeight = geometry.cellHeight > 0 ? geometry.cellHeight : kDefaultCellHeight;
    chafa_canvas_config_set_cell_geometry(config.get(), cellWidth, cellHeight);
    width = std::min(columns, (picture.width() * kPixelScale + cellWidth - 1) / cellWidth);
    chafa_calc_canvas_geometry(picture.width(), picture.height(), &width, &height,
                               static_cast<float>(cellWidth) / static_cast<float>(cellHeight), TRUE,
                               FALSE);
  }
  if (width <= 0 || height <= 0) return {};
  chafa_canvas_config_set_geometry(config.get(), width, height);

  ChafaPtr<ChafaCanvas> canvas(chafa_canvas_new(config.get()));
  if (!canvas) return {};
  chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, picture.constBits(),
                               picture.width(), picture.height(),
                               static_cast<gint>(picture.bytesPerLine()));
  GString* printed = chafa_canvas_print(canvas.get(), info.get());
  if (printed == nullptr) return {};
  std::string drawn(printed->str, printed->len);
  g_string_free(printed, TRUE);
  if (drawn.empty()) return {};
  // Colours back to the terminal's own before whatever is printed next.
  drawn += "\x1b[0m\n";
  return drawn;
}

}  // namespace lg
