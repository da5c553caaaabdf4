// Counting the UTF-16 units of well-formed UTF-8 with AVX2, 32 bytes at a time. Well-formed is
// what Unicode's table of well-formed byte sequences says: no byte C0, C1 or F5 to FF; a lead
// byte followed by exactly the continuation bytes it announces; no overlong forms (E0 then below
// A0, F0 then below 90), no surrogates (ED then A0 or more), nothing beyond U+10FFFF (F4 then 90
// or more). Each check is a comparison of a byte with the one, two or three bytes before it.
#include "platform/utf8_units.h"

#include <cstdint>
#include <cstring>

#include "platform/simd.h"

namespace lg {
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

#if defined(LINKGRAB_HAS_AVX2_PATH)

// Each byte of x that is at least value, as 0xFF.
LINKGRAB_AVX2 inline __m256i AtLeast(__m256i x, unsigned char value) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(static_cast<char>(value))), x);
}

LINKGRAB_AVX2 inline __m256i Equal(__m256i x, unsigned char value) {
  return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(value)));
}

// The bytes of block moved on by N places, the last N bytes of previous coming in first: at each
// place, the byte N places before it.
template <int N>
LINKGRAB_AVX2 inline __m256i Before(__m256i block, __m256i previous) {
  return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - N);
}

struct Scan {
  __m256i previous;
  __m256i errors;
  std::size_t continuations;
  std::size_t fourByteLeads;

  LINKGRAB_AVX2 void Add(__m256i block) {
    const __m256i one = Before<1>(block, previous);
    const __m256i two = Before<2>(block, previous);
    const __m256i three = Before<3>(block, previous);
    // Continuation bytes, 80 to BF, are the signed bytes below -64.
    const __m256i continuation = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), block);
    // A byte must continue a character when a lead byte (C0 or more) is just before it, a lead of
    // three or four bytes (E0 or more) two places before, or one of four (F0 or more) three.
    const __m256i needed = _mm256_or_si256(_mm256_or_si256(AtLeast(one, 0xC0), AtLeast(two, 0xE0)),
                                           AtLeast(three, 0xF0));
    __m256i bad = _mm256_xor_si256(needed, continuation);
    bad = _mm256_or_si256(bad, AtLeast(block, 0xF5));
    bad = _mm256_or_si256(
        bad, Equal(_mm256_and_si256(block, _mm256_set1_epi8(static_cast<char>(0xFE))), 0xC0));
    // The second byte's narrower ranges after E0, ED, F0 and F4.
    const __m256i fromA0 = AtLeast(block, 0xA0);
    const __m256i from90 = AtLeast(block, 0x90);
    bad = _mm256_or_si256(bad, _mm256_andnot_si256(fromA0, Equal(one, 0xE0)));
    bad = _mm256_or_si256(bad, _mm256_and_si256(fromA0, Equal(one, 0xED)));
    bad = _mm256_or_si256(bad, _mm256_andnot_si256(from90, Equal(one, 0xF0)));
    bad = _mm256_or_si256(bad, _mm256_and_si256(from90, Equal(one, 0xF4)));
    errors = _mm256_or_si256(errors, bad);
    continuations += static_cast<unsigned>(
        __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(continuation))));
    fourByteLeads += static_cast<unsigned>(
        __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(AtLeast(block, 0xF0)))));
    previous = block;
  }
};

LINKGRAB_AVX2 std::optional<std::size_t> CountWithAvx2(const char* input, std::size_t length) {
  Scan scan{_mm256_setzero_si256(), _mm256_setzero_si256(), 0, 0};
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    scan.Add(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i)));
  }
  // The rest, then a block of zero bytes: a character cut short at the end has a zero byte where
  // its continuation should be. Zero bytes add no continuation and no lead.
  char rest[32] = {};
  std::memcpy(rest, input + i, length - i);
  scan.Add(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rest)));
  scan.Add(_mm256_setzero_si256());
  if (!_mm256_testz_si256(scan.errors, scan.errors)) return std::nullopt;
  // Every character has one byte that is no continuation, and one of four bytes gives two units.
  return length - scan.continuations + scan.fourByteLeads;
}

#endif

}  // namespace

std::optional<std::size_t> WellFormedUtf8Units(const char* input, std::size_t length) {
#if defined(LINKGRAB_HAS_AVX2_PATH)
  if (HasAvx2()) return CountWithAvx2(input, length);
#endif
  (void)input;
  (void)length;
  return std::nullopt;
}

std::size_t Utf8Cut(const char* input, std::size_t want) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input);
  // A part that is not well-formed is at most a lead byte and three continuation bytes, like a
  // character: a continuation byte with three more before it starts a part of its own.
  std::size_t cut = want;
  while (IsContinuation(bytes[cut]) &&
         !(IsContinuation(bytes[cut - 1]) && IsContinuation(bytes[cut - 2]) &&
           IsContinuation(bytes[cut - 3]))) {
    --cut;
  }
  return cut;
}

}  // namespace lg
