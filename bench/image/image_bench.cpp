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

void TranscodeCaptchaToJpeg(benchmark::State& state) {
  const lg::ByteBuffer& gif = CaptchaGif();
  for (auto _ : state) {
    lg::ByteBuffer jpeg;
    if (!lg::TranscodeImage(gif, 2, std::nullopt, &jpeg)) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(TranscodeCaptchaToJpeg)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BareQtCaptchaToJpeg(benchmark::State& state) {
  const lg::ByteBuffer& gif = CaptchaGif();
  for (auto _ : state) {
    const QImage image = QImage::fromData(gif.data(), gif.size());
    QByteArray jpeg;
    QBuffer device(&jpeg);
    device.open(QIODevice::WriteOnly);
    if (!QImageWriter(&device, "jpeg").write(image)) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BareQtCaptchaToJpeg)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return lg::bench::RunRatios(
      argc, argv,
      {{"TranscodeImage 160x107 GIF captcha to JPEG vs bare Qt", "TranscodeCaptchaToJpeg/repeats:5",
        "BareQtCaptchaToJpeg/repeats:5", 1.2}});
}
