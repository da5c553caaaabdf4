// Vector instructions beyond the x86-64 baseline, for the few loops that gain from them: a
// function marked LINKGRAB_AVX2 may use AVX2 (and POPCNT) and runs only when HasAvx2() holds.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LINKGRAB_HAS_AVX2_PATH 1
#define LINKGRAB_AVX2 __attribute__((target("avx2,popcnt")))
#endif

namespace lg {

// Whether this processor has AVX2 and POPCNT; false where no such path is built.
inline bool HasAvx2() {
#if defined(LINKGRAB_HAS_AVX2_PATH)
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return has;
#else
  return false;
#endif
}

}  // namespace lg
