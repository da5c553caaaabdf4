// Completeness checks for the image formats whose Qt readers accept a file cut short.
#include "image/completeness.h"

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace lg {
namespace {

std::uint32_t ReadLittle(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// BMP: the pixel array must lie within the file. Only the layouts whose size follows from the
// header are checked: uncompressed rows, and RLE data of the size the header states.
bool BmpComplete(std::string_view bytes) {
  constexpr std::size_t kFileHeader = 14;
  if (bytes.size() < kFileHeader + 4) return true;  // the reader refuses it
  const std::uint64_t pixelOffset = ReadLittle(bytes, 10, 4);
  const std::uint32_t infoSize = ReadLittle(bytes, kFileHeader, 4);
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint64_t imageSize = 0;
  if (infoSize == 12) {  // OS/2 core header
    if (bytes.size() < kFileHeader + 12) return true;
    width = ReadLittle(bytes, 18, 2);
    height = ReadLittle(bytes, 20, 2);
    bitCount = ReadLittle(bytes, 24, 2);
  } else if (infoSize >= 40) {
    if (bytes.size() < kFileHeader + 40) return true;
    width = static_cast<std::int32_t>(ReadLittle(bytes, 18, 4));
    height = static_cast<std::int32_t>(ReadLittle(bytes, 22, 4));
    bitCount = ReadLittle(bytes, 28, 2);
    compression = ReadLittle(bytes, 30, 4);
    imageSize = ReadLittle(bytes, 34, 4);
  } else {
    return true;
  }
  if (width <= 0 || height == 0) return true;
  if (height < 0) height = -height;

  constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
  std::uint64_t pixelBytes = 0;
  if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    pixelBytes = stride * static_cast<std::uint64_t>(height);
  } else if (compression == kRle8 || compression == kRle4) {
    pixelBytes = imageSize;
  } else {
    return true;
  }
  return pixelOffset + pixelBytes <= bytes.size();
}

struct GifSource {
  std::string_view bytes;
  std::size_t position = 0;
};

int ReadFromSource(GifFileType* gif, GifByteType* into, int count) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t left = source->bytes.size() - source->position;
  const std::size_t n =
      count < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), left);
  std::memcpy(into, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<int>(n);
}

struct GifFileCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// GIF: the data blocks of the first frame, the one Qt decodes, must all be there. Walks the
// blocks with giflib without decompressing them.
bool GifComplete(std::string_view bytes) {
  GifSource source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifFileCloser> gif(DGifOpen(&source, ReadFromSource, &error));
  if (!gif) return false;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return false;
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return false;
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR) return false;
      while (block != nullptr) {
        if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) return false;
      }
      return true;
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return false;
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return false;
      }
      continue;
    }
    // The trailer before any frame: there is no picture, and the reader says so itself.
    return true;
  }
}

// JPEG: the segments are walked from the start-of-image marker to the end-of-image marker, which
// must be there; whatever follows it (some cameras and phones append data of their own) does not
// matter. A segment's length skips its body, so markers inside one (a thumbnail's, say) are never
// taken for the picture's own. The entropy-coded data after a start-of-scan segment runs to the
// next marker other than a stuffed 0xFF 0x00 or a restart marker.
bool JpegComplete(std::string_view bytes) {
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  constexpr std::uint8_t kStartOfImage = 0xD8, kEndOfImage = 0xD9, kStartOfScan = 0xDA;
  std::size_t i = 2;  // after the start-of-image marker
  for (;;) {
    // To the next marker: 0xFF, any fill bytes 0xFF, then the marker's code. Stray bytes before it
    // are skipped, as the decoder does.
    while (i < n && at(i) != 0xFF) ++i;
    while (i < n && at(i) == 0xFF) ++i;
    if (i >= n) return false;  // cut short before the end-of-image marker
    const std::uint8_t code = at(i++);
    if (code == kEndOfImage) return true;
    const bool standalone =
        code == kStartOfImage || code == 0x01 || (code >= 0xD0 && code <= 0xD7) || code == 0x00;
    if (standalone) continue;
    if (n - i < 2) return false;
    const std::size_t length = (static_cast<std::size_t>(at(i)) << 8) | at(i + 1);
    if (length < 2) return true;  // a broken segment: the decoder refuses the file itself
    if (n - i < length) return false;
    i += length;
    if (code != kStartOfScan) continue;
    // The scan's data: a 0xFF there is followed by 0x00, a restart marker or fill bytes, or it
    // starts the next marker.
    for (;;) {
      while (i < n && at(i) != 0xFF) ++i;
      std::size_t j = i;
      while (j < n && at(j) == 0xFF) ++j;
      if (j >= n) return false;
      const std::uint8_t next = at(j);
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        i = j + 1;
        continue;
      }
      break;  // i is at the 0xFF of the next marker
    }
  }
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool ImageDataComplete(std::string_view bytes) {
  if (StartsWith(bytes, "BM")) return BmpComplete(bytes);
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return GifComplete(bytes);
  if (StartsWith(bytes, std::string_view("\xFF\xD8\xFF", 3))) return JpegComplete(bytes);
  return true;
}

}  // namespace lg
