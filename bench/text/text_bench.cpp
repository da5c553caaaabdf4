// Text core speed: searching, cutting and replacing on a 1 MiB GBK page against memmem, and base64
// decoding against OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "text/base64.h"
#include "text/markers.h"
#include "text/primitives.h"

namespace {

constexpr std::size_t kPageSize = 1 << 20;
// The needle holds '_' and '"', which the filler never does, so it occurs only where planted.
const std::string kNeedle = "<a id=\"thunder_addr\" href=\"";
const std::string kRightMarker = "\">";

// ASCII markup and words mixed with two-byte GBK characters, like a converted download page.
const std::string& Page() {
  static const std::string page = [] {
    std::mt19937 rng(42);
    std::string s;
    s.reserve(kPageSize + 256);
    const char* const words[] = {
        "<div class=info>",  "</div>", "<span>", "</span>", "file ", "size ", "download ", "<br/>",
        "http://host/file/", "\r\n"};
    while (s.size() < kPageSize - 200) {
      if (rng() % 3 == 0) {
        s += words[rng() % 10];
      } else {
        for (int k = 1 + static_cast<int>(rng() % 8); k > 0; --k) {
          s.push_back(static_cast<char>(0xB0 + rng() % 0x48));  // lead 0xB0..0xF7
          s.push_back(static_cast<char>(0xA1 + rng() % 0x5E));  // trail 0xA1..0xFE
        }
      }
    }
    s += kNeedle + "thunder://QUFodHRwOi8vaG9zdC9maWxlLnppcFpa" + kRightMarker + "</a>";
    while (s.size() < kPageSize) s += "<br/>";
    s.resize(kPageSize);
    return s;
  }();
  return page;
}

const lg::Text& PageText() {
  static const lg::Text text(Page());
  return text;
}

void BM_Memmem(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    const void* hit = memmem(page.data(), page.size(), kNeedle.data(), kNeedle.size());
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_Memmem);

void BM_FindText(benchmark::State& state) {
  const lg::Text needle(kNeedle);
  for (auto _ : state) benchmark::DoNotOptimize(lg::FindText(PageText(), needle));
  if (lg::FindText(PageText(), needle) < 0) state.SkipWithError("needle not found");
}
BENCHMARK(BM_FindText);

void BM_FindTextIgnoreCase(benchmark::State& state) {
  const lg::Text needle("<A ID=\"THUNDER_ADDR\" HREF=\"");
  for (auto _ : state) benchmark::DoNotOptimize(lg::FindText(PageText(), needle, 1, true));
  if (lg::FindText(PageText(), needle, 1, true) < 0) state.SkipWithError("needle not found");
}
BENCHMARK(BM_FindTextIgnoreCase);

void BM_TextBetween(benchmark::State& state) {
  const lg::Text left(kNeedle);
  const lg::Text right(kRightMarker);
  for (auto _ : state) benchmark::DoNotOptimize(lg::TextBetween(PageText(), left, right));
  if (lg::TextBetween(PageText(), left, right).empty()) state.SkipWithError("nothing between");
}
BENCHMARK(BM_TextBetween);

void BM_ReplaceSubtext(benchmark::State& state) {
  const lg::Text needle(kNeedle);
  const lg::Text replacement("<a href=\"");
  for (auto _ : state)
    benchmark::DoNotOptimize(lg::ReplaceSubtext(PageText(), needle, replacement));
}
BENCHMARK(BM_ReplaceSubtext);

const std::string& Base64Page() {
  static const std::string text = [] {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(7);
    std::string s(kPageSize / 3 * 4, 'A');  // decodes to 1 MiB (less one byte)
    for (char& c : s) c = alphabet[rng() % 64];
    return s;
  }();
  return text;
}

void BM_EvpDecodeBlock(benchmark::State& state) {
  const std::string& text = Base64Page();
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  for (auto _ : state) {
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EvpDecodeBlock);

void BM_Base64Decode(benchmark::State& state) {
  const lg::Text text(Base64Page());
  for (auto _ : state) benchmark::DoNotOptimize(lg::Base64Decode(text));
  if (lg::Base64Decode(text).size() != static_cast<int>(text.size() / 4 * 3)) {
    state.SkipWithError("wrong length");
  }
}
BENCHMARK(BM_Base64Decode);

}  // namespace

int main(int argc, char** argv) {
  return lg::bench::RunRatios(
      argc, argv,
      {
          {"FindText exact, 1 MiB GBK page, vs memmem", "BM_FindText", "BM_Memmem", 3.0},
          {"FindText ignoreCase, 1 MiB GBK page, vs memmem", "BM_FindTextIgnoreCase", "BM_Memmem",
           std::nullopt},
          {"TextBetween, 1 MiB GBK page, vs memmem", "BM_TextBetween", "BM_Memmem", std::nullopt},
          {"ReplaceSubtext, 1 MiB GBK page, vs memmem", "BM_ReplaceSubtext", "BM_Memmem",
           std::nullopt},
          {"Base64Decode 1 MiB vs EVP_DecodeBlock", "BM_Base64Decode", "BM_EvpDecodeBlock", 2.0},
      });
}
