// Text core speed, on CPU time: searching, cutting and replacing on a 1 MiB GBK page against
// memmem, and base64 decoding against OpenSSL.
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

bool Memmem() {
  const std::string& page = Page();
  const void* hit = memmem(page.data(), page.size(), kNeedle.data(), kNeedle.size());
  benchmark::DoNotOptimize(hit);
  return hit != nullptr;
}

bool FindExact() {
  static const lg::Text needle(kNeedle);
  return lg::FindText(PageText(), needle) > 0;
}

bool FindIgnoreCase() {
  static const lg::Text needle("<A ID=\"THUNDER_ADDR\" HREF=\"");
  return lg::FindText(PageText(), needle, 1, true) > 0;
}

bool Between() {
  static const lg::Text left(kNeedle);
  static const lg::Text right(kRightMarker);
  return !lg::TextBetween(PageText(), left, right).empty();
}

bool Replace() {
  static const lg::Text needle(kNeedle);
  static const lg::Text replacement("<a href=\"");
  lg::Text replaced = lg::ReplaceSubtext(PageText(), needle, replacement);
  benchmark::DoNotOptimize(replaced);
  return !replaced.empty();
}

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

bool EvpDecode() {
  const std::string& text = Base64Page();
  static std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  benchmark::DoNotOptimize(out.data());
  return n > 0;
}

bool Base64() {
  static const lg::Text text(Base64Page());
  lg::ByteBuffer decoded = lg::Base64Decode(text);
  benchmark::DoNotOptimize(decoded);
  return decoded.size() == static_cast<int>(text.size() / 4 * 3);
}

}  // namespace

int main() {
  using lg::bench::Measure;
  // All CPU time of this process: the work is single-threaded and CPU-bound.
  const Measure measures[] = {
      {"FindText exact, 1 MiB GBK page, vs memmem", FindExact, Memmem, 3.0},
      {"FindText ignoreCase, 1 MiB GBK page, vs memmem", FindIgnoreCase, Memmem, std::nullopt},
      {"TextBetween, 1 MiB GBK page, vs memmem", Between, Memmem, std::nullopt},
      {"ReplaceSubtext, 1 MiB GBK page, vs memmem", Replace, Memmem, std::nullopt},
      {"Base64Decode 1 MiB vs EVP_DecodeBlock", Base64, EvpDecode, 2.0},
  };
  int status = 0;
  for (const Measure& measure : measures) {
    if (!lg::bench::MeasureRatio(measure)) status = 1;
  }
  return status;
}
