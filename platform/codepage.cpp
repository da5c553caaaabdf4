// The Windows code-page calls over ICU converters, normalisation data and transliterators.
#include "platform/codepage.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/simd.h"
#include "platform/utf8_units.h"

namespace lg {
namespace {

// --- Converters ------------------------------------------------------------------------------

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

bool IsGbk(unsigned codePage) {
  return codePage == CP_ACP || codePage == CP_GBK;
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

// Makes room for at least size elements. Buffers only grow: their size is their capacity, and
// the caller keeps the length it uses.
template <typename String>
typename String::value_type* Room(String& buffer, std::size_t size) {
  if (buffer.size() < size) buffer.resize(std::max(size, buffer.size() + buffer.size() / 2));
  return buffer.data();
}

// --- To UTF-16 -------------------------------------------------------------------------------

// Converts bytes of the code page (GBK or Big5; UTF-8 has its own way below) to UTF-16 into out,
// from its start; bytes that are not valid there become U+FFFD. Gives the number of units, or
// nothing when ICU fails.
std::optional<std::size_t> Decode(unsigned codePage, const char* input, std::size_t length,
                                  std::u16string& out) {
  ConverterPtr converter = OpenConverter(ConverterName(codePage));
  if (!converter) return std::nullopt;
  Room(out, length + 1);
  const char* source = input;
  char16_t* target = out.data();
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, out.data() + out.size(), &source, input + length,
                   nullptr, true, &status);
    const std::size_t written = static_cast<std::size_t>(target - out.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      target = Room(out, 2 * out.size()) + written;
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    return written;
  }
}

// --- From UTF-16 -----------------------------------------------------------------------------

// Substitutes as ICU does by default and notes that it did.
void SubstituteAndRecord(const void* context, UConverterFromUnicodeArgs* args,
                         const UChar* codeUnits, int32_t length, UChar32 codePoint,
                         UConverterCallbackReason reason, UErrorCode* status) {
  if (reason <= UCNV_IRREGULAR) *static_cast<bool*>(const_cast<void*>(context)) = true;
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, status);
}

// A converter to the code page whose characters without a form become its "?", or substitute
// when given, and set *usedDefault.
ConverterPtr OpenEncoder(unsigned codePage, const std::optional<std::string>& substitute,
                         bool* usedDefault) {
  ConverterPtr converter = OpenConverter(ConverterName(codePage));
  if (!converter) return converter;
  UErrorCode status = U_ZERO_ERROR;
  if (substitute) {
    ucnv_setSubstChars(converter.get(), substitute->data(), static_cast<int8_t>(substitute->size()),
                       &status);
  }
  ucnv_setFromUCallBack(converter.get(), SubstituteAndRecord, usedDefault, nullptr, nullptr,
                        &status);
  if (U_FAILURE(status)) converter.reset();
  return converter;
}

// Converts input with the converter into out from position written on, and moves written past
// the new bytes. With offsets, also gives each new byte the index of its source unit plus
// sourceBase. False when ICU fails.
bool AppendFromUnicode(UConverter* converter, const char16_t* input, std::size_t length,
                       std::string& out, std::size_t& written, std::vector<int32_t>* offsets,
                       int32_t sourceBase) {
  const auto perUnit = static_cast<std::size_t>(ucnv_getMaxCharSize(converter));
  Room(out, written + length * perUnit + 16);
  if (offsets && offsets->size() < out.size()) offsets->resize(out.size());
  const char16_t* source = input;
  char* target = out.data() + written;
  for (;;) {
    const std::size_t before = static_cast<std::size_t>(target - out.data());
    const auto base = static_cast<int32_t>(sourceBase + (source - input));
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter, &target, out.data() + out.size(), &source, input + length,
                     offsets ? offsets->data() + before : nullptr, true, &status);
    written = static_cast<std::size_t>(target - out.data());
    if (offsets && base > 0) {
      // ICU counts the offsets of each call from where that call started.
      for (std::size_t i = before; i < written; ++i) {
        if ((*offsets)[i] >= 0) (*offsets)[i] += base;
      }
    }
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      target = Room(out, 2 * out.size()) + written;
      if (offsets) offsets->resize(out.size());
      continue;
    }
    return U_SUCCESS(status);
  }
}

// --- Composition -----------------------------------------------------------------------------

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

  bool MayJoin(char16_t unit) const { return (bits_[unit >> 6] >> (unit & 63)) & 1; }

  // Whether any unit of input from position first on may join the one before it.
  bool AnyMayJoin(const char16_t* input, std::size_t length, std::size_t first = 1) const {
    constexpr std::size_t kChunk = 256;
    for (std::size_t i = std::max<std::size_t>(first, 1); i < length; i += kChunk) {
      const std::size_t end = std::min(length, i + kChunk);
      if (AllSurelyAlone(input + i, end - i)) continue;
      std::uint64_t any = 0;
      for (std::size_t j = i; j < end; ++j) any |= bits_[input[j] >> 6] >> (input[j] & 63);
      if (any & 1) return true;
    }
    return false;
  }

 private:
  // Ranges without any character that joins the one before it, so that common text (Latin,
  // punctuation, CJK symbols, ideographs, full-width forms) is passed over quickly.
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
        // units - first <= count - 1, unsigned: the saturating subtraction leaves zero.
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
// exists, into out. This is the composition half of NFC only: no decomposition first, so
// characters such as the CJK compatibility ideographs keep their own code (and their own GBK
// bytes). False, with out untouched, when no character of the input can join the one before it.
bool ComposeMarks(const char16_t* input, std::size_t length, std::u16string& out) {
  if (!Joins().AnyMayJoin(input, length)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return false;

  // Canonical composition: a character joins the last starter unless something between them
  // blocks it (a starter, or a mark of the same or a higher combining class).
  std::vector<UChar32> codePoints;
  codePoints.reserve(length);
  std::ptrdiff_t starter = -1;
  uint8_t lastClass = 0;
  const auto count = static_cast<int32_t>(length);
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
  out.clear();
  for (UChar32 c : codePoints) {
    if (U_IS_BMP(c)) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return true;
}

// The GBK bytes of every character of the Basic Multilingual Plane that ICU's windows-936-2000
// table maps, read off that table once: one byte b is kept as 0x100 | b, two bytes as they are
// (their lead byte is 0x81 or more), no form (and a surrogate) as 0.
class GbkTable {
 public:
  GbkTable() : entries_(0x10000, 0) {
    std::u16string all;
    for (UChar32 c = 0; c < 0x10000; ++c) {
      if (!U16_IS_SURROGATE(c)) all.push_back(static_cast<char16_t>(c));
    }
    ConverterPtr converter = OpenConverter(ConverterName(CP_GBK));
    if (!converter) return;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr,
                          &status);
    std::string bytes;
    std::size_t written = 0;
    std::vector<int32_t> offsets;
    if (U_FAILURE(status) ||
        !AppendFromUnicode(converter.get(), all.data(), all.size(), bytes, written, &offsets, 0)) {
      return;
    }
    for (std::size_t i = 0; i < written;) {
      std::size_t end = i + 1;
      while (end < written && offsets[end] == offsets[i]) ++end;
      const char16_t c = all[static_cast<std::size_t>(offsets[i])];
      const auto first = static_cast<unsigned char>(bytes[i]);
      if (end - i == 1) {
        entries_[c] = static_cast<std::uint16_t>(0x100 | first);
      } else if (end - i == 2 && first >= 0x81) {
        entries_[c] =
            static_cast<std::uint16_t>(first << 8 | static_cast<unsigned char>(bytes[i + 1]));
      }
      i = end;
    }
    // A character that may join the one before it always takes the slow way, where the
    // composition check looks at it.
    const JoinTable& joins = Joins();
    for (UChar32 c = 0; c < 0x10000; ++c) {
      if (joins.MayJoin(static_cast<char16_t>(c))) entries_[c] = 0;
    }
    rangesHold_ = Holds(0x0000, 0x007F, 1) && Holds(0x4E00, 0x9FA5, 2) && Holds(0xFF01, 0xFF5E, 2);
  }
  std::uint16_t operator[](char16_t unit) const { return entries_[unit]; }

  // Whether every unit of U+0000 to U+007F has one byte, and every one of the ideographs U+4E00
  // to U+9FA5 and of the full-width forms U+FF01 to U+FF5E two: ranges a count may take whole.
  bool RangesHold() const { return rangesHold_; }

 private:
  bool Holds(char16_t first, char16_t last, int bytes) const {
    for (unsigned c = first; c <= last; ++c) {
      const std::uint16_t entry = entries_[c];
      if (entry == 0 || (entry < 0x200 ? 1 : 2) != bytes) return false;
    }
    return true;
  }

  std::vector<std::uint16_t> entries_;
  bool rangesHold_ = false;
};

// Never destroyed: job threads may still convert while the process runs its exit handlers.
const GbkTable& GbkBytes() {
  static const GbkTable* const table = new GbkTable();
  return *table;
}

// The unit at index i of units given as bytes, at any address.
char16_t UnitAt(const unsigned char* units, std::size_t i) {
  char16_t unit;
  std::memcpy(&unit, units + 2 * i, sizeof unit);
  return unit;
}

// Adds the GBK bytes of units[from, to) to total; false when one of them has no table entry.
bool AddTableBytes(const GbkTable& table, const unsigned char* units, std::size_t from,
                   std::size_t to, std::size_t& total) {
  for (std::size_t i = from; i < to; ++i) {
    const std::uint16_t entry = table[UnitAt(units, i)];
    if (entry == 0) return false;
    total += entry < 0x200 ? 1 : 2;
  }
  return true;
}

#if defined(LINKGRAB_HAS_AVX2_PATH)
// Each unit of x from first to first + span, as 0xFFFF: x - first <= span, unsigned, where the
// saturating subtraction leaves zero.
LINKGRAB_AVX2 inline __m256i Within(__m256i x, unsigned short first, unsigned short span) {
  return _mm256_cmpeq_epi16(
      _mm256_subs_epu16(_mm256_sub_epi16(x, _mm256_set1_epi16(static_cast<short>(first))),
                        _mm256_set1_epi16(static_cast<short>(span))),
      _mm256_setzero_si256());
}

// The count below, sixteen units at a time: a block of ASCII, ideographs and full-width forms
// alone is counted without the table.
LINKGRAB_AVX2 bool AddTableBytesAvx2(const GbkTable& table, const unsigned char* units,
                                     std::size_t length, std::size_t& total) {
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + 2 * i));
    const __m256i one = Within(x, 0x0000, 0x007F);
    const __m256i two =
        _mm256_or_si256(Within(x, 0x4E00, 0x9FA5 - 0x4E00), Within(x, 0xFF01, 0xFF5E - 0xFF01));
    const auto ones = static_cast<unsigned>(_mm256_movemask_epi8(one));
    const auto twos = static_cast<unsigned>(_mm256_movemask_epi8(two));
    if ((ones | twos) == 0xFFFFFFFFu) {
      total += 16 + static_cast<unsigned>(__builtin_popcount(twos)) / 2;
    } else if (!AddTableBytes(table, units, i, i + 16, total)) {
      return false;
    }
  }
  return AddTableBytes(table, units, i, length, total);
}
#endif

// The GBK bytes units (given as bytes, at any address) take when every one of them has a table
// entry: no composition can change them then, and no character lacks a form. Nothing otherwise.
std::optional<std::size_t> TableBytes(const unsigned char* units, std::size_t length) {
  const GbkTable& table = GbkBytes();
  std::size_t total = 0;
#if defined(LINKGRAB_HAS_AVX2_PATH)
  if (HasAvx2() && table.RangesHold()) {
    if (!AddTableBytesAvx2(table, units, length, total)) return std::nullopt;
    return total;
  }
#endif
  if (!AddTableBytes(table, units, 0, length, total)) return std::nullopt;
  return total;
}

// Writes the byte or bytes of a table entry at output; gives the place after them.
char* PutEntry(std::uint16_t entry, char* output) {
  if (entry < 0x200) {
    *output = static_cast<char>(entry & 0xFF);
    return output + 1;
  }
  output[0] = static_cast<char>(entry >> 8);
  output[1] = static_cast<char>(entry & 0xFF);
  return output + 2;
}

// Writes the GBK bytes of units (given as bytes, at any address) from the table into output,
// which has room for all of them: TableBytes counted them.
void EncodeByTable(const unsigned char* units, std::size_t length, char* output) {
  const GbkTable& table = GbkBytes();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight ASCII units at a time become their eight bytes.
  for (; i + 8 <= length;) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(x, _mm_set1_epi16(0x7F)),
                                          _mm_setzero_si128())) == 0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(output), _mm_packus_epi16(x, x));
      output += 8;
      i += 8;
      continue;
    }
    for (const std::size_t end = i + 8; i < end; ++i) {
      output = PutEntry(table[UnitAt(units, i)], output);
    }
  }
#endif
  for (; i < length; ++i) {
    output = PutEntry(table[UnitAt(units, i)], output);
  }
}

// Converts UTF-16 to the code page into out, from its start: characters without a form become
// the converter's "?", or substitute when given, and set usedDefault. With composeCheck the
// input is composed first (into composed) where a character of it may join the one before. With
// offsets, gives each byte the index of its source unit. The number of bytes, or nothing when ICU
// fails.
std::optional<std::size_t> Encode(unsigned codePage, bool composeCheck, const char16_t* input,
                                  std::size_t length, const std::optional<std::string>& substitute,
                                  std::string& out, std::vector<int32_t>* offsets,
                                  bool& usedDefault, std::u16string& composed) {
  usedDefault = false;
  ConverterPtr converter = OpenEncoder(codePage, substitute, &usedDefault);
  if (!converter) return std::nullopt;
  std::size_t written = 0;
  if (offsets || !IsGbk(codePage)) {
    if (composeCheck && ComposeMarks(input, length, composed)) {
      input = composed.data();
      length = composed.size();
    }
    if (!AppendFromUnicode(converter.get(), input, length, out, written, offsets, 0)) {
      return std::nullopt;
    }
    return written;
  }
  // GBK, the text of every page: the characters the table maps are looked up, and each run of
  // the others (no form, surrogates, combining marks) goes to ICU. GBK keeps no state from one
  // character to the next, so the pieces join to what one ICU call gives. A character that may
  // join the one before it is always in such a run, so the composition check looks only there.
  const GbkTable& table = GbkBytes();
  char* target = Room(out, 2 * length);
  std::size_t i = 0;
  while (i < length) {
    for (std::uint16_t entry; i < length && (entry = table[input[i]]) != 0; ++i) {
      target = PutEntry(entry, target);
    }
    if (i == length) break;
    const std::size_t start = i;
    while (i < length && table[input[i]] == 0) ++i;
    if (composeCheck && Joins().AnyMayJoin(input, i, start) &&
        ComposeMarks(input, length, composed)) {
      // Start again on the composed text.
      input = composed.data();
      length = composed.size();
      composeCheck = false;
      usedDefault = false;
      target = Room(out, 2 * length);
      i = 0;
      continue;
    }
    written = static_cast<std::size_t>(target - out.data());
    if (!AppendFromUnicode(converter.get(), input + start, i - start, out, written, nullptr, 0)) {
      return std::nullopt;
    }
    target = Room(out, written + 2 * (length - i)) + written;
  }
  return static_cast<std::size_t>(target - out.data());
}

// --- Cutting ---------------------------------------------------------------------------------

// The longest prefix of at most capacity units that does not split a surrogate pair.
std::size_t WholeUnits(const char16_t* units, std::size_t length, std::size_t capacity) {
  if (capacity >= length) return length;
  if (capacity > 0 && U16_IS_LEAD(units[capacity - 1]) && U16_IS_TRAIL(units[capacity])) {
    return capacity - 1;
  }
  return capacity;
}

// The longest prefix of at most capacity bytes that does not split the bytes of one character.
std::size_t WholeBytes(const std::vector<int32_t>& offsets, std::size_t length,
                       std::size_t capacity) {
  if (capacity >= length) return length;
  std::size_t end = capacity;
  while (end > 0 && offsets[end] == offsets[end - 1]) --end;
  return end;
}

// --- UTF-8 ------------------------------------------------------------------------------------

// The number of UTF-16 units UTF-8 input gives: counted where it is well-formed, else ICU's own
// count of what it would write. Nothing when ICU fails.
std::optional<std::size_t> Utf8Units(const char* input, std::size_t length) {
  if (const std::optional<std::size_t> units = WellFormedUtf8Units(input, length)) return units;
  int32_t needed = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(nullptr, 0, &needed, input, static_cast<int32_t>(length), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
  return static_cast<std::size_t>(needed);
}

// Converts UTF-8 input into output (room for capacity units, at any address) a piece at a time
// through a small buffer, so that a long input needs no second buffer of its size. Gives the
// number of units when all of them fit; else the whole characters that fit are written and the
// result is 0, as is that of an ICU failure.
int Utf8IntoUnits(const char* input, std::size_t length, char16_t* output, std::size_t capacity) {
  constexpr std::size_t kPiece = 8192;  // bytes of input; UTF-8 gives at most as many units
  char16_t piece[kPiece];
  auto* target = reinterpret_cast<unsigned char*>(output);
  std::size_t written = 0;
  for (std::size_t start = 0; start < length;) {
    const std::size_t end = length - start <= kPiece ? length : Utf8Cut(input, start + kPiece);
    // ICU's string function replaces ill-formed UTF-8 as its converter does (each maximal
    // ill-formed part by one U+FFFD) and is several times faster.
    int32_t units = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(piece, static_cast<int32_t>(kPiece), &units, input + start,
                         static_cast<int32_t>(end - start), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return 0;
    const auto count = static_cast<std::size_t>(units);
    const std::size_t fits = WholeUnits(piece, count, capacity - written);
    // Written as bytes: a caller may hand over the bytes of a UTF-16 buffer.
    std::memcpy(target + 2 * written, piece, fits * sizeof(char16_t));
    written += fits;
    if (fits < count) return 0;
    start = end;
  }
  return static_cast<int>(written);
}

// --- Traditional to simplified ---------------------------------------------------------------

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
std::u16string ToSimplified(const char16_t* text, std::size_t length) {
  std::u16string out(text, length);
  const icu::Transliterator* prototype = SimplifiedPrototype();
  if (!prototype) return out;
  std::unique_ptr<icu::Transliterator> transliterator(prototype->clone());
  if (!transliterator) return out;
  std::unordered_map<UChar32, UChar32> seen;
  out.clear();
  const auto count = static_cast<int32_t>(length);
  for (int32_t i = 0; i < count;) {
    UChar32 c;
    U16_NEXT(text, i, count, c);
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

// The number of units up to and including the first NUL unit. The units are read as bytes: a
// caller may hand over the bytes of a UTF-16 buffer.
std::size_t LengthWithNul(const char16_t* input) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input);
  std::size_t units = 0;
  while (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0) ++units;
  return units + 1;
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
  if (length > static_cast<std::size_t>(INT32_MAX)) return 0;
  const auto capacity = static_cast<std::size_t>(outputCapacity);

  if (codePage == CP_UTF8) {
    // Every page takes this way: the size is counted and the filling call converts straight
    // into its output (Utf8BytesToGbk 1 MiB page line).
    if (capacity > 0) return Utf8IntoUnits(input, length, output, capacity);
    const std::optional<std::size_t> units = Utf8Units(input, length);
    if (!units || *units > static_cast<std::size_t>(INT32_MAX)) return 0;
    return static_cast<int>(*units);
  }
  std::u16string wide;
  const std::optional<std::size_t> converted = Decode(codePage, input, length, wide);
  if (!converted || *converted > static_cast<std::size_t>(INT32_MAX)) return 0;
  const std::size_t needed = *converted;
  if (capacity == 0) return static_cast<int>(needed);
  const std::size_t fits = WholeUnits(wide.data(), needed, capacity);
  // Written as bytes: a caller may hand over the bytes of a UTF-16 buffer.
  std::memcpy(output, wide.data(), fits * sizeof(char16_t));
  return fits == needed ? static_cast<int>(needed) : 0;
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
  const std::size_t length =
      inputLength == -1 ? LengthWithNul(input) : static_cast<std::size_t>(inputLength);
  const auto capacity = static_cast<std::size_t>(outputCapacity);
  // The units are read as bytes: a caller may hand over the bytes of a UTF-16 buffer.
  const auto* units = reinterpret_cast<const unsigned char*>(input);

  if (IsGbk(codePage)) {
    // Text whose every character is in the table (every page) is counted, or written straight
    // into the output, from the table (Utf8BytesToGbk 1 MiB page line). What lacks a form, may
    // compose or does not fit takes the full conversion below.
    const std::optional<std::size_t> bytes = TableBytes(units, length);
    const bool fits = capacity == 0 ? bytes && *bytes <= static_cast<std::size_t>(INT32_MAX)
                                    : bytes && *bytes <= capacity;
    if (fits) {
      if (capacity > 0) EncodeByTable(units, length, output);
      if (usedDefault) *usedDefault = false;
      return static_cast<int>(*bytes);
    }
  }

  std::optional<std::string> substitute;
  if (defaultChar) {
    // The first character of the string: a lead byte and its trail, or one byte, which is the
    // zero byte when the string is empty.
    const bool pair =
        IsLeadByte(codePage, static_cast<unsigned char>(defaultChar[0])) && defaultChar[1] != '\0';
    substitute = std::string(defaultChar, pair ? 2 : 1);
  }
  // The conversion works on a copy of the units of its own, whatever their address.
  std::u16string copy(length, u'\0');
  std::memcpy(copy.data(), units, length * sizeof(char16_t));
  std::string bytes;
  std::u16string composed;
  bool used = false;
  const std::optional<std::size_t> converted =
      Encode(codePage, flags & WC_COMPOSITECHECK, copy.data(), length, substitute, bytes, nullptr,
             used, composed);
  if (!converted || *converted > static_cast<std::size_t>(INT32_MAX)) return 0;
  if (usedDefault) *usedDefault = used;
  const std::size_t needed = *converted;
  if (capacity == 0) return static_cast<int>(needed);
  if (needed <= capacity) {
    std::memcpy(output, bytes.data(), needed);
    return static_cast<int>(needed);
  }
  // Too little room: the whole characters that fit. Their ends come from a conversion with
  // offsets.
  std::vector<int32_t> offsets;
  const std::optional<std::size_t> again =
      Encode(codePage, flags & WC_COMPOSITECHECK, copy.data(), length, substitute, bytes, &offsets,
             used, composed);
  if (again) {
    const std::size_t fits = WholeBytes(offsets, *again, capacity);
    std::memcpy(output, bytes.data(), fits);
  }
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
  std::u16string wide;
  const std::optional<std::size_t> units = Decode(CP_GBK, src, length, wide);
  if (!units) return 0;
  const std::u16string simplified = ToSimplified(wide.data(), *units);
  std::string bytes;
  std::vector<int32_t> offsets;
  bool used = false;
  std::u16string composed;
  const std::optional<std::size_t> encoded =
      Encode(CP_GBK, false, simplified.data(), simplified.size(), std::nullopt, bytes, &offsets,
             used, composed);
  if (!encoded) return 0;
  // One character for one: the result is never longer than what it maps.
  const std::size_t produced = WholeBytes(offsets, *encoded, length);
  if (produced > static_cast<std::size_t>(INT32_MAX)) return 0;
  if (dstCapacity == 0) return static_cast<int>(produced);
  const std::size_t fits =
      WholeBytes(offsets, *encoded, std::min(produced, static_cast<std::size_t>(dstCapacity)));
  std::memcpy(dst, bytes.data(), fits);
  return fits == produced ? static_cast<int>(produced) : 0;
}

}  // namespace lg
