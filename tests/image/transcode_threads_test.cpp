// TranscodeImage on several job threads at once, with no Qt application, the image plugins
// loading on first use from whichever thread comes first.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/transcode.h"
#include "image_test_support.h"

namespace lg {
namespace {

TEST(TranscodeImageOnThreads, ConcurrentCallsFromTheFirstUseOn) {
  const char* const inputs[] = {"sample.jpg", "sample.tif", "captcha.gif", "sample.png",
                                "sample.bmp"};
  std::vector<ByteBuffer> images;
  for (const char* input : inputs) images.push_back(test::ReadImageFixture(input));

  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < images.size(); ++i) {
          // Each thread starts with a different format, so the first uses of the plugins meet.
          const int format = 1 + static_cast<int>((i + static_cast<std::size_t>(t)) % 5);
          ByteBuffer output;
          if (!TranscodeImage(images[i], format, std::nullopt, &output) || output.empty()) {
            failures.fetch_add(1);
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace lg
