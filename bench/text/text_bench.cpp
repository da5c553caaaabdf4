// Text core speed, on CPU time: searching, cutting and replacing with the jobs' own markers on a
// 1 MiB GBK download page against memmem, and base64 decoding against OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <QCoreApplication>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "platform/threads.h"
#include "text/base64.h"
#include "text/markers.h"
#include "text/primitives.h"

namespace {

constexpr std::size_t kPageSize = 1 << 20;

// The markers the captcha and address jobs cut their values out with, left and right, in GBK.
struct MarkerPair {
  std::string left;
  std::string right;
};
const MarkerPair kMarkers[] = {
    {"<meta name=\"description\" content=\"", "\" />"},
    {"hash_key\" value=\"", "\"/>"},
    {"<a class=\"local\" href=\"", "\" id=\"local_free"},
    {"thunderHref=\"",
     "\">\xD1\xB8\xC0\xD7\xB2\xBB\xCF\xDE\xCB\xD9\xCF\xC2\xD4\xD8"},  // 迅雷不限速下载
    {"Flashget_SetHref(this)\" fg=\"",
     "\">\xBF\xEC\xB3\xB5\xB2\xBB\xCF\xDE\xCB\xD9\xCF\xC2\xD4\xD8"},  // 快车不限速下载
};

// A few GBK characters, as the words of a page are.
void AppendWords(std::string& s, std::mt19937& rng) {
  for (int k = 1 + static_cast<int>(rng() % 8); k > 0; --k) {
    s.push_back(static_cast<char>(0xB0 + rng() % 0x48));  // lead 0xB0..0xF7
    s.push_back(static_cast<char>(0xA1 + rng() % 0x5E));  // trail 0xA1..0xFE
  }
}

// A download page as a service sends it, converted to GBK: markup full of '<', '=', '"', '_' and
// attributes, scripts and GBK words, with the values the jobs look for at its end (so that every
// search crosses the whole page). Nothing before them matches a marker in any case.
const std::string& Page() {
  static const std::string page = [] {
    std::mt19937 rng(42);
    const char* const markup[] = {
        "<div class=\"file_info\" id=\"info_box\">",
        "</div>\r\n",
        "<a href=\"http://www.example.com/file/8f3a2c\" target=\"_blank\" title=\"",
        "\">",
        "</a>",
        "<input type=\"hidden\" name=\"token_id\" value=\"a1b2\"/>",
        "<td width=\"120\" align=\"left\" style=\"color:#333;font-size:12px\">",
        "</td></tr>\r\n<tr>",
        "<img src=\"/images/icon_down.gif\" alt=\"\" border=\"0\" />",
        "<script type=\"text/javascript\">var n = \"v\"; if (a == b) { c = \"d\"; }</script>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />",
        "<li><a href=\"#\" onclick=\"return show_tab(this)\">",
        "<span class=\"size\">",
        "</span>",
        "<br />",
    };
    std::string s;
    s.reserve(kPageSize + 512);
    while (s.size() < kPageSize - 1024) {
      if (rng() % 2 == 0) {
        s += markup[rng() % std::size(markup)];
      } else {
        AppendWords(s, rng);
      }
    }
    const std::string values[] = {
        "\xB1\xA8\xB8\xE6.pdf", "9c1f0e",
        "aHR0cDovL2hvc3QvZmlsZS56aXA=", "thunder://QUFodHRwOi8vaG9zdC9maWxlLnppcFpa",
        "flashget://W0ZMQVNIR0VUXWh0dHA6Ly9ob3N0L2ZpbGUuemlwW0ZMQVNIR0VUXQ==&s"};
    for (std::size_t i = 0; i < std::size(kMarkers); ++i) {
      s += kMarkers[i].left + values[i] + kMarkers[i].right + "</a>\r\n";
    }
    while (s.size() < kPageSize) s += "<br />";
    s.resize(kPageSize);
    return s;
  }();
  return page;
}

const lg::Text& PageText() {
  static const lg::Text text(Page());
  return text;
}

// The baseline: memmem for each left marker.
bool Memmem() {
  const std::string& page = Page();
  bool all = true;
  for (const MarkerPair& marker : kMarkers) {
    const void* hit = memmem(page.data(), page.size(), marker.left.data(), marker.left.size());
    benchmark::DoNotOptimize(hit);
    all = all && hit != nullptr;
  }
  return all;
}

// The baseline of the replacement: memmem for the one marker it replaces.
bool MemmemPlain() {
  const std::string& page = Page();
  const std::string& left = kMarkers[2].left;
  const void* hit = memmem(page.data(), page.size(), left.data(), left.size());
  benchmark::DoNotOptimize(hit);
  return hit != nullptr;
}

bool Find(bool ignoreCase) {
  static const std::vector<lg::Text> needles = [] {
    std::vector<lg::Text> texts;
    for (const MarkerPair& marker : kMarkers) texts.emplace_back(marker.left);
    return texts;
  }();
  bool all = true;
  for (const lg::Text& needle : needles)
    all = lg::FindText(PageText(), needle, 1, ignoreCase) > 0 && all;
  return all;
}

bool FindExact() {
  return Find(false);
}

bool FindIgnoreCase() {
  return Find(true);
}

// As the jobs call it: case ignored.
bool Between() {
  bool all = true;
  for (const MarkerPair& marker : kMarkers) {
    all =
        !lg::TextBetween(PageText(), lg::Text(marker.left), lg::Text(marker.right)).empty() && all;
  }
  return all;
}

bool Replace() {
  static const lg::Text needle(kMarkers[2].left);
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

// The decoding measure on a job thread, as the address job decodes the plain address.
std::atomic<bool> base64Measured{false};
void MeasureBase64OnAJobThread(std::uint32_t) {
  base64Measured = lg::bench::MeasureRatio(
      {"Base64Decode 1 MiB on a job thread of the running program vs EVP_DecodeBlock", Base64,
       EvpDecode, 2.0});
}

}  // namespace

int main(int argc, char** argv) {
  using lg::bench::Measure;
  // All CPU time of this process: the work is single-threaded and CPU-bound.
  const Measure measures[] = {
      {"FindText exact, the jobs' 5 markers, 1 MiB GBK page, vs memmem", FindExact, Memmem, 3.0},
      {"FindText ignoreCase, the jobs' 5 markers, 1 MiB GBK page, vs memmem", FindIgnoreCase,
       Memmem, std::nullopt},
      {"TextBetween as the jobs call it, 5 markers, 1 MiB GBK page, vs memmem", Between, Memmem,
       std::nullopt},
      {"ReplaceSubtext of the plain address marker, 1 MiB GBK page, vs memmem", Replace,
       MemmemPlain, std::nullopt},
  };
  // Each marker first occurs, in any case, where it was planted: every search crosses the page.
  for (const MarkerPair& marker : kMarkers) {
    if (lg::FindText(PageText(), lg::Text(marker.left), 1, true) <
        static_cast<int>(kPageSize) - 2048)
      return 1;
  }
  int status = 0;
  for (const Measure& measure : measures) {
    if (!lg::bench::MeasureRatio(measure)) status = 1;
  }
  // Base64Decode hands the calling thread's Qt events to Qt as it goes; in the program an
  // application object exists, and the decoding runs on a job thread.
  QCoreApplication app(argc, argv);
  const lg::ThreadHandle job = lg::LaunchThread(MeasureBase64OnAJobThread);
  if (job == 0 || !lg::WaitThread(job, 600000) || !base64Measured) status = 1;
  return status;
}
