// AppState: whole reads and replacements under concurrent use, and its release at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "jobs/app_state.h"

namespace lg {
namespace {

constexpr AppText kFields[] = {
    AppText::pageUrl,  AppText::postBody,     AppText::fileId,         AppText::hashKey,
    AppText::pageText, AppText::plainAddress, AppText::thunderAddress, AppText::flashgetAddress};

TEST(AppStateTest, FieldsStartEmptyAndAreReplacedWhole) {
  AppState state;
  for (AppText field : kFields) EXPECT_EQ(state.Read(field), Text());
  EXPECT_EQ(state.workerThread, 0u);
  int n = 0;
  for (AppText field : kFields) state.Replace(field, Text("value" + std::to_string(n++)));
  n = 0;
  for (AppText field : kFields) EXPECT_EQ(state.Read(field), Text("value" + std::to_string(n++)));
  state.Replace(AppText::hashKey, Text());
  EXPECT_EQ(state.Read(AppText::hashKey), Text());
  EXPECT_EQ(state.Read(AppText::fileId), Text("value2"));
}

// Writers replace one field with texts of different lengths while readers read it; every read
// must be one of the texts written, never a mix or a freed one (ASan/TSan see the rest).
TEST(AppStateTest, ConcurrentReadersSeeOnlyWholeValues) {
  AppState state;
  const Text shortText("a");
  const Text longText(std::string(4096, 'b'));
  std::vector<std::thread> threads;
  std::atomic<int> torn{0};
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i)
        state.Replace(AppText::plainAddress, i % 2 ? shortText : longText);
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        const Text seen = state.Read(AppText::plainAddress);
        if (seen != Text() && seen != shortText && seen != longText) ++torn;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(AppStateTest, ReleaseEmptiesEveryFieldAndLaterWritesAreDropped) {
  AppState state;
  for (AppText field : kFields) state.Replace(field, Text("kept"));
  state.workerThread = 7;
  state.Release();
  for (AppText field : kFields) EXPECT_EQ(state.Read(field), Text());
  // A job thread that outlives the window writes after the release: nothing comes back.
  state.Replace(AppText::plainAddress, Text("late"));
  EXPECT_EQ(state.Read(AppText::plainAddress), Text());
  EXPECT_EQ(state.workerThread, 7u);  // the handle is not the release's business
}

TEST(AppStateTest, TheProgramHasOneState) {
  EXPECT_EQ(&TheAppState(), &TheAppState());
}

}  // namespace
}  // namespace lg
