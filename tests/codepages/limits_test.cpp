// The code-page conversions at the edges of memory: sizes too large to double in an int, and
// allocations that fail. Either gives the conversion's empty result; neither ends the program.
// This executable replaces the global operator new so that a test can make allocations fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "text/codepages.h"

namespace {

// Allocations of at least this many bytes fail while a test asks for it.
std::atomic<std::size_t> gFailFrom{0};

}  // namespace

void* operator new(std::size_t size) {
  const std::size_t failFrom = gFailFrom.load(std::memory_order_relaxed);
  if (failFrom != 0 && size >= failFrom) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace lg {
namespace {

// Makes every allocation of at least bytes fail while it lives.
class FailingAllocations {
 public:
  explicit FailingAllocations(std::size_t bytes) { gFailFrom = bytes; }
  ~FailingAllocations() { gFailFrom = 0; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

struct Conversion {
  const char* name;
  std::function<bool()> givesEmpty;  // runs the conversion; whether its result is empty
};

TEST(CodePageLimits, ConversionsGiveTheEmptyResultWhenMemoryRunsOut) {
  // 64 Ki characters: each conversion needs a buffer far above the failing size.
  const Text ascii(std::string(65536, 'a'));
  std::string chinese;
  for (int i = 0; i < 32768; ++i) chinese += "\xD6\xD0";  // GBK 中
  const Text gbkText(chinese);
  std::string big5;
  for (int i = 0; i < 32768; ++i) big5 += "\xA4\xA4";  // Big5 中
  const Text big5Text(big5);
  const ByteBuffer utf8(std::string(65536, 'a'));
  const ByteBuffer utf16 = GbkToUtf16(gbkText);
  const std::u16string units(65536, u'a');
  ASSERT_FALSE(utf16.empty());

  const Conversion conversions[] = {
      {"Utf8BytesToGbk", [&] { return Utf8BytesToGbk(utf8).empty(); }},
      {"Utf8BytesToUtf16", [&] { return Utf8BytesToUtf16(utf8).empty(); }},
      {"Utf16BytesToGbk", [&] { return Utf16BytesToGbk(utf16).empty(); }},
      {"Utf8ToGbk", [&] { return Utf8ToGbk(ascii).empty(); }},
      {"MultiByteToUtf16", [&] { return MultiByteToUtf16(ascii).empty(); }},
      {"Utf16ToMultiByte", [&] { return Utf16ToMultiByte(utf16).empty(); }},
      {"Big5ToSimplifiedGbk", [&] { return Big5ToSimplifiedGbk(big5Text).empty(); }},
      {"Big5ToGbk", [&] { return Big5ToGbk(big5Text).empty(); }},
      {"TraditionalToSimplified", [&] { return TraditionalToSimplified(gbkText).empty(); }},
      {"GbkToUtf16", [&] { return GbkToUtf16(gbkText).empty(); }},
      {"RepeatZeroByte", [&] { return RepeatZeroByte(65536).empty(); }},
      {"RepeatSpace", [&] { return RepeatSpace(65536).empty(); }},
      {"GbkToUnicode", [&] { return GbkToUnicode(gbkText).empty(); }},
      {"UnicodeToGbk", [&] { return UnicodeToGbk(units).empty(); }},
  };
  for (const Conversion& conversion : conversions) {
    SCOPED_TRACE(conversion.name);
    EXPECT_FALSE(conversion.givesEmpty());
    bool empty = false;
    {
      FailingAllocations failing(16 * 1024);
      EXPECT_NO_THROW(empty = conversion.givesEmpty());
    }
    EXPECT_TRUE(empty);
    EXPECT_FALSE(conversion.givesEmpty());  // and it works again once memory is there
  }
}

// The memory this machine could still hand out, in bytes.
std::size_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::size_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return 0;
}

// 2^30 characters take 2^31 bytes as UTF-16, one more than an int holds: the conversion refuses
// such sizes instead of sizing its buffer with an overflowed count.
TEST(CodePageLimits, TextOfAGigaCharacterIsRefusedWithTheEmptyResult) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a gigabyte under ThreadSanitizer's shadow memory is too much";
#endif
  constexpr std::size_t kGiga = std::size_t{1} << 30;
  // The text and room for its UTF-16 form, with a margin.
  if (AvailableMemory() < 6 * kGiga) GTEST_SKIP() << "needs 6 GiB of free memory";
  const Text huge(std::string(kGiga, 'a'));
  EXPECT_TRUE(MultiByteToUtf16(huge).empty());
}

}  // namespace
}  // namespace lg
