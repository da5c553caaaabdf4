// Decoding the download managers' wrapped addresses.
#include "download/address.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "platform/curl_header_lines.h"
#include "text/base64.h"

namespace lg {
namespace {

// 地址框是空的
const char kEmptyText[] = "\xb5\xd8\xd6\xb7\xbf\xf2\xca\xc7\xbf\xd5\xb5\xc4";
// 不是 http、https、迅雷或快车地址
const char kUnknownSchemeText[] =
    "\xb2\xbb\xca\xc7 http\xa1\xa2https\xa1\xa2\xd1\xb8\xc0\xd7\xbb\xf2\xbf\xec\xb3\xb5\xb5\xd8"
    "\xd6\xb7";
// 迅雷或快车地址的 base64 编码无效
const char kBadBase64Text[] =
    "\xd1\xb8\xc0\xd7\xbb\xf2\xbf\xec\xb3\xb5\xb5\xd8\xd6\xb7\xb5\xc4 base64 \xb1\xe0\xc2\xeb\xce"
    "\xde\xd0\xa7";
// 迅雷地址缺少 AA…ZZ 包装
const char kNoThunderWrapperText[] =
    "\xd1\xb8\xc0\xd7\xb5\xd8\xd6\xb7\xc8\xb1\xc9\xd9 AA\xa1\xadZZ \xb0\xfc\xd7\xb0";
// 快车地址缺少 [FLASHGET] 包装
const char kNoFlashgetWrapperText[] =
    "\xbf\xec\xb3\xb5\xb5\xd8\xd6\xb7\xc8\xb1\xc9\xd9 [FLASHGET] \xb0\xfc\xd7\xb0";
// 内含的地址不是 http 或 https 地址
const char kNotHttpText[] =
    "\xc4\xda\xba\xac\xb5\xc4\xb5\xd8\xd6\xb7\xb2\xbb\xca\xc7 http \xbb\xf2 https \xb5\xd8\xd6\xb7";
// 地址含有控制字符
const char kControlCharacterText[] =
    "\xb5\xd8\xd6\xb7\xba\xac\xd3\xd0\xbf\xd8\xd6\xc6\xd7\xd6\xb7\xfb";

const std::string_view kThunderScheme = "thunder://";
const std::string_view kFlashgetScheme = "flashget://";
const std::string_view kFlashgetMark = "[FLASHGET]";

// Strips spaces, tabs, CR and LF from both ends, and gives an empty view for text made only of
// these. For example, " \tab\r\n" gives begin 2 and last non-space 3, so the length is 3 - 2 + 1 =
// 2, which yields "ab".
std::string_view TrimSpace(std::string_view text) {
  const char* space = " \t\r\n";
  size_t begin = text.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(space) - begin + 1);
}

bool IsHttpAddress(std::string_view text) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (curlnet::StartsWithIgnoringCase(text, scheme) && text.size() > scheme.size()) return true;
  }
  return false;
}

// A refused address always carries empty Text, so callers must test refusal (ok()) and not the
// address.
DownloadAddress Refuse(AddressRefusal refusal) {
  return DownloadAddress{Text(), refusal};
}

// The plain address as it stands (no NUL can be inside: Text holds none, and decoded bytes with
// one are refused before they become Text).
DownloadAddress Plain(std::string_view address, bool wrapped) {
  // Trimmed here as well because the inner address of a wrapper may bring its own white space. The
  // cast to unsigned char keeps bytes of 0x80 and above, such as GBK, from reading as negative and
  // being refused.
  address = TrimSpace(address);
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return Refuse(AddressRefusal::kControlCharacter);
  }
  // The same failure gets a different refusal by origin: a wrapped inner address is kNotHttp,
  // while box text that matched neither wrapper scheme is kUnknownScheme.
  if (!IsHttpAddress(address)) {
    return Refuse(wrapped ? AddressRefusal::kNotHttp : AddressRefusal::kUnknownScheme);
  }
  return DownloadAddress{Text(address), AddressRefusal::kNone};
}

}  // namespace

DownloadAddress DecodeDownloadAddress(const Text& boxText) {
  const std::string_view text = TrimSpace(boxText.view());
  if (text.empty()) return Refuse(AddressRefusal::kEmpty);

  if (curlnet::StartsWithIgnoringCase(text, kThunderScheme)) {
    // An empty decode result is refused whether the input was bad base64 or simply nothing after
    // the scheme.
    const std::string decoded = Base64Decode(Text(text.substr(kThunderScheme.size()))).bytes();
    if (decoded.empty()) return Refuse(AddressRefusal::kBadBase64);
    if (decoded.size() < 4 || decoded.compare(0, 2, "AA") != 0 ||
        decoded.compare(decoded.size() - 2, 2, "ZZ") != 0) {
      return Refuse(AddressRefusal::kNoThunderWrapper);
    }
    // inner views the bytes of decoded, so it is valid only while decoded lives in this block.
    const std::string_view inner(decoded.data() + 2, decoded.size() - 4);
    if (inner.find('\0') != std::string_view::npos) {
      return Refuse(AddressRefusal::kControlCharacter);
    }
    return Plain(inner, true);
  }

  if (curlnet::StartsWithIgnoringCase(text, kFlashgetScheme)) {
    // The base64 alphabet has no "&": the first one starts the suffix.
    std::string_view encoded = text.substr(kFlashgetScheme.size());
    // When there is no '&', find gives npos and substr keeps the whole rest, so an address without
    // a suffix decodes too.
    encoded = encoded.substr(0, encoded.find('&'));
    const std::string decoded = Base64Decode(Text(encoded)).bytes();
    if (decoded.empty()) return Refuse(AddressRefusal::kBadBase64);
    const size_t mark = kFlashgetMark.size();
    // Both 10-byte "[FLASHGET]" marks must fit, so at least 20 bytes are needed. Exactly 20 gives
    // an empty inner, which Plain refuses as not http.
    if (decoded.size() < 2 * mark || decoded.compare(0, mark, kFlashgetMark) != 0 ||
        decoded.compare(decoded.size() - mark, mark, kFlashgetMark) != 0) {
      return Refuse(AddressRefusal::kNoFlashgetWrapper);
    }
    const std::string_view inner(decoded.data() + mark, decoded.size() - 2 * mark);
    if (inner.find('\0') != std::string_view::npos) {
      return Refuse(AddressRefusal::kControlCharacter);
    }
    return Plain(inner, true);
  }

  return Plain(text, false);
}

// Maps each refusal to its GBK message. The last return is reached only for a value outside the
// enum.
Text RefusalText(AddressRefusal refusal) {
  switch (refusal) {
    case AddressRefusal::kNone:
      return Text();
    case AddressRefusal::kEmpty:
      return Text(kEmptyText);
    case AddressRefusal::kUnknownScheme:
      return Text(kUnknownSchemeText);
    case AddressRefusal::kBadBase64:
      return Text(kBadBase64Text);
    case AddressRefusal::kNoThunderWrapper:
      return Text(kNoThunderWrapperText);
    case AddressRefusal::kNoFlashgetWrapper:
      return Text(kNoFlashgetWrapperText);
    case AddressRefusal::kNotHttp:
      return Text(kNotHttpText);
    case AddressRefusal::kControlCharacter:
      return Text(kControlCharacterText);
  }
  return Text();
}

}  // namespace lg
