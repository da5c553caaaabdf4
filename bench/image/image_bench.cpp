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

void TranscodeCaptchaToJpeg(benchmark::State& state) {
  const lg::ByteBuffer& gif = CaptchaGif();
  for (auto _ : state) {
    lg::ByteBuffer jpeg;
    if (!lg::TranscodeImage(gif, 2, std::nullopt, &jpeg)) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(TranscodeCaptchaToJpeg)->Unit(benchmark::kMicrosecond)->Repetitions(10);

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
BENCHMARK(BareQtCaptchaToJpeg)->Unit(benchmark::kMicrosecond)->Repetitions(10);

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the two run in turns, so that a busy spell of the machine does not fall on one
  // of them only. Flags given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return lg::bench::RunRatios(
      count, args.data(),
      {{"TranscodeImage 160x107 GIF captcha to JPEG vs bare Qt",
        "TranscodeCaptchaToJpeg/repeats:10", "BareQtCaptchaToJpeg/repeats:10", 1.2}});
}
