// Fuzzes TranscodeImage with arbitrary bytes for each format number. Checks: a format outside 1
// to 5, or bytes that give no picture, leave the output untouched and give false; only bytes that
// start as a BMP, GIF, JPEG, PNG, TIFF or ICO file ever succeed; a success gives exactly an image
// of the asked format (its signature first), which decodes again to a picture of the decoded
// input's size and which TranscodeImage itself accepts again.
//
// Input: one control byte (the format number, modulo 8), then the image bytes.
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "image/transcode.h"

namespace lg::fuzz {
namespace {

bool HasSignature(int format, std::string_view bytes) {
  switch (format) {
    case 1:
      return bytes.substr(0, 2) == "BM";
    case 2:
      return bytes.substr(0, 3) == "\xFF\xD8\xFF";
    case 3:
      return bytes.substr(0, 6) == "GIF89a" || bytes.substr(0, 6) == "GIF87a";
    case 4:
      return bytes.substr(0, 4) == std::string_view("II*\0", 4) ||
             bytes.substr(0, 4) == std::string_view("MM\0*", 4);
    case 5:
      return bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n";
    default:
      return false;
  }
}

// Whether bytes start as a file of one of the formats the program decodes.
bool StartsAsDecodableFormat(std::string_view bytes) {
  for (int format = 1; format <= 5; ++format) {
    if (HasSignature(format, bytes)) return true;
  }
  return bytes.substr(0, 4) == std::string_view("\0\0\1\0", 4);  // ICO
}

QImage Decode(std::string_view bytes) {
  return QImage::fromData(QByteArray::fromRawData(bytes.data(), static_cast<int>(bytes.size())));
}

}  // namespace
}  // namespace lg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lg;
  using namespace lg::fuzz;
  InputReader input(data, size);
  const int format = input.Byte() % 8;
  const ByteBuffer image(input.Rest());

  const ByteBuffer untouched("untouched");
  ByteBuffer output = untouched;
  const bool ok = TranscodeImage(image, format, std::nullopt, &output);
  if (!ok) {
    FUZZ_CHECK(output == untouched, "a failed TranscodeImage wrote its output");
    return 0;
  }
  FUZZ_CHECK(format >= 1 && format <= 5, "TranscodeImage succeeded with format %d", format);
  FUZZ_CHECK(StartsAsDecodableFormat(image.view()), "TranscodeImage decoded %s",
             Show(image.view().substr(0, 16)).c_str());
  FUZZ_CHECK(HasSignature(format, output.view()), "format %d gave %s", format,
             Show(output.view().substr(0, 16)).c_str());

  const QImage again = Decode(output.view());
  FUZZ_CHECK(!again.isNull(), "the format %d output does not decode", format);
  const QImage original = Decode(image.view());
  if (!original.isNull()) {
    FUZZ_CHECK(again.size() == original.size(), "format %d: %dx%d became %dx%d", format,
               original.width(), original.height(), again.width(), again.height());
  }

  ByteBuffer second;
  FUZZ_CHECK(TranscodeImage(output, format, std::nullopt, &second) && !second.empty(),
             "TranscodeImage refuses its own format %d output", format);
  return 0;
}
