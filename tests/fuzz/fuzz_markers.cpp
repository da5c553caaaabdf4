// Fuzzes the marker routines against the models of reference_text.h, and checks what any caller
// relies on: TextBetween gives a piece of the source, TextBefore a prefix, TextAfterLast a suffix.
//
// Input: two control bytes (switches; start position), then the source, the left marker and the
// right marker, each ended by a NUL byte.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/reference_text.h"
#include "text/markers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lg;
  using namespace lg::fuzz;
  InputReader input(data, size);
  const std::uint8_t switches = input.Byte();
  const std::uint8_t startByte = input.Byte();
  const Text source(input.Field());
  const Text left(input.Field());
  const Text right(input.Field());
  const bool caseSwitch = switches & 1;
  const std::optional<int> start =
      (switches & 2) ? std::optional<int>(static_cast<std::int8_t>(startByte)) : std::nullopt;

  // As the program calls them (required arguments only), and with the input's switches.
  for (int round = 0; round < 2; ++round) {
    const std::optional<int> s = round == 0 ? std::nullopt : start;
    const bool matchCase = round == 0 ? false : caseSwitch;
    const bool ignoreCase = round == 0 ? false : caseSwitch;

    const Text between = TextBetween(source, left, right, s, matchCase);
    const std::string expectedBetween =
        ref::Between(source.view(), left.view(), right.view(), s, matchCase);
    FUZZ_CHECK(between.bytes() == expectedBetween, "TextBetween(%s, %s, %s) = %s, expected %s",
               Show(source.view()).c_str(), Show(left.view()).c_str(), Show(right.view()).c_str(),
               Show(between.view()).c_str(), Show(expectedBetween).c_str());
    FUZZ_CHECK(source.view().find(between.view()) != std::string_view::npos,
               "TextBetween result is not a piece of the source");

    const Text before = TextBefore(source, left, s, ignoreCase);
    const std::string expectedBefore = ref::Before(source.view(), left.view(), s, ignoreCase);
    FUZZ_CHECK(before.bytes() == expectedBefore, "TextBefore(%s, %s) = %s, expected %s",
               Show(source.view()).c_str(), Show(left.view()).c_str(), Show(before.view()).c_str(),
               Show(expectedBefore).c_str());
    FUZZ_CHECK(source.view().substr(0, before.view().size()) == before.view(),
               "TextBefore result is not a prefix of the source");

    const Text after = TextAfterLast(source, right, ignoreCase);
    const std::string expectedAfter = ref::AfterLast(source.view(), right.view(), ignoreCase);
    FUZZ_CHECK(after.bytes() == expectedAfter, "TextAfterLast(%s, %s) = %s, expected %s",
               Show(source.view()).c_str(), Show(right.view()).c_str(), Show(after.view()).c_str(),
               Show(expectedAfter).c_str());
    FUZZ_CHECK(after.view().size() <= source.view().size() &&
                   source.view().substr(source.view().size() - after.view().size()) == after.view(),
               "TextAfterLast result is not a suffix of the source");
  }
  return 0;
}
