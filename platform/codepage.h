// The Windows code-page calls the text conversions are written against, over ICU: code pages
// CP_ACP (GBK here), 936 (GBK), 950 (Big5) and 65001 (UTF-8), UTF-16 units as char16_t.
//
// As on Windows: an output capacity of 0 asks for the size only; an input length of -1 converts up
// to and including the first NUL; an input length of 0, an unknown code page or unknown flags give
// 0 and write nothing; a too small output receives the whole characters that fit and the call
// gives 0. A character without a form in the target code page becomes "?", or the given default
// character. The calls keep nothing between them and may run on any thread at once.
#pragma once

#include <cstdint>

namespace lg {

inline constexpr unsigned CP_ACP = 0;  // the system's ANSI code page: GBK
inline constexpr unsigned CP_GBK = 936;
inline constexpr unsigned CP_BIG5 = 950;
inline constexpr unsigned CP_UTF8 = 65001;

inline constexpr std::uint32_t WC_COMPOSITECHECK = 0x200;
inline constexpr std::uint32_t LCMAP_SIMPLIFIED_CHINESE = 0x02000000;
inline constexpr std::uint32_t LOCALE_ZH_CN = 0x0804;  // 2052, Chinese (PRC)

// Converts input (inputLength bytes, or up to and including the first NUL when -1) from codePage
// to UTF-16. Gives the number of units written, or the number needed when outputCapacity is 0.
// Flags: only 0. Bytes that are not valid in the code page become U+FFFD.
int MultiByteToWideChar(unsigned codePage, std::uint32_t flags, const char* input, int inputLength,
                        char16_t* output, int outputCapacity);

// Converts UTF-16 input to codePage. Flags: 0 or WC_COMPOSITECHECK (base character and combining
// marks composed first). defaultChar, when given, is a NUL-terminated string whose first character
// (one byte, or a GBK/Big5 lead byte and its trail) replaces every character without a form; an
// empty string gives a zero byte. usedDefault, when given, tells whether that happened. For UTF-8
// both must be null and flags 0, as on Windows; unpaired surrogates become U+FFFD there.
int WideCharToMultiByte(unsigned codePage, std::uint32_t flags, const char16_t* input,
                        int inputLength, char* output, int outputCapacity, const char* defaultChar,
                        bool* usedDefault);

// LCMAP_SIMPLIFIED_CHINESE only: maps the GBK bytes of src (srcLength, or up to and including the
// first NUL when -1) to simplified characters, one character for one. The output never runs longer
// than the input. Gives the bytes written, or needed when dstCapacity is 0; 0 for other flags.
int LCMapStringA(std::uint32_t locale, std::uint32_t flags, const char* src, int srcLength,
                 char* dst, int dstCapacity);

}  // namespace lg
