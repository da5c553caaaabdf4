// The HTTP layer's start-up in a process where nothing has used it yet: two job threads whose
// first requests start at once both complete (run under ThreadSanitizer too), and a later
// StartHttpLayer changes nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "http/request_runner.h"
#include "platform/network_options.h"
#include "platform/threads.h"
#include "support/loopback_server.h"
#include "text/buffers.h"

namespace lg::test {
namespace {

struct FirstRequest {
  static inline std::atomic<int> waiting{0};
  static inline std::string url;
  static inline ByteBuffer results[2];
  static void Run(std::uint32_t index) {
    // Both threads leave the barrier together, so both reach the layer's set-up at once.
    waiting.fetch_add(1);
    while (waiting.load() < 2) std::this_thread::yield();
    Text address(url);
    HttpRequestOptions options;
    options.timeoutSeconds = 30;
    results[index] = HttpRequest(address, options);
  }
};

TEST(HttpLayerStartTest, TwoFirstRequestsAtOnceOnJobThreads) {
  LoopbackServer server(LoopbackServer::Respond(
      [](const RawRequest& request) { return OkResponse("answer " + request.target); }));
  FirstRequest::url = server.Url("/first");
  ThreadHandle threads[2] = {LaunchThread(&FirstRequest::Run, 0),
                             LaunchThread(&FirstRequest::Run, 1)};
  for (ThreadHandle thread : threads) {
    ASSERT_NE(thread, 0u);
    EXPECT_TRUE(WaitThread(thread, 60000));
  }
  for (const ByteBuffer& result : FirstRequest::results) {
    EXPECT_EQ(result, ByteBuffer("answer /first"));
  }
}

TEST(HttpLayerStartTest, LaterStartsChangeNothing) {
  StartHttpLayer(NetworkOptions{"direct"});
  // Set up already: an unreadable proxy now would fail every request, but it is not taken.
  StartHttpLayer(NetworkOptions{"no proxy at all"});
  LoopbackServer server(LoopbackServer::Script({OkResponse("still direct")}));
  Text address(server.Url("/"));
  EXPECT_EQ(HttpRequest(address), ByteBuffer("still direct"));
}

}  // namespace
}  // namespace lg::test
