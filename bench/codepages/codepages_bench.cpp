// Utf8BytesToGbk of a 1 MiB Chinese-heavy UTF-8 page against one ICU pass over the same bytes.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <string>

#include "bench/ratio.h"
#include "text/codepages.h"

namespace {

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

bool Utf8BytesToGbkPage() {
  lg::Text text = lg::Utf8BytesToGbk(ChinesePage());
  benchmark::DoNotOptimize(text);
  return !text.empty();
}

bool IcuOnePass() {
  const lg::ByteBuffer& page = ChinesePage();
  static std::string out(page.size() + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucnv_convert("windows-936-2000", "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                   page.bytes().data(), page.size(), &status);
  benchmark::DoNotOptimize(out.data());
  return U_SUCCESS(status) && length > 0;
}

}  // namespace

int main() {
  // CPU time: one thread converting in memory.
  return lg::bench::MeasureRatio(
             {"Utf8BytesToGbk 1 MiB page vs one-pass ICU", Utf8BytesToGbkPage, IcuOnePass, 1.3})
             ? 0
             : 1;
}
