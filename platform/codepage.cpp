// The Windows code-page calls over ICU converters, normalisation data and transliterators.
#include "platform/codepage.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lg {
namespace {

// ICU's names for the Windows tables. "cp950" would open an IBM Big5 table, so the Windows one is
// named in full.
const char* ConverterName(unsigned codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_GBK:
      return "windows-936-2000";
    case CP_BIG5:
      return "windows-950-2000";
    case CP_UTF8:
      return "UTF-8";
    default:
      return nullptr;
  }
}

bool IsLeadByte(unsigned codePage, unsigned char byte) {
  return codePage != CP_UTF8 && byte >= 0x81 && byte <= 0xFE;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A converter of its own for every call: a UConverter holds conversion state and must not be
// shared between threads. ICU keeps the tables themselves cached, so opening is cheap.
ConverterPtr OpenConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) converter.reset();
  return converter;
}

// Converts bytes to UTF-16; bytes that are not valid in the code page become U+FFFD. Gives
// nothing when the converter cannot be opened.
std::optional<std::u16string> ToUnicode(unsigned codePage, const char* input, std::size_t length) {
  if (codePage == CP_UTF8) {
    // ICU's string function replaces ill-formed UTF-8 as its converter does (each maximal
    // ill-formed part by one U+FFFD) and is several times faster. UTF-8 never gives more units
    // than it has bytes.
    if (length > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    std::u16string out(length, u'\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, input,
                         static_cast<int32_t>(length), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
  }
  ConverterPtr converter = OpenConverter(ConverterName(codePage));
  if (!converter) return std::nullopt;
  std::u16string out(length + 1, u'\0');
  const char* source = input;
  char16_t* target = out.data();
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, out.data() + out.size(), &source, input + length,
                   nullptr, true, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      const std::size_t used = static_cast<std::size_t>(target - out.data());
      out.resize(out.size() * 2);
      target = out.data() + used;
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    break;
  }
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

struct Encoded {
  std::string bytes;
  std::vector<int32_t> offsets;  // per output byte, the index of its source unit (when asked)
  bool usedDefault = false;
};

// Substitutes as ICU does by default and notes that it did.
void SubstituteAndRecord(const void* context, UConverterFromUnicodeArgs* args,
                         const UChar* codeUnits, int32_t length, UChar32 codePoint,
                         UConverterCallbackReason reason, UErrorCode* status) {
  if (reason <= UCNV_IRREGULAR) *static_cast<bool*>(const_cast<void*>(context)) = true;
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, status);
}

// Converts UTF-16 to the code page. Characters without a form become the converter's "?" or
// substitute, when given, and mark usedDefault.
std::optional<Encoded> FromUnicode(unsigned codePage, const char16_t* input, std::size_t length,
                                   const std::optional<std::string>& substitute, bool wantOffsets) {
  ConverterPtr converter = OpenConverter(ConverterName(codePage));
  if (!converter) return std::nullopt;
  Encoded result;
  UErrorCode status = U_ZERO_ERROR;
  if (substitute) {
    ucnv_setSubstChars(converter.get(), substitute->data(), static_cast<int8_t>(substitute->size()),
                       &status);
    if (U_FAILURE(status)) return std::nullopt;
  }
  ucnv_setFromUCallBack(converter.get(), SubstituteAndRecord, &result.usedDefault, nullptr, nullptr,
                        &status);
  if (U_FAILURE(status)) return std::nullopt;

  const std::size_t perUnit = static_cast<std::size_t>(ucnv_getMaxCharSize(converter.get()));
  result.bytes.resize(length * perUnit + 16);
  if (wantOffsets) result.offsets.resize(result.bytes.size());
  const char16_t* source = input;
  char* target = result.bytes.data();
  for (;;) {
    const std::size_t before = static_cast<std::size_t>(target - result.bytes.data());
    const auto sourceBase = static_cast<int32_t>(source - input);
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter.get(), &target, result.bytes.data() + result.bytes.size(), &source,
                     input + length, wantOffsets ? result.offsets.data() + before : nullptr, true,
                     &status);
    const std::size_t after = static_cast<std::size_t>(target - result.bytes.data());
    if (wantOffsets && sourceBase > 0) {
      // The offsets of a continued call count from where that call started.
      for (std::size_t i = before; i < after; ++i) {
        if (result.offsets[i] >= 0) result.offsets[i] += sourceBase;
      }
    }
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.bytes.resize(result.bytes.size() * 2);
      if (wantOffsets) result.offsets.resize(result.bytes.size());
      target = result.bytes.data() + after;
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    break;
  }
  const std::size_t written = static_cast<std::size_t>(target - result.bytes.data());
  result.bytes.resize(written);
  if (wantOffsets) result.offsets.resize(written);
  return result;
}

// One bit for every UTF-16 unit: whether the character it starts could join the one before it in
// composition (surrogates: look closer). Built once from ICU's data, read-only afterwards.
class JoinTable {
 public:
  JoinTable() {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    for (UChar32 c = 0; c < 0x10000; ++c) {
      if (U_FAILURE(status) || U16_IS_SURROGATE(c) || !unorm2_hasBoundaryBefore(nfc, c)) {
        bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
      }
    }
  }

  // Whether any unit of input after the first may join the one before it.
  bool AnyMayJoin(const char16_t* input, std::size_t length) const {
    constexpr std::size_t kChunk = 256;
    for (std::size_t i = 1; i < length; i += kChunk) {
      const std::size_t end = std::min(length, i + kChunk);
      if (AllSurelyAlone(input + i, end - i)) continue;
      std::uint64_t any = 0;
      for (std::size_t j = i; j < end; ++j) any |= bits_[input[j] >> 6] >> (input[j] & 63);
      if (any & 1) return true;
    }
    return false;
  }

 private:
  // Ranges without any character that joins the one before it, so that the common text (Latin,
  // punctuation, CJK symbols, kana, ideographs, full-width forms) is passed over quickly.
  static constexpr struct {
    std::uint16_t first, count;
  } kAlone[] = {{0x0000, 0x300},           {0x2000, 0xD0}, {0x3000, 0x2A}, {0x3030, 0x69},
                {0x309B, 0xA66F - 0x309B}, {0xFF00, 0x100}};

  static bool AllSurelyAlone(const char16_t* input, std::size_t count) {
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; j + 8 <= count; j += 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + j));
      __m128i alone = zero;
      for (const auto& range : kAlone) {
        // units - first <= count - 1, unsigned: saturating subtraction gives zero.
        const __m128i offset =
            _mm_sub_epi16(units, _mm_set1_epi16(static_cast<short>(range.first)));
        const __m128i over =
            _mm_subs_epu16(offset, _mm_set1_epi16(static_cast<short>(range.count - 1)));
        alone = _mm_or_si128(alone, _mm_cmpeq_epi16(over, zero));
      }
      if (_mm_movemask_epi8(alone) != 0xFFFF) return false;
    }
#endif
    for (; j < count; ++j) {
      bool alone = false;
      for (const auto& range : kAlone) {
        alone |= static_cast<std::uint16_t>(input[j] - range.first) < range.count;
      }
      if (!alone) return false;
    }
    return true;
  }

  std::uint64_t bits_[0x10000 / 64] = {};
};

const JoinTable& Joins() {
  static const JoinTable table;
  return table;
}

// Composes each base character with the combining marks after it where a precomposed character
// exists. This is the composition half of NFC only: no decomposition first, so characters such as
// the CJK compatibility ideographs keep their own code (and their own GBK bytes). Gives nothing
// when no character of the input can combine with the one before it.
std::optional<std::u16string> ComposeMarks(const char16_t* input, std::size_t length) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::nullopt;
  const auto count = static_cast<int32_t>(length);

  if (!Joins().AnyMayJoin(input, length)) return std::nullopt;

  // Canonical composition: a character joins the last starter unless something between them
  // blocks it (a starter, or a mark of the same or a higher combining class).
  std::vector<UChar32> codePoints;
  codePoints.reserve(length);
  std::ptrdiff_t starter = -1;
  uint8_t lastClass = 0;
  for (int32_t i = 0; i < count;) {
    UChar32 c;
    U16_NEXT(input, i, count, c);
    const uint8_t combiningClass = unorm2_getCombiningClass(nfc, c);
    if (starter >= 0) {
      const bool adjacent = static_cast<std::ptrdiff_t>(codePoints.size()) == starter + 1;
      if (adjacent || (lastClass != 0 && lastClass < combiningClass)) {
        const UChar32 composite = unorm2_composePair(nfc, codePoints[starter], c);
        if (composite >= 0) {
          codePoints[starter] = composite;
          continue;
        }
      }
    }
    if (combiningClass == 0) starter = static_cast<std::ptrdiff_t>(codePoints.size());
    lastClass = combiningClass;
    codePoints.push_back(c);
  }
  std::u16string out;
  out.reserve(length);
  for (UChar32 c : codePoints) {
    if (U_IS_BMP(c)) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

// What WideCharToMultiByte writes: the input, composed first when the flags ask for it, in the
// code page.
std::optional<Encoded> Encode(unsigned codePage, std::uint32_t flags, const char16_t* input,
                              std::size_t length, const std::optional<std::string>& substitute,
                              bool wantOffsets) {
  std::optional<std::u16string> composed;
  if (flags & WC_COMPOSITECHECK) composed = ComposeMarks(input, length);
  if (composed)
    return FromUnicode(codePage, composed->data(), composed->size(), substitute, wantOffsets);
  return FromUnicode(codePage, input, length, substitute, wantOffsets);
}

// The longest prefix of at most capacity units that does not split a surrogate pair.
std::size_t WholeUnits(const std::u16string& units, std::size_t capacity) {
  if (capacity >= units.size()) return units.size();
  if (capacity > 0 && U16_IS_LEAD(units[capacity - 1]) && U16_IS_TRAIL(units[capacity])) {
    return capacity - 1;
  }
  return capacity;
}

// The longest prefix of at most capacity bytes that does not split the bytes of one character.
std::size_t WholeBytes(const Encoded& encoded, std::size_t capacity) {
  if (capacity >= encoded.bytes.size()) return encoded.bytes.size();
  std::size_t end = capacity;
  while (end > 0 && encoded.offsets[end] == encoded.offsets[end - 1]) --end;
  return end;
}

// The call shape's size query and its filling call would convert the same input twice. The size
// query keeps what it converted, with a copy of its input, for the next call on the same thread;
// a filling call with the same code page, flags, default character and input bytes takes it
// instead of converting again. Any other call drops it.
struct LastSizeQuery {
  bool valid = false;
  bool toWide = false;
  unsigned codePage = 0;
  std::uint32_t flags = 0;
  std::optional<std::string> substitute;
  std::string input;
  std::u16string wide;
  Encoded narrow;

  bool Matches(bool wantWide, unsigned page, std::uint32_t callFlags,
               const std::optional<std::string>& callSubstitute, const void* bytes,
               std::size_t size) const {
    return valid && toWide == wantWide && codePage == page && flags == callFlags &&
           substitute == callSubstitute && input.size() == size &&
           std::memcmp(input.data(), bytes, size) == 0;
  }
  void Drop() {
    valid = false;
    std::string().swap(input);
    std::u16string().swap(wide);
    narrow = Encoded();
  }
};

thread_local LastSizeQuery lastSizeQuery;

// The traditional-to-simplified transliterator is expensive to build; it is built once and every
// call works on a clone of its own.
const icu::Transliterator* SimplifiedPrototype() {
  static const icu::Transliterator* const prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Transliterator* made =
        icu::Transliterator::createInstance("Traditional-Simplified", UTRANS_FORWARD, status);
    if (U_FAILURE(status)) {
      delete made;
      return static_cast<icu::Transliterator*>(nullptr);
    }
    return made;
  }();
  return prototype;
}

// Maps every character on its own; one that the transliterator turns into anything but a single
// character stays as it was.
std::u16string ToSimplified(const std::u16string& text) {
  const icu::Transliterator* prototype = SimplifiedPrototype();
  if (!prototype) return text;
  std::unique_ptr<icu::Transliterator> transliterator(prototype->clone());
  std::unordered_map<UChar32, UChar32> seen;
  std::u16string out;
  out.reserve(text.size());
  const auto count = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < count;) {
    UChar32 c;
    U16_NEXT(text.data(), i, count, c);
    UChar32 mapped = c;
    if (c >= 0x80) {
      auto found = seen.find(c);
      if (found != seen.end()) {
        mapped = found->second;
      } else {
        icu::UnicodeString one(c);
        transliterator->transliterate(one);
        if (one.countChar32() == 1) mapped = one.char32At(0);
        seen.emplace(c, mapped);
      }
    }
    if (U_IS_BMP(mapped)) {
      out.push_back(static_cast<char16_t>(mapped));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(mapped)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(mapped)));
    }
  }
  return out;
}

}  // namespace

int MultiByteToWideChar(unsigned codePage, std::uint32_t flags, const char* input, int inputLength,
                        char16_t* output, int outputCapacity) {
  if (!ConverterName(codePage) || flags != 0 || !input || inputLength == 0 || inputLength < -1 ||
      outputCapacity < 0 || (outputCapacity > 0 && !output)) {
    return 0;
  }
  const std::size_t length =
      inputLength == -1 ? std::strlen(input) + 1 : static_cast<std::size_t>(inputLength);
  const std::optional<std::string> noSubstitute;

  std::u16string wide;
  if (outputCapacity > 0 &&
      lastSizeQuery.Matches(true, codePage, flags, noSubstitute, input, length)) {
    wide = std::move(lastSizeQuery.wide);
    lastSizeQuery.Drop();
  } else {
    lastSizeQuery.Drop();
    std::optional<std::u16string> converted = ToUnicode(codePage, input, length);
    if (!converted) return 0;
    wide = std::move(*converted);
  }
  if (wide.size() > static_cast<std::size_t>(INT32_MAX)) return 0;
  const int needed = static_cast<int>(wide.size());

  if (outputCapacity == 0) {
    lastSizeQuery.valid = true;
    lastSizeQuery.toWide = true;
    lastSizeQuery.codePage = codePage;
    lastSizeQuery.flags = flags;
    lastSizeQuery.substitute = noSubstitute;
    lastSizeQuery.input.assign(input, length);
    lastSizeQuery.wide = std::move(wide);
    return needed;
  }
  const std::size_t fits = WholeUnits(wide, static_cast<std::size_t>(outputCapacity));
  std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(fits), output);
  return fits == wide.size() ? needed : 0;
}

int WideCharToMultiByte(unsigned codePage, std::uint32_t flags, const char16_t* input,
                        int inputLength, char* output, int outputCapacity, const char* defaultChar,
                        bool* usedDefault) {
  if (!ConverterName(codePage) || !input || inputLength == 0 || inputLength < -1 ||
      outputCapacity < 0 || (outputCapacity > 0 && !output)) {
    return 0;
  }
  if (codePage == CP_UTF8) {
    if (flags != 0 || defaultChar || usedDefault) return 0;
  } else if ((flags & ~WC_COMPOSITECHECK) != 0) {
    return 0;
  }
  const std::size_t length = inputLength == -1 ? std::char_traits<char16_t>::length(input) + 1
                                               : static_cast<std::size_t>(inputLength);
  std::optional<std::string> substitute;
  if (defaultChar) {
    // The first character of the string: a lead byte and its trail, or one byte, which is the
    // zero byte when the string is empty.
    const bool pair =
        IsLeadByte(codePage, static_cast<unsigned char>(defaultChar[0])) && defaultChar[1] != '\0';
    substitute = std::string(defaultChar, pair ? 2 : 1);
  }

  Encoded encoded;
  if (outputCapacity > 0 &&
      lastSizeQuery.Matches(false, codePage, flags, substitute, input, length * sizeof(char16_t))) {
    encoded = std::move(lastSizeQuery.narrow);
    lastSizeQuery.Drop();
  } else {
    lastSizeQuery.Drop();
    std::optional<Encoded> converted =
        Encode(codePage, flags, input, length, substitute, outputCapacity > 0);
    if (!converted) return 0;
    encoded = std::move(*converted);
  }
  if (encoded.bytes.size() > static_cast<std::size_t>(INT32_MAX)) return 0;
  const int needed = static_cast<int>(encoded.bytes.size());
  if (usedDefault) *usedDefault = encoded.usedDefault;

  if (outputCapacity == 0) {
    lastSizeQuery.valid = true;
    lastSizeQuery.toWide = false;
    lastSizeQuery.codePage = codePage;
    lastSizeQuery.flags = flags;
    lastSizeQuery.substitute = substitute;
    lastSizeQuery.input.assign(reinterpret_cast<const char*>(input), length * sizeof(char16_t));
    lastSizeQuery.narrow = std::move(encoded);
    return needed;
  }
  if (encoded.bytes.size() <= static_cast<std::size_t>(outputCapacity)) {
    std::memcpy(output, encoded.bytes.data(), encoded.bytes.size());
    return needed;
  }
  if (encoded.offsets.size() != encoded.bytes.size()) {
    // Served from a size query, which keeps no offsets: find the character ends again.
    std::optional<Encoded> again = Encode(codePage, flags, input, length, substitute, true);
    if (!again) return 0;
    encoded = std::move(*again);
  }
  const std::size_t fits = WholeBytes(encoded, static_cast<std::size_t>(outputCapacity));
  std::memcpy(output, encoded.bytes.data(), fits);
  return 0;
}

int LCMapStringA(std::uint32_t locale, std::uint32_t flags, const char* src, int srcLength,
                 char* dst, int dstCapacity) {
  (void)locale;  // the text is GBK, the system's code page, whatever the locale
  if (flags != LCMAP_SIMPLIFIED_CHINESE || !src || srcLength == 0 || srcLength < -1 ||
      dstCapacity < 0 || (dstCapacity > 0 && !dst)) {
    return 0;
  }
  const std::size_t length =
      srcLength == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLength);
  std::optional<std::u16string> wide = ToUnicode(CP_GBK, src, length);
  if (!wide) return 0;
  const std::u16string simplified = ToSimplified(*wide);
  std::optional<Encoded> encoded =
      FromUnicode(CP_GBK, simplified.data(), simplified.size(), std::nullopt, true);
  if (!encoded) return 0;
  // One character for one: the result is never longer than what it maps.
  const std::size_t produced = WholeBytes(*encoded, length);
  if (produced > static_cast<std::size_t>(INT32_MAX)) return 0;
  if (dstCapacity == 0) return static_cast<int>(produced);
  const std::size_t fits = WholeBytes(*encoded, std::min(produced, std::size_t(dstCapacity)));
  std::memcpy(dst, encoded->bytes.data(), fits);
  return fits == produced ? static_cast<int>(produced) : 0;
}

}  // namespace lg
