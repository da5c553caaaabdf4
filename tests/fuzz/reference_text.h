// Slow, literal models of the text rules the fuzz targets check the real routines against: every
// step is written the plain way (scan by characters, compare byte by byte), with none of the
// shortcuts the real code takes for speed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lg::fuzz::ref {

using Bytes = std::string_view;

inline unsigned char At(Bytes s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}
// GBK's lead bytes; 0x80 (the euro sign) and 0xFF are characters of one byte.
inline bool IsLead(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}
inline unsigned char Fold(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 0x20) : b;
}

// The m bytes of text at pos against sub; with ignoreCase the one-byte characters of the window
// are folded, both bytes of a two-byte character compare unchanged.
inline bool MatchAt(Bytes text, std::size_t pos, Bytes sub, bool ignoreCase) {
  for (std::size_t j = 0; j < sub.size();) {
    const unsigned char t = At(text, pos + j);
    if (!ignoreCase) {
      if (t != At(sub, j)) return false;
      ++j;
    } else if (IsLead(t)) {
      if (t != At(sub, j)) return false;
      if (j + 1 < sub.size() && At(text, pos + j + 1) != At(sub, j + 1)) return false;
      j += 2;
    } else {
      if (Fold(t) != Fold(At(sub, j))) return false;
      ++j;
    }
  }
  return true;
}

// The scan shared by the forward and the reverse search over the region [begin, end): every
// character start, counted from begin, at which sub lies wholly inside the region and matches.
inline std::vector<int> Occurrences(Bytes text, Bytes sub, std::size_t begin, std::size_t end,
                                    bool ignoreCase, bool firstOnly) {
  std::vector<int> found;
  for (std::size_t i = begin; i < end;) {
    if (i + 1 == text.size() && IsLead(At(text, i))) break;  // a lone lead byte ends the scan
    if (end - i >= sub.size() && MatchAt(text, i, sub, ignoreCase)) {
      found.push_back(static_cast<int>(i + 1));
      if (firstOnly) break;
    }
    i += IsLead(At(text, i)) ? 2 : 1;
  }
  return found;
}

inline int Find(Bytes text, Bytes sub, std::optional<int> start, bool ignoreCase) {
  long long s = start ? static_cast<long long>(*start) - 1 : 0;
  if (s < 0) s = 0;
  if (static_cast<unsigned long long>(s) >= text.size()) return -1;
  if (sub.empty()) return 1;
  auto found = Occurrences(text, sub, static_cast<std::size_t>(s), text.size(), ignoreCase, true);
  return found.empty() ? -1 : found.front();
}

inline int FindReverse(Bytes text, Bytes sub, std::optional<int> start, bool ignoreCase) {
  std::size_t end = text.size();
  if (start) {
    long long e = static_cast<long long>(*start) - 1;
    if (e < 0) e = 0;
    if (static_cast<unsigned long long>(e) < end) end = static_cast<std::size_t>(e);
  }
  if (end == 0) return -1;
  if (sub.empty()) return 1;
  auto found = Occurrences(text, sub, 0, end, ignoreCase, false);
  return found.empty() ? -1 : found.back();
}

inline std::string Replace(Bytes text, Bytes sub, Bytes replacement, std::optional<int> start,
                           std::optional<int> count, bool matchCase) {
  long long s = start ? static_cast<long long>(*start) - 1 : 0;
  if (s < 0) s = 0;
  long long left = (count && *count >= 0) ? *count : -1;
  if (text.empty() || sub.empty() || static_cast<unsigned long long>(s) >= text.size() ||
      left == 0) {
    return std::string(text);
  }
  std::string out(text.substr(0, static_cast<std::size_t>(s)));
  std::size_t i = static_cast<std::size_t>(s);
  const std::size_t n = text.size();
  while (n - i >= sub.size()) {
    if (i + 1 == n &&
        IsLead(At(text, i))) {  // a lone lead byte: the scan ends, the byte is dropped
      i = n;
      break;
    }
    if (MatchAt(text, i, sub, !matchCase)) {
      out.append(replacement);
      i += sub.size();
      if (left > 0 && --left == 0) break;
    } else {
      const std::size_t width = IsLead(At(text, i)) ? 2 : 1;
      out.append(text.substr(i, width));
      i += width;
    }
  }
  if (i < n) out.append(text.substr(i));
  return out;
}

// The length of the space at i (0x20, or 0xA1 0xA1), or 0.
inline std::size_t SpaceAt(Bytes text, std::size_t i) {
  if (At(text, i) == 0x20) return 1;
  if (At(text, i) == 0xA1 && i + 1 < text.size() && At(text, i + 1) == 0xA1) return 2;
  return 0;
}

inline std::string Trim(Bytes text) {
  std::size_t i = 0;
  while (i < text.size() && SpaceAt(text, i) != 0) i += SpaceAt(text, i);
  const std::size_t first = i;
  std::size_t end = text.size();
  std::optional<std::size_t> run;
  while (i < text.size()) {
    if (const std::size_t width = SpaceAt(text, i)) {
      if (!run) run = i;
      i += width;
    } else if (IsLead(At(text, i)) && i + 1 == text.size()) {
      end = i;  // a lone lead byte goes; the spaces before it stay
      run.reset();
      break;
    } else {
      run.reset();
      i += IsLead(At(text, i)) ? 2 : 1;
    }
  }
  if (run) end = *run;
  return std::string(text.substr(first, end - first));
}

inline std::string RemoveSpaces(Bytes text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t width = SpaceAt(text, i)) {
      i += width;
    } else if (IsLead(At(text, i))) {
      if (i + 1 < text.size()) out.append(text.substr(i, 2));
      i += 2;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

// The full-width digits, signs, point and spaces turned into their ASCII forms.
inline std::string PlainNumberForms(Bytes text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = At(text, i);
    if (!IsLead(b) || i + 1 == text.size()) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const unsigned char t = At(text, i + 1);
    if (b == 0xA3 && t >= 0xA1) {
      out.push_back(static_cast<char>(t - 0x80));
    } else if (b == 0xA1 && t == 0xA1) {
      out.push_back(' ');
    } else if (b == 0xA1 && t == 0xAB) {
      out.push_back('~');
    } else if (b == 0xA1 && (t == 0xEE || t == 0xEF)) {
      out.push_back('*');
    } else {
      out.append(text.substr(i, 2));
    }
    i += 2;
  }
  return out;
}

// The quote placeholder "#引号" of the marker routines, in GBK.
inline constexpr Bytes kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";

inline std::string ExpandPlaceholder(Bytes marker) {
  if (Find(marker, kQuotePlaceholder, std::nullopt, false) == -1) return std::string(marker);
  return Replace(marker, kQuotePlaceholder, "\"", std::nullopt, std::nullopt, true);
}

inline std::string Between(Bytes source, Bytes leftMarker, Bytes rightMarker,
                           std::optional<int> start, bool matchCase) {
  const std::string left = ExpandPlaceholder(leftMarker);
  const std::string right = ExpandPlaceholder(rightMarker);
  const int s = start.value_or(0);
  const int c = Find(source, left, s, !matchCase);
  if (c == -1) return std::string();
  const Bytes rest = source.substr(static_cast<std::size_t>(c - 1) + left.size());
  const int d = Find(rest, right, s, !matchCase);
  if (d == -1) return std::string();
  return std::string(rest.substr(0, static_cast<std::size_t>(d - 1)));
}

inline std::string Before(Bytes source, Bytes marker, std::optional<int> start, bool ignoreCase) {
  int s = start.value_or(1);
  if (s <= 0) s = 1;
  const int c = Find(source, marker, s, ignoreCase);
  if (c == -1) return std::string();
  return std::string(source.substr(0, static_cast<std::size_t>(c - 1)));
}

inline std::string AfterLast(Bytes source, Bytes marker, bool ignoreCase) {
  const int b = FindReverse(source, marker, std::nullopt, ignoreCase);
  if (b == -1) return std::string();
  return std::string(source.substr(static_cast<std::size_t>(b - 1) + marker.size()));
}

// One line of a stream read from `at` as ReadLine does: the line, and where the position ends.
struct Line {
  std::string text;
  std::size_t next;
};

inline Line ReadLineAt(Bytes data, std::size_t at) {
  std::size_t i = at;
  while (i < data.size()) {
    const unsigned char b = At(data, i);
    if (b == 0x0A || b == 0x00 || b == 0x1A) break;
    if (IsLead(b) && i + 1 < data.size() && At(data, i + 1) != 0x00) {
      i += 2;
    } else {
      ++i;
    }
  }
  std::size_t lineEnd = i;
  if (lineEnd > at && At(data, lineEnd - 1) == 0x0D) --lineEnd;
  const std::size_t next = (i < data.size() && At(data, i) == 0x0A) ? i + 1 : i;
  return {std::string(data.substr(at, lineEnd - at)), next};
}

inline bool AtEndAt(Bytes data, std::size_t at) {
  return at >= data.size() || At(data, at) == 0x00 || At(data, at) == 0x1A;
}

// The lines a ReadLine loop returns until AtEnd, from the start.
inline std::vector<std::string> Lines(Bytes data) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; !AtEndAt(data, at);) {
    Line line = ReadLineAt(data, at);
    lines.push_back(std::move(line.text));
    at = line.next;
  }
  return lines;
}

}  // namespace lg::fuzz::ref
