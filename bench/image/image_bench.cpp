// TranscodeImage of the 160 x 107 captcha GIF to JPEG against a bare QImage::fromData and
// QImageWriter of the same picture.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "image/transcode.h"

namespace {

const lg::ByteBuffer& CaptchaGif() {
  static const lg::ByteBuffer gif = [] {
    std::ifstream in(std::string(LINKGRAB_TEST_DATA) + "/images/captcha.gif", std::ios::binary);
    return lg::ByteBuffer(std::string(std::istreambuf_iterator<char>(in), {}));
  }();
  return gif;
}

bool TranscodeCaptchaToJpeg() {
  lg::ByteBuffer jpeg;
  const bool ok = lg::TranscodeImage(CaptchaGif(), 2, std::nullopt, &jpeg);
  benchmark::DoNotOptimize(jpeg);
  return ok && !jpeg.empty();
}

bool BareQtCaptchaToJpeg() {
  const lg::ByteBuffer& gif = CaptchaGif();
  const QImage image = QImage::fromData(gif.data(), gif.size());
  QByteArray jpeg;
  QBuffer device(&jpeg);
  device.open(QIODevice::WriteOnly);
  const bool ok = QImageWriter(&device, "jpeg").write(image);
  benchmark::DoNotOptimize(jpeg);
  return ok;
}

}  // namespace

int main() {
  // CPU time: one thread decoding and encoding in memory.
  return lg::bench::MeasureRatio({"TranscodeImage 160x107 GIF captcha to JPEG vs bare Qt",
                                  TranscodeCaptchaToJpeg, BareQtCaptchaToJpeg, 1.2})
             ? 0
             : 1;
}
