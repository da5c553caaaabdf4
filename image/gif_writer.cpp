// GIF encoding through giflib's sequential writer, into a string.
#include "image/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace lg {
namespace {

constexpr int kMaxGifSide = 0xFFFF;
constexpr int kOpaqueFrom = 128;  // alpha values below this count as transparent

struct GifFileCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};
using GifFilePtr = std::unique_ptr<GifFileType, GifFileCloser>;

struct ColorMapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColorMapPtr = std::unique_ptr<ColorMapObject, ColorMapFreer>;

// Where giflib's output goes. giflib ignores the result of some of its writes, so a failed
// append is remembered here and checked at the end.
struct Sink {
  std::string bytes;
  bool failed = false;
};

int WriteToSink(GifFileType* gif, const GifByteType* data, int count) {
  auto* sink = static_cast<Sink*>(gif->UserData);
  try {
    sink->bytes.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
  } catch (...) {
    // No exception may cross giflib's C frames.
    sink->failed = true;
    return 0;
  }
  return count;
}

// The smallest power of two, at least 2, that holds count colours (giflib refuses other sizes).
int ColorMapSize(int count) {
  int size = 2;
  while (size < count) size *= 2;
  return size;
}

}  // namespace

ByteBuffer EncodeGif(const QImage& image) {
  if (image.isNull() || image.width() > kMaxGifSide || image.height() > kMaxGifSide) return {};
  QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
  if (indexed.isNull()) return {};
  const int width = indexed.width();
  const int height = indexed.height();
  const QList<QRgb> colors = indexed.colorTable();

  // A frame has one transparent index: the first see-through colour; pixels of any other
  // see-through colour are moved onto it.
  int transparent = NO_TRANSPARENT_COLOR;
  std::vector<std::uint8_t> remap(256);
  for (int i = 0; i < 256; ++i) {
    remap[i] = static_cast<std::uint8_t>(i);
    if (i < colors.size() && qAlpha(colors[i]) < kOpaqueFrom) {
      if (transparent == NO_TRANSPARENT_COLOR) transparent = i;
      remap[i] = static_cast<std::uint8_t>(transparent);
    }
  }
  int highestIndex = 0;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* line = indexed.scanLine(y);
    for (int x = 0; x < width; ++x) {
      line[x] = remap[line[x]];
      highestIndex = std::max<int>(highestIndex, line[x]);
    }
  }

  const int mapSize =
      ColorMapSize(std::max<int>(static_cast<int>(colors.size()), highestIndex + 1));
  ColorMapPtr map(GifMakeMapObject(mapSize, nullptr));
  if (!map) return {};
  for (int i = 0; i < mapSize; ++i) {
    const QRgb color = i < colors.size() ? colors[i] : 0;
    map->Colors[i] =
        GifColorType{static_cast<GifByteType>(qRed(color)), static_cast<GifByteType>(qGreen(color)),
                     static_cast<GifByteType>(qBlue(color))};
  }

  Sink sink;
  int error = 0;
  GifFilePtr gif(EGifOpen(&sink, WriteToSink, &error));
  if (!gif) return {};
  EGifSetGifVersion(gif.get(), true);
  if (EGifPutScreenDesc(gif.get(), width, height, map->BitsPerPixel, 0, map.get()) == GIF_ERROR) {
    return {};
  }
  if (transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = 0;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
    if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, length, extension) == GIF_ERROR) {
      return {};
    }
  }
  if (EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR) return {};
  for (int y = 0; y < height; ++y) {
    if (EGifPutLine(gif.get(), indexed.scanLine(y), width) == GIF_ERROR) return {};
  }
  // Closing writes the trailer and frees the handle whatever happens.
  if (EGifCloseFile(gif.release(), &error) == GIF_ERROR || sink.failed) return {};
  return ByteBuffer(std::move(sink.bytes));
}

}  // namespace lg
