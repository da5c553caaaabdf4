// Decoding a BMP, GIF, JPEG, PNG, TIFF or ICO picture and encoding it again in the format a CLSID
// selects, and fetching a picture to do so.
#include "image/transcode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "http/request_runner.h"
#include "image/completeness.h"
#include "image/gif_writer.h"
#include "platform/clsid.h"
#include "text/buffers.h"
#include "text/codepages.h"
#include "text/primitives.h"

namespace lg {
namespace {

constexpr int kClsidBytes = 16;
constexpr int kDefaultFormat = 3;  // GIF
constexpr int kDefaultTimeoutSeconds = 10;

using Encoder = ByteBuffer (*)(const QImage&);

ByteBuffer EncodeWithQt(const QImage& image, const char* qtFormat) {
  QByteArray bytes;
  QBuffer device(&bytes);
  if (!device.open(QIODevice::WriteOnly)) return {};
  QImageWriter writer(&device, qtFormat);
  if (!writer.write(image)) return {};
  return ByteBuffer(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

ByteBuffer EncodeBmp(const QImage& image) {
  return EncodeWithQt(image, "bmp");
}
ByteBuffer EncodeJpeg(const QImage& image) {
  return EncodeWithQt(image, "jpeg");
}
// Qt's TIFF writer copies memory it never set into the file: the colour map entries beyond the
// picture's colours, and the bits after the last pixel of each row of a 1-bit picture. Such
// pictures are written with 8 bits per pixel and a full map of 256 colours instead.
ByteBuffer EncodeTiff(const QImage& image) {
  if (image.format() != QImage::Format_Indexed8 && image.depth() != 1) {
    return EncodeWithQt(image, "tiff");
  }
  QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
  QList<QRgb> colors = indexed.colorTable();
  colors.resize(256, qRgb(0, 0, 0));
  indexed.setColorTable(colors);
  return EncodeWithQt(indexed, "tiff");
}
ByteBuffer EncodePng(const QImage& image) {
  return EncodeWithQt(image, "png");
}

// The image formats by number, each with the CLSID text that names its encoder.
struct ImageFormat {
  int number;
  const char* clsidText;
  Encoder encode;
};
constexpr ImageFormat kImageFormats[] = {
    {1, "{557CF400-1A04-11D3-9A73-0000F81EF32E}", EncodeBmp},
    {2, "{557CF401-1A04-11D3-9A73-0000F81EF32E}", EncodeJpeg},
    {3, "{557CF402-1A04-11D3-9A73-0000F81EF32E}", EncodeGif},
    {4, "{557CF405-1A04-11D3-9A73-0000F81EF32E}", EncodeTiff},
    {5, "{557CF406-1A04-11D3-9A73-0000F81EF32E}", EncodePng},
};

const char* ClsidTextOf(int format) {
  for (const ImageFormat& entry : kImageFormats) {
    if (entry.number == format) return entry.clsidText;
  }
  return nullptr;
}

// The encoder whose CLSID is clsid, or nullptr.
Encoder EncoderFor(const ByteBuffer& clsid) {
  for (const ImageFormat& entry : kImageFormats) {
    ByteBuffer known = BlankBytes(kClsidBytes);
    if (CLSIDFromString(GbkToUtf16(Text(entry.clsidText)), known) && known == clsid) {
      return entry.encode;
    }
  }
  return nullptr;
}

// Whether a picture of size and format stays within Qt's image allocation limit (128 MB unless
// the user set QT_IMAGEIO_MAXALLOC), as Qt's readers measure it: at 32 bits per pixel at least,
// the depth a picture is converted to for drawing and encoding. Measured at its own depth, a small
// 1-bit or RLE file could claim a picture of a gigapixel and pass.
bool WithinAllocationLimit(const QSize& size, QImage::Format format) {
  const int limitMegabytes = QImageReader::allocationLimit();
  if (limitMegabytes == 0) return true;
  const qint64 bitsPerPixel = std::max<qint64>(32, QImage::toPixelFormat(format).bitsPerPixel());
  const qint64 bytesPerLine = (size.width() * bitsPerPixel + 31) / 32 * 4;
  return bytesPerLine * size.height() <= qint64(limitMegabytes) * 1024 * 1024;
}

// The Qt format name of the picture formats the program decodes, told from the file's first
// bytes, or nullptr for anything else. Every other plugin a machine happens to have (SVG, WebP,
// TGA, ...) stays out of reach of a picture from the network.
const char* DecodableFormat(std::string_view bytes) {
  struct Signature {
    std::string_view start;
    const char* qtFormat;
  };
  static constexpr Signature kSignatures[] = {
      {std::string_view("BM", 2), "bmp"},
      {std::string_view("GIF87a", 6), "gif"},
      {std::string_view("GIF89a", 6), "gif"},
      {std::string_view("\xFF\xD8\xFF", 3), "jpeg"},
      {std::string_view("\x89PNG\r\n\x1A\n", 8), "png"},
      {std::string_view("II*\0", 4), "tiff"},
      {std::string_view("MM\0*", 4), "tiff"},
      {std::string_view("\0\0\1\0", 4), "ico"},
  };
  for (const Signature& signature : kSignatures) {
    if (bytes.substr(0, signature.start.size()) == signature.start) return signature.qtFormat;
  }
  return nullptr;
}

// Loads the readers of the program's picture formats once, before any picture is decoded. Qt
// finds and loads a format's plugin on first use and keeps what it found in shared tables; doing
// it once for all formats, under a once-flag, lets job threads decode at once from the first use
// on, with every thread seeing the loaded tables through the flag.
void LoadDecoders() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* qtFormat : {"bmp", "gif", "jpeg", "png", "tiff", "ico"}) {
      QByteArray nothing;
      QBuffer device(&nothing);
      device.open(QIODevice::ReadOnly);
      QImageReader reader(&device, qtFormat);
      reader.setAutoDetectImageFormat(false);
      reader.canRead();
    }
  });
}

// Decodes bytes of one of the program's picture formats into a picture whose memory starts out
// zeroed where the reader tells size and format beforehand. Qt's readers leave the padding at the
// end of each row, and the BMP reader the pixels that an RLE picture skips, as they found them in
// fresh memory, and Qt's writers copy those bytes into their files.
QImage DecodeImage(const ByteBuffer& bytes) {
  const char* qtFormat = DecodableFormat(bytes.view());
  if (qtFormat == nullptr) return {};
  LoadDecoders();
  QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), BytesLength(bytes));
  QBuffer device(&data);
  if (!device.open(QIODevice::ReadOnly)) return {};
  // Only the reader of that format: without auto-detection Qt neither asks the other plugins
  // whether they read the format nor lets them guess from the content.
  QImageReader reader(&device, qtFormat);
  reader.setAutoDetectImageFormat(false);
  QImage image;
  const QSize size = reader.size();
  const QImage::Format format = reader.imageFormat();
  // A picture made here escapes the reader's own check of the allocation limit, so it is made
  // only within the limit; above it the reader refuses the picture itself.
  if (!size.isEmpty() && format != QImage::Format_Invalid && WithinAllocationLimit(size, format)) {
    image = QImage(size, format);
    // QImage::fill leaves the row padding of pictures under 8 bits per pixel alone.
    if (!image.isNull())
      std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
  }
  if (!reader.read(&image)) return {};
  return image;
}

}  // namespace

bool TranscodeImage(const ByteBuffer& imageBytes, int format, const std::optional<Text>& savePath,
                    ByteBuffer* output) {
  // Qt's image I/O needs no start-up: the format plugins it needs are found and loaded on first
  // use, whether or not a QCoreApplication exists.
  ByteBuffer clsid = BlankBytes(kClsidBytes);
  if (const char* clsidText = ClsidTextOf(format)) {
    CLSIDFromString(GbkToUtf16(Text(clsidText)), clsid);
  }
  const Encoder encode = EncoderFor(clsid);
  if (encode == nullptr) return false;

  // A file cut short holds no whole picture, though the BMP, GIF and JPEG readers would fill
  // the missing part in and report success.
  if (!ImageDataComplete(imageBytes.view())) return false;
  // Qt refuses any picture above its allocation limit (128 MB), so a small file that claims a
  // huge picture is turned down before memory is taken for it.
  const QImage bitmap = DecodeImage(imageBytes);
  if (bitmap.isNull()) return false;

  // The buffer holds exactly the encoder's bytes, nothing after them.
  ByteBuffer buffer = encode(bitmap);
  if (buffer.empty()) return false;
  if (savePath && !TrimBoth(*savePath).empty()) {
    // A file that cannot be written does not change the result.
    WriteFileBytes(*savePath, buffer);
  }
  if (output != nullptr) *output = std::move(buffer);
  return true;
}

ByteBuffer DownloadImage(Text& url, const std::optional<Text>& proxy, Text* responseHeaders,
                         std::optional<int> format, std::optional<int> timeoutSeconds) {
  const int imageFormat = format.value_or(kDefaultFormat);
  HttpRequestOptions options;
  options.proxy = proxy.value_or(Text());
  options.timeoutSeconds = timeoutSeconds.value_or(kDefaultTimeoutSeconds);
  options.responseHeaders = responseHeaders;
  const ByteBuffer body = HttpRequest(url, options);

  // A time-out message, an error page or an empty body decodes to nothing: the empty buffer.
  ByteBuffer output;
  TranscodeImage(body, imageFormat, std::nullopt, &output);
  return output;
}

}  // namespace lg
