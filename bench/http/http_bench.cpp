// 100 GETs of a 64 KiB page from a keep-alive loopback server: through HttpRequest (record,
// stream, worker thread, the network thread) against a bare libcurl easy handle reused for every
// fetch; one after the other, and spread over 20 threads at once. A third measure runs the worker
// on the calling thread, to tell the runner's share from the HTTP layer's.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio.h"
#include "http/request_record.h"
#include "http/request_runner.h"
#include "http/transaction.h"
#include "support/loopback_server.h"

namespace {

constexpr int kRequests = 100;
constexpr int kThreads = 20;
constexpr std::size_t kPageSize = 64 * 1024;

std::string& PageUrl() {
  static std::string url;
  return url;
}

bool FetchWithHttpRequest() {
  lg::Text url(PageUrl());
  return lg::HttpRequest(url).bytes().size() == kPageSize;
}

std::size_t Append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// count fetches on one easy handle, as a program using libcurl directly would make them.
bool FetchWithCurl(int count) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return false;
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, PageUrl().c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    body.clear();
    ok = curl_easy_perform(curl.get()) == CURLE_OK && body.size() == kPageSize && ok;
  }
  return ok;
}

void BM_HttpRequestSequential(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      if (!FetchWithHttpRequest()) state.SkipWithError("HttpRequest did not get the page");
    }
  }
}

// The worker alone on the calling thread: what the HTTP layer costs without the runner's thread.
bool FetchWithWorker() {
  lg::StreamHandle stream = lg::OpenMemoryStream();
  lg::WriteRequestRecord(
      stream, lg::MakeRequestRecord(lg::Text(PageUrl()), lg::Text("GET"), lg::Text(), lg::Text(),
                                    lg::ByteBuffer(), lg::Text(), true));
  lg::HttpTransaction(stream);
  lg::SeekToStart(stream);
  lg::RequestRecord back;
  const bool read = lg::ReadRequestRecord(stream, back);
  lg::CloseStream(stream);
  return read && back.slot(lg::kBodySlot).bytes().size() == kPageSize;
}

void BM_WorkerSequential(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      if (!FetchWithWorker()) state.SkipWithError("the worker did not get the page");
    }
  }
}

void BM_CurlEasySequential(benchmark::State& state) {
  for (auto _ : state) {
    if (!FetchWithCurl(kRequests)) state.SkipWithError("libcurl did not get the page");
  }
}

template <typename Fetch>
bool OnThreads(Fetch fetch) {
  std::vector<std::thread> threads;
  std::vector<char> ok(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { ok[t] = fetch(); });
  for (std::thread& thread : threads) thread.join();
  for (char each : ok) {
    if (!each) return false;
  }
  return true;
}

void BM_HttpRequestThreads(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = OnThreads([] {
      bool all = true;
      for (int i = 0; i < kRequests / kThreads; ++i) all = FetchWithHttpRequest() && all;
      return all;
    });
    if (!ok) state.SkipWithError("HttpRequest did not get the page");
  }
}

void BM_CurlEasyThreads(benchmark::State& state) {
  for (auto _ : state) {
    if (!OnThreads([] { return FetchWithCurl(kRequests / kThreads); })) {
      state.SkipWithError("libcurl did not get the page");
    }
  }
}

// Five repetitions each, of which the ratio takes the best: the machine's other work disturbs a
// pipeline of several threads more than one thread's loop.
BENCHMARK(BM_HttpRequestSequential)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CurlEasySequential)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_WorkerSequential)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_HttpRequestThreads)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CurlEasyThreads)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The loopback test server keeps each connection open for the next request, with a thread per
  // connection, a deep listen queue and TCP_NODELAY, so both sides get the same reuse.
  const std::string page(kPageSize, 'p');
  lg::test::LoopbackServer server(lg::test::LoopbackServer::Respond(
      [response = lg::test::OkResponse(page)](const lg::test::RawRequest&) { return response; }));
  PageUrl() = server.Url("/page");
  // The first request starts the network thread; that is not what is measured.
  if (!FetchWithHttpRequest() || !FetchWithCurl(1)) return 1;

  const int status = lg::bench::RunRatios(
      argc, argv,
      {{"http_100_sequential_gets_vs_libcurl", "BM_HttpRequestSequential/repeats:5/real_time",
        "BM_CurlEasySequential/repeats:5/real_time", 1.5},
       {"http_100_gets_on_20_threads_vs_libcurl", "BM_HttpRequestThreads/repeats:5/real_time",
        "BM_CurlEasyThreads/repeats:5/real_time", std::nullopt},
       {"http_100_sequential_worker_gets_without_runner_vs_libcurl",
        "BM_WorkerSequential/repeats:5/real_time", "BM_CurlEasySequential/repeats:5/real_time",
        std::nullopt}});
  server.Stop();
  // The network thread may still hold connections; end without tearing it down.
  std::_Exit(status);
}
