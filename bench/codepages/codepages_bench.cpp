// Utf8BytesToGbk of a 1 MiB Chinese-heavy UTF-8 page against one ICU pass over the same bytes.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <string>

#include "bench/ratio.h"
#include "text/codepages.h"

namespace {

// The best of several runs of each, so that a busy moment of the machine weighs less.
constexpr int kRepetitions = 5;

// A page of markup and GB2312 hanzi, about four characters of text to one of markup, built from a
// fixed seed so that every run measures the same bytes.
const lg::ByteBuffer& ChinesePage() {
  static const lg::ByteBuffer page = [] {
    std::string gbk;
    std::uint32_t state = 12345;
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return state >> 8;
    };
    const std::string markup = "<p class=\"desc\"><a href=\"/file/12345\">";
    while (gbk.size() < 700 * 1024) {
      gbk += markup;
      for (int i = 0; i < 60; ++i) {
        gbk.push_back(static_cast<char>(0xB0 + next() % 0x28));  // rows B0-D7
        gbk.push_back(static_cast<char>(0xA1 + next() % 0x5E));
        if (i % 15 == 14) gbk += "\xA3\xAC";  // ，
      }
      gbk += "</a></p>\n";
    }
    std::u16string wide = lg::GbkToUnicode(lg::Text(gbk));
    std::string utf8(wide.size() * 3, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert(
        "UTF-8", "UTF-16LE", utf8.data(), static_cast<int32_t>(utf8.size()),
        reinterpret_cast<const char*>(wide.data()), static_cast<int32_t>(wide.size() * 2), &status);
    utf8.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    utf8.resize(1024 * 1024, ' ');  // exactly 1 MiB; the cut may split one character
    return lg::ByteBuffer(std::move(utf8));
  }();
  return page;
}

void Utf8BytesToGbkPage(benchmark::State& state) {
  const lg::ByteBuffer& page = ChinesePage();
  for (auto _ : state) {
    lg::Text text = lg::Utf8BytesToGbk(page);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(Utf8BytesToGbkPage)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

void IcuOnePass(benchmark::State& state) {
  const lg::ByteBuffer& page = ChinesePage();
  std::string out(page.size() + 16, '\0');
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_convert("windows-936-2000", "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                     page.bytes().data(), page.size(), &status);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(IcuOnePass)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  return lg::bench::RunRatios(argc, argv,
                              {{"Utf8BytesToGbk 1 MiB page vs one-pass ICU",
                                "Utf8BytesToGbkPage/repeats:5", "IcuOnePass/repeats:5", 1.5}});
}
