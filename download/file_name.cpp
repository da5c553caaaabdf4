// Choosing and cleaning a downloaded file's name.
#include "download/file_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <QString>
#include <cctype>
#include <string_view>

#include "platform/curl_header_lines.h"
#include "text/codepages.h"

namespace lg {
namespace {

// Counted in UTF-8 bytes, not characters, with the kept extension inside the count.
constexpr std::size_t kMaxNameBytes = 200;
// The longest extension (its dot included) a shortened name keeps; anything longer is no
// extension but part of the name.
constexpr std::size_t kMaxExtensionBytes = 32;

// -1 for anything but a hex digit, which PercentDecode takes as a broken escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX becomes its byte; a broken escape stays as it is.
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "a%2Fb" gives "a/b"; "%zz" or a trailing "%4" is copied as it stands, and "%00" does give a
    // NUL byte.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Rejects overlong forms (code below min, such as C0 80 for 0), code points above 0x10FFFF,
// surrogates, stray continuation bytes and a sequence cut short at the end.
bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    int follow;
    unsigned min;
    unsigned code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      follow = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      follow = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      follow = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (i + follow >= bytes.size()) return false;
    for (int k = 1; k <= follow; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += follow + 1;
  }
  return true;
}

// Each byte is its own code point: bytes from 0x80 on take two bytes, e.g. 0xE9 becomes C3 A9.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// NUL bytes, such as a decoded %00, are dropped before the GBK conversion.
std::string GbkToUtf8(std::string_view bytes) {
  std::string withoutNul;
  for (char c : bytes) {
    if (c != '\0') withoutNul += c;
  }
  return QString::fromStdU16String(GbkToUnicode(Text(withoutNul))).toStdString();
}

// The parameters of a header value "type; name=value; name="quoted"", in order.
struct Parameter {
  std::string name;
  std::string value;
};

// The text before the first ';' (the type) is skipped, and so is a segment with no '=' before the
// next ';'. For example, attachment; filename="a b.txt"; size=3 gives (filename, a b.txt) and
// (size, 3). A quoted value is kept untrimmed and an unquoted one is trimmed. An unclosed quote
// runs to the end of the value.
std::vector<Parameter> SplitParameters(std::string_view value) {
  std::vector<Parameter> parameters;
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    const std::size_t equals = value.find('=', i);
    const std::size_t semicolon = value.find(';', i);
    if (equals == std::string_view::npos ||
        (semicolon != std::string_view::npos && semicolon < equals)) {
      i = semicolon;
      continue;
    }
    Parameter parameter;
    parameter.name = std::string(curlnet::TrimBlanks(value.substr(i, equals - i)));
    std::size_t j = equals + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
    if (j < value.size() && value[j] == '"') {
      // A quoted string: backslash escapes the next byte; it ends at the next plain quote.
      ++j;
      while (j < value.size() && value[j] != '"') {
        // A backslash escapes the next byte, so a\"b gives a"b.
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        parameter.value += value[j];
        ++j;
      }
      // Anything between the closing quote and the next ';' is ignored.
      i = value.find(';', j);
    } else {
      const std::size_t end = value.find(';', j);
      parameter.value = std::string(
          curlnet::TrimBlanks(value.substr(j, end == std::string_view::npos ? end : end - j)));
      i = end;
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

// An RFC 8187 ext-value: charset'language'percent-encoded bytes.
std::optional<std::string> DecodeExtValue(const std::string& value) {
  // For example, UTF-8''a%20b.txt gives "a b.txt"; the language between the quotes is ignored. No
  // quotes, an unknown charset or invalid UTF-8 give nullopt, and the caller then falls back to
  // the plain filename.
  const std::size_t first = value.find('\'');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = value.find('\'', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string charset = value.substr(0, first);
  const std::string bytes = PercentDecode(std::string_view(value).substr(second + 1));
  if (curlnet::EqualsIgnoringCase(charset, "UTF-8")) {
    if (!IsValidUtf8(bytes)) return std::nullopt;
    return bytes;
  }
  if (curlnet::EqualsIgnoringCase(charset, "ISO-8859-1")) return Latin1ToUtf8(bytes);
  if (curlnet::EqualsIgnoringCase(charset, "GBK") ||
      curlnet::EqualsIgnoringCase(charset, "GB2312") ||
      curlnet::EqualsIgnoringCase(charset, "GB18030")) {
    return GbkToUtf8(bytes);
  }
  return std::nullopt;
}

// Control characters (C0, DEL, C1) would make the name unreadable or break a line where it is
// shown; bidirectional controls reorder what is shown, so that "report\u202Ecod.exe" reads as
// "reportexe.doc". Both go; every other character stays. text is valid UTF-8.
std::string WithoutHiddenCharacters(std::string_view text) {
  std::string kept;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    // A negative c is how U8_NEXT marks an ill-formed sequence; those bytes are dropped as well.
    if (c < 0 || u_charType(c) == U_CONTROL_CHAR || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) {
      continue;
    }
    kept.append(text.substr(start, i - start));
  }
  return kept;
}

// Only '.' and ' ' are trimmed, at both ends: " ..a.txt. " gives "a.txt", and a name of only dots
// and spaces gives an empty string.
std::string TrimDotsAndSpaces(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(". ");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(". ") - begin + 1);
}

// At most maxBytes of UTF-8 text, cut between characters.
std::string CutAtCharacter(const std::string& text, std::size_t maxBytes) {
  // The cut backs up over continuation bytes so that it lands on a lead byte. A 3-byte character
  // at bytes 199 to 201 with maxBytes 200 is cut at 199, so the result can be a few bytes shorter
  // than maxBytes.
  if (text.size() <= maxBytes) return text;
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

// Bytes that are valid UTF-8, plain ASCII included, stay as they are; anything else is read as
// GBK.
std::string BytesToUtf8(const std::string& bytes) {
  return IsValidUtf8(bytes) ? bytes : GbkToUtf8(bytes);
}

// Only the first filename* and the first filename count. filename* wins whenever it decodes to a
// non-empty name; when both are empty or missing, nullopt sends the caller to the address.
std::optional<std::string> FileNameFromDisposition(const std::string& value) {
  std::optional<std::string> plain;
  std::optional<std::string> extended;
  for (const Parameter& parameter : SplitParameters(value)) {
    if (curlnet::EqualsIgnoringCase(parameter.name, "filename*") && !extended) {
      extended = DecodeExtValue(parameter.value);
    } else if (curlnet::EqualsIgnoringCase(parameter.name, "filename") && !plain) {
      plain = BytesToUtf8(parameter.value);
    }
  }
  if (extended && !extended->empty()) return extended;
  if (plain && !plain->empty()) return plain;
  return std::nullopt;
}

std::string FileNameFromAddress(const Text& address) {
  std::string_view text = address.view();
  const std::size_t scheme = text.find("://");
  if (scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
  text = text.substr(0, text.find_first_of("?#"));
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return {};  // the authority alone
  text.remove_prefix(slash);
  return BytesToUtf8(PercentDecode(text.substr(text.rfind('/') + 1)));
}

std::string SanitizeFileName(const std::string& name) {
  const std::string utf8 = BytesToUtf8(name);
  std::string_view text = utf8;
  const std::size_t separator = text.find_last_of("/\\");
  // Only what follows the last '/' or '\' is kept, so a decoded "x%2F..%2Fy" cannot name a path;
  // it gives just "y".
  if (separator != std::string_view::npos) text.remove_prefix(separator + 1);
  std::string clean = WithoutHiddenCharacters(text);
  clean = TrimDotsAndSpaces(clean);
  if (clean.empty()) return "download";
  // A 250-byte "….tar.gz" keeps ".gz": its stem is cut to 197 bytes and trimmed, so the whole
  // comes to at most 200 bytes. A leading dot or an extension over 32 bytes is no extension, and
  // the whole name is cut instead.
  if (clean.size() > kMaxNameBytes) {
    // The extension stays, so that the file still opens with what it is.
    std::size_t dot = clean.rfind('.');
    if (dot == 0 || dot == std::string::npos || clean.size() - dot > kMaxExtensionBytes) {
      dot = clean.size();
    }
    const std::string extension = clean.substr(dot);
    clean =
        TrimDotsAndSpaces(CutAtCharacter(clean.substr(0, dot), kMaxNameBytes - extension.size()));
    clean += extension;
  }
  return clean;
}

// Both sources go through SanitizeFileName; the address is used when there is no disposition or it
// names nothing.
std::string SaveFileName(const Text& address, const std::optional<std::string>& disposition) {
  if (disposition) {
    if (auto named = FileNameFromDisposition(*disposition)) return SanitizeFileName(*named);
  }
  return SanitizeFileName(FileNameFromAddress(address));
}

// "a.txt" with 2 gives "a (2).txt", "a.tar.gz" gives "a.tar (2).gz", and ".bashrc" or a name with
// no dot gives "name (2)".
std::string NumberedFileName(const std::string& name, int n) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

}  // namespace lg
