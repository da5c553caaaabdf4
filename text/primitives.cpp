// Text primitives over GBK byte strings: cutting, character-aware searching and replacing,
// spaces, case, comparison and numbers.
#include "text/primitives.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include <locale.h>

#include "text/lead_byte.h"
#include "text/search.h"

namespace lg {
namespace {

using Bytes = std::string_view;
constexpr std::size_t kNone = std::string_view::npos;

// "真" and "假" in GBK.
constexpr char kTrueText[] = "\xD5\xE6";
constexpr char kFalseText[] = "\xBC\xD9";

constexpr unsigned char kFullWidthLead = 0xA1;  // lead byte of the full-width space 0xA1 0xA1

inline unsigned char At(Bytes bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}
inline bool IsLead(unsigned char b) {
  return IsLeadByte(b);
}
inline bool IsUpper(unsigned char b) {
  return b >= 'A' && b <= 'Z';
}
inline bool IsLower(unsigned char b) {
  return b >= 'a' && b <= 'z';
}
inline bool IsLetter(unsigned char b) {
  return IsUpper(b) || IsLower(b);
}
inline unsigned char Fold(unsigned char b) {
  return IsUpper(b) ? b + 0x20 : b;
}

// A space at i is 0x20 or the full-width 0xA1 0xA1; returns its length, or 0.
inline std::size_t SpaceAt(Bytes text, std::size_t i) {
  if (At(text, i) == ' ') return 1;
  if (At(text, i) == kFullWidthLead && i + 1 < text.size() && At(text, i + 1) == kFullWidthLead) {
    return 2;
  }
  return 0;
}

// Whether pos starts a character when the characters are counted from `from` (from <= pos).
// A byte that is no lead byte always ends a character (its own, or the one whose second byte it
// is), so only the run of lead bytes before pos matters.
inline bool StartsCharacter(Bytes text, std::size_t from, std::size_t pos) {
  std::size_t j = pos;
  while (j > from && IsLead(At(text, j - 1))) --j;
  return (pos - j) % 2 == 0;
}

// Compares the window at pos with sub, ASCII letters folded, both bytes of a two-byte character
// compared unchanged. pos starts a character.
bool EqualFolded(Bytes text, std::size_t pos, Bytes sub) {
  std::size_t i = 0;
  const std::size_t m = sub.size();
  while (i < m) {
    const unsigned char t = At(text, pos + i);
    if (IsLead(t)) {
      if (t != At(sub, i)) return false;
      if (i + 1 < m && At(text, pos + i + 1) != At(sub, i + 1)) return false;
      i += 2;
    } else {
      if (Fold(t) != Fold(At(sub, i))) return false;
      ++i;
    }
  }
  return true;
}

constexpr int kNoAnchor = 100;

// How often a byte turns up in the pages and header texts this program reads (a rough rank):
// two-byte characters, spaces and markup are everywhere, most other punctuation is rare.
int Commonness(unsigned char b) {
  if (b >= 0x80 || b == ' ') return 5;
  if (std::strchr("<>/=\"", b) != nullptr) return 4;
  if ((b >= '0' && b <= '9') || std::strchr(".,:;-\r\n\t", b) != nullptr) return 3;
  return 1;
}

// Walks the occurrences of sub that begin a character, characters counted from the region's
// start, in increasing order. Candidates come from memmem (exact) or memchr on one anchor byte
// (ignoring case); only the run of high bytes before a candidate is counted to place it, so a
// whole scan stays linear.
class CharSearch {
 public:
  CharSearch(Bytes text, Bytes sub, bool ignoreCase, std::size_t regionStart, std::size_t regionEnd)
      : text_(text), sub_(sub), ignoreCase_(ignoreCase), end_(regionEnd) {
    Restart(regionStart);
    if (ignoreCase_) {
      // A non-letter matches only itself, so it makes the cheapest anchor, the rarer in pages
      // the better; with letters only, both cases of the first letter are looked for.
      anchor_ = 0;
      int best = kNoAnchor;
      for (std::size_t i = 0; i < sub_.size(); ++i) {
        const unsigned char b = At(sub_, i);
        if (!IsLetter(b) && Commonness(b) < best) {
          best = Commonness(b);
          anchor_ = i;
        }
      }
      const unsigned char a = At(sub_, anchor_);
      variants_[0] = a;
      variantCount_ = 1;
      if (IsLetter(a)) {
        variants_[0] = Fold(a);
        variants_[1] = static_cast<unsigned char>(Fold(a) - 0x20);
        variantCount_ = 2;
      }
      if (!HasLetter()) ignoreCase_ = false;  // folding changes nothing
    }
  }

  // Continue from `at`, which starts a character.
  void Restart(std::size_t at) {
    boundary_ = at;
    cursor_ = at;
  }

  // The next occurrence at or after the cursor, or kNone.
  std::size_t Next() {
    const std::size_t m = sub_.size();
    while (cursor_ < end_ && end_ - cursor_ >= m) {
      const std::size_t c = ignoreCase_ ? NextAnchorCandidate() : NextExactCandidate();
      if (c == kNone) break;
      if (!StartsCharacter(text_, boundary_, c)) {
        boundary_ = c + 1;  // c is a trail byte, so the next position starts a character
        cursor_ = c + 1;
        continue;
      }
      boundary_ = c;
      cursor_ = c + 1;
      // A lead byte that is the text's last byte ends the scan without being compared.
      if (c + 1 == text_.size() && IsLead(At(text_, c))) break;
      if (!ignoreCase_ || EqualFolded(text_, c, sub_)) return c;
    }
    cursor_ = end_;
    return kNone;
  }

 private:
  bool HasLetter() const {
    for (char ch : sub_) {
      if (IsLetter(static_cast<unsigned char>(ch))) return true;
    }
    return false;
  }

  std::size_t NextExactCandidate() const {
    const void* hit = memmem(text_.data() + cursor_, end_ - cursor_, sub_.data(), sub_.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : kNone;
  }

  std::size_t NextAnchorCandidate() {
    const std::size_t lo = cursor_ + anchor_;
    const std::size_t hi = end_ - sub_.size() + anchor_ + 1;  // anchor positions [lo, hi)
    if (lo >= hi) return kNone;
    std::size_t best = kNone;
    for (int k = 0; k < variantCount_; ++k) {
      // A cached position at or after lo is still the next one; "none" is cached as hi.
      if (!cacheValid_[k] || cache_[k] < lo) {
        const void* hit = std::memchr(text_.data() + lo, variants_[k], hi - lo);
        cache_[k] =
            hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : hi;
        cacheValid_[k] = true;
      }
      if (cache_[k] < hi && (best == kNone || cache_[k] < best)) best = cache_[k];
    }
    return best == kNone ? kNone : best - anchor_;
  }

  Bytes text_;
  Bytes sub_;
  bool ignoreCase_;
  std::size_t end_;
  std::size_t boundary_ = 0;  // a known character start at or before the cursor
  std::size_t cursor_ = 0;
  std::size_t anchor_ = 0;
  unsigned char variants_[2] = {0, 0};
  int variantCount_ = 0;
  std::size_t cache_[2] = {0, 0};
  bool cacheValid_[2] = {false, false};
};

// [start, end) of the region a search covers; empty when start >= end.
struct Region {
  std::size_t start;
  std::size_t end;
};

Region ForwardRegion(std::size_t length, std::optional<int> startPosition) {
  const long long s = startPosition ? std::max<long long>(0, *startPosition - 1LL) : 0;
  if (static_cast<unsigned long long>(s) >= length) return {0, 0};
  return {static_cast<std::size_t>(s), length};
}

Region ReverseRegion(std::size_t length, std::optional<int> startPosition) {
  if (!startPosition) return {0, length};
  const long long e = std::max<long long>(0, *startPosition - 1LL);
  return {0, std::min<std::size_t>(static_cast<std::size_t>(e), length)};
}

// Clamped byte range [first, first + count) of text, for the cutting operations.
Text Cut(const Text& text, std::size_t first, std::size_t count) {
  return Text(text.view().substr(first, count));
}

// Multibyte unit at i for CompareText: a lead byte with a following byte is one two-byte unit.
inline unsigned Unit(Bytes text, std::size_t& i, bool fold) {
  const unsigned char b = At(text, i);
  if (IsLead(b) && i + 1 < text.size()) {
    const unsigned unit = (static_cast<unsigned>(b) << 8) | At(text, i + 1);
    i += 2;
    return unit;
  }
  ++i;
  return fold ? Fold(b) : b;
}

// The full-width forms that read as digits, signs, point and spaces, turned into ASCII.
std::string PlainNumberForms(Bytes text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = At(text, i);
    if (!IsLead(b) || i + 1 == text.size()) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const unsigned char t = At(text, i + 1);
    if (b == 0xA3 && t >= 0xA1 && t <= 0xFE) {
      out.push_back(static_cast<char>(t - 0x80));
    } else if (b == 0xA1 && t == 0xA1) {
      out.push_back(' ');
    } else if (b == 0xA1 && t == 0xAB) {
      out.push_back('~');
    } else if (b == 0xA1 && (t == 0xEE || t == 0xEF)) {
      out.push_back('*');
    } else {
      out.push_back(static_cast<char>(b));
      out.push_back(static_cast<char>(t));
    }
    i += 2;
  }
  return out;
}

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The locale-independent "C" locale for strtod: the program may run with a locale whose decimal
// point is not ".".
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

namespace detail {

int FindInBytes(std::string_view text, std::string_view subtext, std::optional<int> startPosition,
                bool ignoreCase) {
  const Region region = ForwardRegion(text.size(), startPosition);
  if (region.start >= region.end) return -1;
  if (subtext.empty()) return 1;
  CharSearch search(text, subtext, ignoreCase, region.start, region.end);
  const std::size_t c = search.Next();
  return c == kNone ? -1 : static_cast<int>(c + 1);
}

int FindReverseInBytes(std::string_view text, std::string_view subtext,
                       std::optional<int> startPosition, bool ignoreCase) {
  const Region region = ReverseRegion(text.size(), startPosition);
  if (region.start >= region.end) return -1;
  if (subtext.empty()) return 1;
  CharSearch search(text, subtext, ignoreCase, region.start, region.end);
  std::size_t last = kNone;
  for (std::size_t c = search.Next(); c != kNone; c = search.Next()) last = c;
  return last == kNone ? -1 : static_cast<int>(last + 1);
}

}  // namespace detail

int TextLength(const Text& text) {
  return text.size();
}

Text TextLeft(const Text& text, int count) {
  if (count <= 0) return Text();
  return Cut(text, 0, static_cast<std::size_t>(count));
}

Text TextRight(const Text& text, int count) {
  if (count <= 0) return Text();
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), text.view().size());
  return Cut(text, text.view().size() - n, n);
}

Text TextMid(const Text& text, int startPosition, int count) {
  const int length = text.size();
  if (startPosition < 1 || startPosition > length || count <= 0) return Text();
  return Cut(text, static_cast<std::size_t>(startPosition - 1), static_cast<std::size_t>(count));
}

int FindText(const Text& text, const Text& subtext, std::optional<int> startPosition,
             bool ignoreCase) {
  return detail::FindInBytes(text.view(), subtext.view(), startPosition, ignoreCase);
}

int FindTextReverse(const Text& text, const Text& subtext, std::optional<int> startPosition,
                    bool ignoreCase) {
  return detail::FindReverseInBytes(text.view(), subtext.view(), startPosition, ignoreCase);
}

Text ReplaceSubtext(const Text& text, const Text& subtext, const Text& replacement,
                    std::optional<int> startPosition, std::optional<int> count, bool matchCase) {
  const Bytes in = text.view();
  const Bytes sub = subtext.view();
  const std::size_t length = in.size();
  const std::size_t m = sub.size();
  const std::size_t s =
      startPosition ? static_cast<std::size_t>(std::max<long long>(0, *startPosition - 1LL)) : 0;
  long long left = (count && *count >= 0) ? *count : -1;  // -1: no limit
  if (in.empty() || sub.empty() || s >= length || left == 0) return text;

  std::string out;
  out.reserve(length);
  out.append(in.substr(0, s));
  CharSearch search(in, sub, !matchCase, s, length);
  std::size_t p = s;  // where the scan stands; always the start of a character
  bool stoppedByCount = false;
  for (std::size_t c = search.Next(); c != kNone; c = search.Next()) {
    out.append(in.substr(p, c - p));
    out.append(replacement.view());
    p = c + m;
    search.Restart(p);
    if (left > 0 && --left == 0) {
      stoppedByCount = true;
      break;
    }
  }
  // A one-byte subtext lets the scan reach the last byte; a lone lead byte there is dropped.
  if (!stoppedByCount && m == 1 && p < length && IsLead(At(in, length - 1)) &&
      StartsCharacter(in, p, length - 1)) {
    out.append(in.substr(p, length - 1 - p));
  } else {
    out.append(in.substr(p));
  }
  return Text(std::move(out));
}

Text ReplaceRange(const Text& text, int startPosition, int length,
                  const std::optional<Text>& replacement) {
  const Bytes in = text.view();
  const std::size_t c = static_cast<std::size_t>(
      std::min<long long>(std::max<long long>(0, startPosition - 1LL), in.size()));
  std::size_t removed = 0;
  if (length > 0) removed = std::min<std::size_t>(static_cast<std::size_t>(length), in.size() - c);
  std::string out;
  out.reserve(in.size() - removed + (replacement ? replacement->view().size() : 0));
  out.append(in.substr(0, c));
  if (replacement) out.append(replacement->view());
  out.append(in.substr(c + removed));
  return Text(std::move(out));
}

Text TrimBoth(const Text& text) {
  const Bytes in = text.view();
  const std::size_t length = in.size();
  std::size_t first = 0;
  for (std::size_t n; first < length && (n = SpaceAt(in, first)) != 0;) first += n;
  std::size_t end = length;
  std::size_t runStart = kNone;
  for (std::size_t i = first; i < length;) {
    if (const std::size_t n = SpaceAt(in, i)) {
      if (runStart == kNone) runStart = i;
      i += n;
      continue;
    }
    if (IsLead(At(in, i)) && i + 1 == length) {
      // A lone lead byte at the end is dropped; the spaces before it stay.
      end = i;
      runStart = kNone;
      break;
    }
    runStart = kNone;
    i += IsLead(At(in, i)) ? 2 : 1;
  }
  if (runStart != kNone) end = runStart;
  return Text(in.substr(first, end - first));
}

Text RemoveSpaces(const Text& text) {
  const Bytes in = text.view();
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    if (const std::size_t n = SpaceAt(in, i)) {
      i += n;
    } else if (IsLead(At(in, i))) {
      if (i + 1 < in.size()) out.append(in.substr(i, 2));  // a lone lead byte is left out
      i += 2;
    } else {
      out.push_back(in[i++]);
    }
  }
  return Text(std::move(out));
}

Text ToLower(const Text& text) {
  std::string out(text.view());
  for (std::size_t i = 0; i < out.size();) {
    const unsigned char b = static_cast<unsigned char>(out[i]);
    if (IsLead(b)) {
      i += 2;
    } else {
      out[i] = static_cast<char>(Fold(b));
      ++i;
    }
  }
  return Text(std::move(out));
}

int CompareText(const Text& first, const Text& second, bool matchCase) {
  const Bytes a = first.view();
  const Bytes b = second.view();
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned ua = Unit(a, i, !matchCase);
    const unsigned ub = Unit(b, j, !matchCase);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

double TextToNumber(const Text& text) {
  const std::string plain = PlainNumberForms(text.view());
  // Only the decimal form counts: cut the longest prefix that is one, then convert just that,
  // so that strtod's hexadecimal, "inf" and "nan" forms never apply.
  std::size_t i = 0;
  const std::size_t n = plain.size();
  while (i < n && (plain[i] == ' ' || (plain[i] >= '\t' && plain[i] <= '\r'))) ++i;
  const std::size_t begin = i;
  if (i < n && (plain[i] == '+' || plain[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(plain[i])) ++i, ++digits;
  if (i < n && plain[i] == '.') {
    ++i;
    while (i < n && IsDigit(plain[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < n && (plain[i] == 'e' || plain[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < n && (plain[k] == '+' || plain[k] == '-')) ++k;
    if (k < n && IsDigit(plain[k])) {
      while (k < n && IsDigit(plain[k])) ++k;
      i = k;
    }
  }
  const std::string number = plain.substr(begin, i - begin);
  return strtod_l(number.c_str(), nullptr, CLocale());
}

Text NumberToText(int value) {
  return Text(std::to_string(value));
}

Text BoolToText(bool value) {
  return Text(value ? kTrueText : kFalseText);
}

Text BlankText(int count) {
  if (count < 1) return Text();
  return Text(std::string(static_cast<std::size_t>(count), ' '));
}

int CharCodeAt(const Text& text, std::optional<int> position) {
  const int p = position.value_or(1);
  if (p < 1 || p > text.size()) return 0;
  return static_cast<signed char>(text.view()[static_cast<std::size_t>(p - 1)]);
}

Text CharFromCode(int code) {
  const char byte = static_cast<char>(code & 0xFF);
  return Text(std::string_view(&byte, 1));  // the byte 0 gives the empty text
}

Text ConcatText(std::initializer_list<Text> texts) {
  std::size_t total = 0;
  for (const Text& t : texts) total += t.view().size();
  std::string out;
  out.reserve(total);
  for (const Text& t : texts) out.append(t.view());
  return Text(std::move(out));
}

}  // namespace lg
