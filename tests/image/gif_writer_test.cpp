// EncodeGif: colour maps of a power-of-two size, exact colours for pictures of up to 256
// colours, one transparent index, and the sizes a GIF cannot hold.
#include "image/gif_writer.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "image_test_support.h"

namespace lg {
namespace {

// Cursor over a ByteBuffer for giflib's input callback; after a full read, position equals the
// number of bytes giflib consumed.
struct Reader {
  const ByteBuffer* bytes;
  int position = 0;
};

// Copies at most count bytes from the current position and returns how many were copied, so it
// gives fewer near the end and 0 once everything has been read.
int ReadFromBuffer(GifFileType* gif, GifByteType* into, int count) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const int n = std::min(count, reader->bytes->size() - reader->position);
  std::memcpy(into, reader->bytes->data() + reader->position, static_cast<std::size_t>(n));
  reader->position += n;
  return n;
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// The whole file read back by giflib, or null when giflib finds fault with it.
GifPtr Slurp(const ByteBuffer& bytes, Reader& reader) {
  // The buffer must be set before DGifOpen, because opening already reads the header through
  // ReadFromBuffer.
  reader.bytes = &bytes;
  int error = 0;
  GifPtr gif(DGifOpen(&reader, ReadFromBuffer, &error));
  // DGifSlurp reads every record up to the trailer, so the caller can check reader.position
  // against the buffer size.
  if (!gif || DGifSlurp(gif.get()) == GIF_ERROR) return nullptr;
  return gif;
}

// A width x 1 picture whose pixels all differ.
QImage DistinctColours(int count) {
  QImage image(count, 3, QImage::Format_RGB32);
  for (int x = 0; x < count; ++x) {
    // The blue channel alone, x & 0xFF, differs for each x from 0 to 255, so up to 256 columns all
    // get distinct colours.
    const QRgb colour = qRgb((x * 37) & 0xFF, (x * 11 + 90) & 0xFF, x & 0xFF);
    for (int y = 0; y < 3; ++y) image.setPixel(x, y, colour);
  }
  return image;
}

TEST(EncodeGif, ColourMapIsAPowerOfTwoAndEveryColourSurvives) {
  // The counts sit on and just past powers of two; 1 checks that the map still has at least two
  // entries.
  for (int colours : {1, 2, 3, 4, 5, 17, 128, 129, 255, 256}) {
    SCOPED_TRACE(colours);
    const QImage source = DistinctColours(colours);
    const ByteBuffer gif = EncodeGif(source);
    ASSERT_FALSE(gif.empty());
    EXPECT_EQ(gif.view().substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.bytes().back(), ';');

    Reader reader;
    GifPtr read = Slurp(gif, reader);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(reader.position, gif.size());  // nothing after the trailer
    ASSERT_NE(read->SColorMap, nullptr);
    const int mapSize = read->SColorMap->ColorCount;
    // n & (n - 1) is zero only for powers of two here. For example, 5 colours need a map of 8 (8
    // >= 5 and 8 < 10), and 129 colours need 256.
    EXPECT_EQ(mapSize & (mapSize - 1), 0) << mapSize;
    EXPECT_GE(mapSize, std::max(colours, 2));
    EXPECT_LT(mapSize, std::max(colours, 2) * 2);
    EXPECT_EQ(read->ImageCount, 1);

    const QImage decoded = test::DecodeWithQt(gif);
    // Qt may decode a GIF into another pixel format, so it is converted before the comparison.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), source);
  }
}

TEST(EncodeGif, SeeThroughPixelsShareOneTransparentIndex) {
  QImage source(8, 4, QImage::Format_ARGB32);
  source.fill(qRgba(200, 30, 30, 255));
  for (int x = 0; x < 8; x += 2) source.setPixel(x, 1, qRgba(0, 0, 0, 0));
  source.setPixel(3, 2, qRgba(10, 20, 30, 40));  // mostly see-through counts as clear

  const ByteBuffer gif = EncodeGif(source);
  Reader reader;
  GifPtr read = Slurp(gif, reader);
  ASSERT_NE(read, nullptr);
  GraphicsControlBlock control{};
  // Index 0 reads the graphics control extension saved with the first image.
  ASSERT_EQ(DGifSavedExtensionToGCB(read.get(), 0, &control), GIF_OK);
  ASSERT_NE(control.TransparentColor, NO_TRANSPARENT_COLOR);

  const QImage decoded = test::DecodeWithQt(gif);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool clear = (y == 1 && x % 2 == 0) || (y == 2 && x == 3);
      EXPECT_EQ(qAlpha(decoded.pixel(x, y)), clear ? 0 : 255) << x << "," << y;
      // RasterBits is stored row by row with width 8, so (3,2) is at index 19.
      const int index = read->SavedImages[0].RasterBits[y * 8 + x];
      EXPECT_EQ(index == control.TransparentColor, clear) << x << "," << y;
    }
  }
}

TEST(EncodeGif, PaletteWithSeveralClearEntriesFoldsThemIntoOne) {
  QImage source(4, 1, QImage::Format_Indexed8);
  // Two clear entries with different RGB values must both decode as alpha 0.
  source.setColorTable({qRgba(0, 0, 0, 0), qRgb(0, 0, 255), qRgba(255, 0, 0, 0), qRgb(0, 255, 0)});
  for (int x = 0; x < 4; ++x) source.setPixel(x, 0, static_cast<uint>(x));
  const QImage decoded = test::DecodeWithQt(EncodeGif(source));
  ASSERT_FALSE(decoded.isNull());
  EXPECT_EQ(qAlpha(decoded.pixel(0, 0)), 0);
  EXPECT_EQ(decoded.pixel(1, 0), qRgb(0, 0, 255));
  EXPECT_EQ(qAlpha(decoded.pixel(2, 0)), 0);
  EXPECT_EQ(decoded.pixel(3, 0), qRgb(0, 255, 0));
}

TEST(EncodeGif, PicturesAGifCannotHoldGiveTheEmptyBuffer) {
  EXPECT_TRUE(EncodeGif(QImage()).empty());
  // GIF stores each dimension in 16 bits, so 65536 is refused and 65535 is accepted.
  EXPECT_TRUE(EncodeGif(QImage(65536, 1, QImage::Format_RGB32)).empty());
  EXPECT_TRUE(EncodeGif(QImage(1, 65536, QImage::Format_RGB32)).empty());
  QImage widest(65535, 1, QImage::Format_RGB32);
  widest.fill(Qt::white);
  EXPECT_FALSE(EncodeGif(widest).empty());
}

}  // namespace
}  // namespace lg
