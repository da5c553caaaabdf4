// 100 GETs of a 64 KiB page from a keep-alive loopback server: through HttpRequest (record,
// stream, worker thread, the network thread) against the peer a Qt developer would use,
// QNetworkAccessManager (one manager, its connection reused, the same request header lines, the
// body read whole), and against bare libcurl easy handles, each kept for every fetch; one after
// the other, and spread over 20 threads at once (20 handles). Another measure runs the worker on
// the calling thread, to tell the runner's share from the HTTP layer's. Another gives the bare loop
// the work the program cannot leave out: the worker's request header lines (which curl formats and
// the server reads) and the body handed to the caller in a buffer of its own. A name on the command
// line measures only the lines whose names contain it.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <cstdio>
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

const char kAcceptValue[] =
    "image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*";

std::size_t Append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The bare loops' easy handles, one for each thread of the threaded measure and one for each
// sequential kind, kept from sample to sample: like HttpRequest's network thread, a handle keeps
// its connection to the server for the next fetch, so neither side connects anew per sample.
CURL* KeptHandle(std::size_t index) {
  static const std::vector<std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>> handles = [] {
    std::vector<std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>> made;
    for (int i = 0; i < kThreads + 2; ++i) made.emplace_back(curl_easy_init(), &curl_easy_cleanup);
    return made;
  }();
  return index < handles.size() ? handles[index].get() : nullptr;
}
constexpr std::size_t kSequentialHandle = kThreads;
constexpr std::size_t kLikeForLikeHandle = kThreads + 1;

// count fetches on a kept easy handle, as a program using libcurl directly would make them.
// likeForLike: with the request header lines the transaction worker sends for a plain GET, and
// each body copied out to a buffer of its own, as HttpRequest returns it.
bool FetchWithCurl(std::size_t handle, int count, bool likeForLike = false) {
  CURL* curl = KeptHandle(handle);
  if (curl == nullptr) return false;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> lines(nullptr, &curl_slist_free_all);
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, PageUrl().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (likeForLike) {
    curl_slist* list = curl_slist_append(nullptr, (std::string("Accept: ") + kAcceptValue).c_str());
    lines.reset(curl_slist_append(list, "Accept-Language: zh-cn"));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines.get());
    curl_easy_setopt(curl, CURLOPT_REFERER, PageUrl().c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, lg::DefaultUserAgent().c_str());
  }
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    body.clear();
    ok = curl_easy_perform(curl) == CURLE_OK && body.size() == kPageSize && ok;
    if (likeForLike) {
      std::string copy(body);
      benchmark::DoNotOptimize(copy.data());
    }
  }
  // The header list and the body go at the end of this call: the handle keeps neither.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  return ok;
}

// count fetches through one QNetworkAccessManager, each waited for in an event loop, with the
// request header lines the transaction worker sends for a plain GET.
bool FetchWithQt(int count) {
  static QNetworkAccessManager* manager = new QNetworkAccessManager;
  QNetworkRequest request{QUrl(QString::fromStdString(PageUrl()))};
  request.setRawHeader("Accept", kAcceptValue);
  request.setRawHeader("Accept-Language", "zh-cn");
  request.setRawHeader("Referer", QByteArray::fromStdString(PageUrl()));
  request.setRawHeader("User-Agent", QByteArray::fromStdString(lg::DefaultUserAgent().bytes()));
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    QNetworkReply* reply = manager->get(request);
    if (!reply->isFinished()) {
      QEventLoop loop;
      QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
      loop.exec();
    }
    const QByteArray body = reply->readAll();
    ok = reply->error() == QNetworkReply::NoError && body.size() == kPageSize && ok;
    delete reply;
  }
  return ok;
}

bool QtSequential() {
  return FetchWithQt(kRequests);
}

bool HttpRequestSequential() {
  for (int i = 0; i < kRequests; ++i) {
    if (!FetchWithHttpRequest()) return false;
  }
  return true;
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

bool WorkerSequential() {
  for (int i = 0; i < kRequests; ++i) {
    if (!FetchWithWorker()) return false;
  }
  return true;
}

bool CurlEasySequential() {
  return FetchWithCurl(kSequentialHandle, kRequests);
}

bool CurlEasyLikeForLikeSequential() {
  return FetchWithCurl(kLikeForLikeHandle, kRequests, true);
}

template <typename Fetch>
bool OnThreads(Fetch fetch) {
  std::vector<std::thread> threads;
  std::vector<char> ok(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { ok[t] = fetch(static_cast<std::size_t>(t)); });
  }
  for (std::thread& thread : threads) thread.join();
  for (char each : ok) {
    if (!each) return false;
  }
  return true;
}

bool HttpRequestThreads() {
  return OnThreads([](std::size_t) {
    bool all = true;
    for (int i = 0; i < kRequests / kThreads; ++i) all = FetchWithHttpRequest() && all;
    return all;
  });
}

bool CurlEasyThreads() {
  return OnThreads([](std::size_t t) { return FetchWithCurl(t, kRequests / kThreads); });
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  QCoreApplication app(argc, argv);
  // The loopback test server keeps each connection open for the next request, with a thread per
  // connection, a deep listen queue and TCP_NODELAY, so both sides get the same reuse.
  const std::string page(kPageSize, 'p');
  lg::test::LoopbackServer server(lg::test::LoopbackServer::Respond(
      [response = lg::test::OkResponse(page)](const lg::test::RawRequest&) { return response; }));
  PageUrl() = server.Url("/page");
  // The first request starts the network thread; that is not what is measured.
  if (!FetchWithHttpRequest() || !FetchWithCurl(kSequentialHandle, 1) || !FetchWithQt(1)) return 1;

  // What one run of each side of the threaded line connects anew once both are warm (stderr): each
  // keeps its connections for the next run.
  for (int run = 0; run < 3; ++run) {
    const int before = server.ConnectionCount();
    HttpRequestThreads();
    const int between = server.ConnectionCount();
    CurlEasyThreads();
    std::fprintf(stderr, "20 threads, run %d: HttpRequest %d new connections, libcurl %d\n", run,
                 between - before, server.ConnectionCount() - between);
  }

  // CPU time of the whole process (the server's threads too, the same for both sides): on
  // loopback every request is work for the processor, and the hand-overs between threads cost
  // the processor's time as well, while another program's load leaves it alone.
  using lg::bench::Measure;
  Measure againstLibcurl{"http_100_sequential_gets_vs_libcurl", HttpRequestSequential,
                         CurlEasySequential, std::nullopt};
  // A request passes from the calling thread to the worker's, from there to the network thread,
  // and back: a model of that chain alone, without any of the program's code, costs this much of
  // the bare loop on the 2-core machine.
  againstLibcurl.note = "floor with the program's threads: about 1.44";
  const Measure measures[] = {
      {"http_100_sequential_gets_vs_qnetworkaccessmanager", HttpRequestSequential, QtSequential,
       1.0},
      againstLibcurl,
      {"http_100_gets_on_20_threads_vs_libcurl", HttpRequestThreads, CurlEasyThreads, std::nullopt},
      {"http_100_sequential_worker_gets_without_runner_vs_libcurl", WorkerSequential,
       CurlEasySequential, std::nullopt},
      {"http_100_sequential_gets_vs_libcurl_sending_the_same_headers_and_copying_the_body",
       HttpRequestSequential, CurlEasyLikeForLikeSequential, std::nullopt},
  };
  int status = 0;
  for (const Measure& measure : measures) {
    if (argc > 1 && measure.name.find(argv[1]) == std::string::npos) continue;
    const int connectionsBefore = server.ConnectionCount();
    if (!lg::bench::MeasureRatio(measure)) status = 1;
    // Both sides keep their connections: a few dozen at most, not one per sample.
    std::fprintf(stderr, "%s: %d new connections\n", measure.name.c_str(),
                 server.ConnectionCount() - connectionsBefore);
  }
  server.Stop();
  // The network thread may still hold connections; end without tearing it down.
  std::_Exit(status);
}
