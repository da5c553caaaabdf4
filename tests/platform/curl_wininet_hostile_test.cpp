// The libcurl WinINet against servers that misbehave: limits, broken responses, slow and stalled
// servers, cancellation through StopThread, and many threads at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/threads.h"
#include "platform/wininet.h"
#include "platform/wininet_exchange.h"
#include "support/loopback_server.h"

namespace lg::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One mebibyte (1 << 20 = 1,048,576 bytes); the size limits below are multiples of it.
constexpr std::uint64_t kMiB = 1 << 20;

// Returns the process's peak resident set size so far, which Linux's getrusage reports in
// kibibytes. Because it is a peak, the difference between two readings is how far memory rose
// above the earlier peak in between, and it is zero when nothing rose above it.
long MaxRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Each test gets its own fresh CurlWinInet, made by MakeCurlWinInet with no arguments and reached
// through net_.
class HostileServerTest : public ::testing::Test {
 protected:
  std::unique_ptr<CurlWinInet> net_ = MakeCurlWinInet();
};

// ---- limits

TEST_F(HostileServerTest, BodyOverTheLimitFailsWithBoundedMemory) {
  struct Case {
    const char* name;
    std::string head;
  };
  // Three ways to frame a 100 MiB body: an announced Content-Length (104857600 is 100 * kMiB), no
  // length at all with the end marked by closing, and chunked transfer coding.
  const Case cases[] = {
      {"announced", "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n"},
      {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the chunked case wraps the generated data in chunk lines; the other two send it as one
    // raw stream.
    const bool chunked = c.head.find("chunked") != std::string::npos;
    LoopbackServer server([&](LoopbackConnection& connection) {
      connection.ReadRequest();
      // Send returns false once the client has gone, which is the expected outcome after it gives
      // up at the limit, so the handler stops instead of pushing the rest.
      if (!connection.Send(c.head)) return;
      if (!chunked) {
        connection.SendGenerated(100 * kMiB);
        return;
      }
      // 100 chunks of 1 MiB each. The size line is hex, and 0x100000 is 1,048,576, so each size
      // line matches the SendGenerated(kMiB) that follows it.
      for (int i = 0; i < 100; ++i) {
        if (!connection.Send("100000\r\n") || !connection.SendGenerated(kMiB) ||
            !connection.Send("\r\n")) {
          return;
        }
      }
      connection.Send("0\r\n\r\n");
    });
    ExchangePlan plan = PlanFor(server, "/huge");
    plan.keepBody = false;
    // Read just before the exchange so that any growth is charged to this exchange alone.
    const long rssBefore = MaxRssKiB();
    ExchangeResult result = RunExchange(*net_, plan);
    EXPECT_TRUE(result.readFailed);
    // The read fails with ERROR_RESPONSE_TOO_LARGE after at most 64 MiB was delivered, and peak
    // memory grows by less than 40 * 1024 KiB (40 MiB), well below the 100 MiB offered.
    EXPECT_EQ(result.readError, ERROR_RESPONSE_TOO_LARGE);
    EXPECT_LE(result.bodyBytes, 64 * kMiB);
    EXPECT_LT(MaxRssKiB() - rssBefore, 40 * 1024);
  }
}

TEST_F(HostileServerTest, RedirectBodyOverTheLimitFailsTheExchange) {
  // A redirect's body is thrown away, but never read on past the cap.
  for (const char* framing : {"Connection: close", "Transfer-Encoding: chunked"}) {
    SCOPED_TRACE(framing);
    // Counts the bytes the server has pushed. It is atomic because the server's handler writes it
    // while the test reads it afterwards.
    std::atomic<std::uint64_t> sent{0};
    LoopbackServer server([&](LoopbackConnection& connection) {
      RawRequest request;
      if (!connection.ReadRequest(&request)) return;
      // /landed is the redirect's target, so answering it normally would show whether the client
      // followed the redirect.
      if (request.target == "/landed") {
        connection.Send(OkResponse("landed"));
        return;
      }
      // The 302 is framed either by close or by chunks, never by Content-Length, so only the
      // client's cap bounds its body.
      if (!connection.Send(std::string("HTTP/1.1 302 Found\r\nLocation: /landed\r\n") + framing +
                           "\r\n\r\n")) {
        return;
      }
      const bool chunked = std::string(framing).find("chunked") != std::string::npos;
      // Offers up to 200 MiB. Each mebibyte is counted only after the socket accepted it, and the
      // loop ends early once a send fails because the client closed.
      while (sent < 200 * kMiB) {
        if (chunked && !connection.Send("100000\r\n")) return;
        if (!connection.SendGenerated(kMiB)) return;
        if (chunked && !connection.Send("\r\n")) return;
        sent += kMiB;
      }
      if (chunked) connection.Send("0\r\n\r\n");
    });
    ExchangeResult result = RunExchange(*net_, PlanFor(server, "/moved"));
    // The oversized redirect body fails the send itself, with no body returned. No more than 80
    // MiB left the server before the client quit.
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(result.sendError, ERROR_RESPONSE_TOO_LARGE);
    EXPECT_EQ(result.body, "");
    EXPECT_LE(sent.load(), 80 * kMiB);
    EXPECT_EQ(server.RequestCount(), 1) << "the redirect is not followed";
  }
}

TEST_F(HostileServerTest, LaggingReaderPausesTheTransfer) {
  std::atomic<std::uint64_t> sent{0};
  LoopbackServer server([&](LoopbackConnection& connection) {
    connection.ReadRequest();
    // Announces 60000000 bytes (about 57 MiB), then sends them in 64 KiB pieces and counts each
    // piece.
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 60000000\r\n\r\n");
    while (sent < 60000000 && connection.SendGenerated(65536)) sent += 65536;
  });
  // The handles are opened by hand rather than through RunExchange, so the test decides exactly
  // when each read happens.
  HINTERNET internet = net_->InternetOpenA(Text("t"), INTERNET_OPEN_TYPE_DIRECT, Text(), Text(), 0);
  HINTERNET connect = net_->InternetConnectA(internet, Text("127.0.0.1"), server.port(), Text(),
                                             Text(), INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = net_->HttpOpenRequestA(connect, Text("GET"), Text("/"), Text("HTTP/1.1"),
                                             Text(), nullptr, 0, 0);
  ASSERT_TRUE(net_->HttpSendRequestA(request, Text(), 0, nullptr, 0));
  char buffer[2048];
  DWORD count = 0;
  // A single read of up to 2048 bytes starts the body. After it the test stops reading, so the
  // transfer has to pause instead of buffering the rest.
  ASSERT_TRUE(net_->InternetReadFile(request, buffer, sizeof buffer, &count));
  EXPECT_GT(count, 0u);
  // The server goes on until the buffers between it and the paused transfer are full, and then
  // waits: its count stops moving (or it has sent the whole body, when nothing pauses).
  std::uint64_t before = 0;
  // Samples every 200 ms until two samples in a row match after something was sent. It gives up
  // after 100 rounds, about 20 s.
  for (int i = 0; i < 100 && (sent.load() != before || before == 0); ++i) {
    before = sent.load();
    std::this_thread::sleep_for(milliseconds(200));
  }
  // Socket buffers on both sides and one paused buffer, not the whole body.
  EXPECT_LT(sent.load(), 24 * kMiB);
  // Reading on resumes it.
  std::uint64_t total = count;
  // Reads on until 30 MiB has arrived, a read fails, or a read returns zero bytes. Reaching 30
  // MiB, past the 24 MiB bound above, shows the pause was lifted.
  while (total < 30 * kMiB && net_->InternetReadFile(request, buffer, sizeof buffer, &count) &&
         count > 0) {
    total += count;
  }
  EXPECT_GE(total, 30 * kMiB);
  // Closing a request in the middle of its body must succeed. Its parents are closed after it, the
  // connect handle before the internet handle.
  EXPECT_TRUE(net_->InternetCloseHandle(request));
  net_->InternetCloseHandle(connect);
  net_->InternetCloseHandle(internet);
}

// Builds a status line, then the given number of header lines, each exactly lineLength characters
// before its CRLF, then Content-Length: 2 and the blank line; the caller appends the body. For
// example, HeaderBlockOf(2, 10) adds "X-0: hhhhh" and "X-1: hhhhh". lineLength must be at least
// the length of "X-<i>: ", or the size_t subtraction wraps.
std::string HeaderBlockOf(int lines, int lineLength) {
  std::string block = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < lines; ++i) {
    std::string name = "X-" + std::to_string(i) + ": ";
    block += name + std::string(lineLength - name.size(), 'h') + "\r\n";
  }
  return block + "Content-Length: 2\r\n\r\n";
}

// 200 lines of 1002 bytes each (CRLF included) make about 200,000 bytes, under 256 KiB (262,144
// bytes). 300 such lines make about 300,000 bytes, over it.
TEST_F(HostileServerTest, HeaderBlockOver256KiBFailsAndBelowComesBackWhole) {
  const std::string fits = HeaderBlockOf(200, 1000);
  const std::string tooBig = HeaderBlockOf(300, 1000);
  LoopbackServer server(LoopbackServer::Script({fits + "ok", tooBig + "ok"}));
  // The first exchange gets the block that fits, and must return it byte for byte.
  ExchangeResult result = RunExchange(*net_, PlanFor(server, "/"));
  EXPECT_EQ(result.body, "ok");
  ASSERT_TRUE(result.headers);
  EXPECT_EQ(*result.headers, fits);

  // The second exchange gets the oversized block: the send fails, so there are no headers to
  // query.
  result = RunExchange(*net_, PlanFor(server, "/"));
  EXPECT_FALSE(result.sent);
  EXPECT_EQ(result.sendError, ERROR_RESPONSE_TOO_LARGE);
  EXPECT_EQ(result.body, "");
  EXPECT_FALSE(result.headers);
}

TEST_F(HostileServerTest, ConnectTimesOut) {
  LoopbackOptions options;
  // The server listens but never accepts, so connections pile up in its accept queue.
  options.neverAccept = true;
  LoopbackServer server(LoopbackServer::Script({}), options);
  // Fill the accept queue so that the next connection attempt gets no answer.
  std::vector<int> fillers;
  // Four non-blocking connects are started and left open. Their results go unchecked because they
  // may still be in progress.
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(server.port()));
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  // Gives the filler connections time to settle into the queue before the timed attempt.
  std::this_thread::sleep_for(milliseconds(100));
  // This instance's first setting is 300. The checks below expect the exchange to give up after at
  // least 250 ms and well before 5 s.
  auto quick = MakeCurlWinInet({300, "", "", "", {}});
  auto start = Clock::now();
  ExchangeResult result = RunExchange(*quick, PlanFor(server, "/"));
  auto took = Clock::now() - start;
  EXPECT_FALSE(result.sent);
  EXPECT_EQ(result.sendError, ERROR_INTERNET_TIMEOUT);
  EXPECT_GE(took, milliseconds(250));
  EXPECT_LT(took, milliseconds(5000));
  // The fillers are closed only after the checks, so the queue stays full throughout the timed
  // attempt.
  for (int fd : fillers) ::close(fd);
}

// ---- broken responses: each ends with a stated outcome

struct BrokenCase {
  const char* name;
  std::function<void(LoopbackConnection&)> serve;
  // The expected outcome of the send. The fields that follow are the body and raw headers the
  // exchange should return.
  bool sent;
  std::string body;
  std::optional<std::string> headers;  // nullopt: the query fails
  DWORD readError;                     // of the last read; 0 when it succeeded
};

// Reads the whole request first, so the reply goes out only after the client finished writing. The
// bytes are then sent exactly as given.
void Answer(LoopbackConnection& connection, const std::string& bytes) {
  connection.ReadRequest();
  connection.Send(bytes);
}

TEST_F(HostileServerTest, BrokenResponsesEndAsStated) {
  const BrokenCase cases[] = {
      {"garbage status line", [](LoopbackConnection& c) { Answer(c, "HELLO WORLD\r\n\r\nbody"); },
       false, "", std::nullopt, ERROR_HTTP_INVALID_SERVER_RESPONSE},
      {"nothing at all", [](LoopbackConnection& c) { c.ReadRequest(); }, false, "", std::nullopt,
       ERROR_INTERNET_CONNECTION_RESET},
      // curl refuses a header line without a colon, and a NUL in the header block (below):
      // the exchange fails as a whole.
      {"header line without a colon",
       [](LoopbackConnection& c) {
         Answer(c, "HTTP/1.1 200 OK\r\nNoColonHere\r\nContent-Length: 2\r\n\r\nok");
       },
       false, "", std::nullopt, ERROR_HTTP_INVALID_SERVER_RESPONSE},
      {"Set-Cookie without =",
       [](LoopbackConnection& c) {
         // A Set-Cookie with no '=' does not break the exchange; the line stays in the returned
         // headers as received.
         Answer(c, "HTTP/1.1 200 OK\r\nSet-Cookie: novalue\r\nContent-Length: 2\r\n\r\nok");
       },
       true, "ok", "HTTP/1.1 200 OK\r\nSet-Cookie: novalue\r\nContent-Length: 2\r\n\r\n", 0},
      {"0x1A inside a header",
       [](LoopbackConnection& c) {
         // The literal is split after \x1A because 'b' is a hex digit and would otherwise become
         // part of the escape. The control byte passes through into the header text.
         Answer(c,
                "HTTP/1.1 200 OK\r\nX-A: a\x1A"
                "b\r\nContent-Length: 2\r\n\r\nok");
       },
       true, "ok",
       "HTTP/1.1 200 OK\r\nX-A: a\x1A"
       "b\r\nContent-Length: 2\r\n\r\n",
       0},
      {"NUL inside a header",
       [](LoopbackConnection& c) {
         // The explicit length 50 covers the whole literal, embedded NUL included. Without it, the
         // string would end after "X-A: a".
         Answer(c, std::string("HTTP/1.1 200 OK\r\nX-A: a\0b\r\nContent-Length: 2\r\n\r\nok", 50));
       },
       false, "", std::nullopt, ERROR_HTTP_INVALID_SERVER_RESPONSE},
      {"reset mid-body",
       [](LoopbackConnection& c) {
         // Content-Length promises 10 bytes but only the 5 of "hello" arrive. The pause lets the
         // client receive them before the reset, so the body keeps them and the failure falls on
         // the read.
         Answer(c, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello");
         c.Pause(milliseconds(100));
         c.Reset();
       },
       true, "hello", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n",
       ERROR_INTERNET_CONNECTION_RESET},
      {"closed mid-body",
       [](LoopbackConnection& c) {
         Answer(c, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello");
         // A plain close after 5 of the 10 bytes ends the same way as a reset.
         c.Close();
       },
       true, "hello", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n",
       ERROR_INTERNET_CONNECTION_RESET},
      {"broken chunk size",
       [](LoopbackConnection& c) {
         // "zz" is not a hex chunk size, so decoding stops after the chunk "abc" and the next read
         // fails.
         Answer(c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n");
       },
       true, "abc", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       ERROR_INTERNET_CONNECTION_RESET},
      {"redirect without Location",
       [](LoopbackConnection& c) {
         // With no Location, the 302 is returned as the final response, together with its own
         // body.
         Answer(c, "HTTP/1.1 302 Found\r\nContent-Length: 2\r\n\r\nno");
       },
       true, "no", "HTTP/1.1 302 Found\r\nContent-Length: 2\r\n\r\n", 0},
      {"redirect to another scheme",
       [](LoopbackConnection& c) {
         // A Location pointing to a file URL is not followed; the 302 itself comes back as the
         // response.
         Answer(
             c,
             "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 2\r\n\r\nno");
       },
       true, "no",
       "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 2\r\n\r\n", 0},
  };
  // Each case gets its own server. readFailed must be set exactly when a read error is expected.
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.serve);
    ExchangeResult result = RunExchange(*net_, PlanFor(server, "/"));
    EXPECT_EQ(result.sent, c.sent);
    EXPECT_EQ(result.body, c.body);
    EXPECT_EQ(result.headers, c.headers);
    EXPECT_EQ(result.readFailed, c.readError != 0);
    EXPECT_EQ(result.readError, c.readError);
  }
}

// ---- cancellation through StopThread

struct Job {
  // The instance the job runs its exchange on; the job does not own it.
  WinInet* net = nullptr;
  ExchangePlan plan;
  ExchangeResult result;
  // Stamped when RunExchange returns, so a test can measure how long the exchange took to end
  // after StopThread.
  Clock::time_point ended;
};
// Job slots shared by all tests and indexed by the thread's argument. Each test fills the slots it
// uses before launching their threads; the fifty-thread test uses every slot.
Job jobs[50];

// Thread body: runs the job's exchange, then stamps its end time.
void RunJob(std::uint32_t index) {
  Job& job = jobs[index];
  job.result = RunExchange(*job.net, job.plan);
  job.ended = Clock::now();
}

TEST_F(HostileServerTest, StopCancelsASlowBodyAtOnce) {
  LoopbackServer server([](LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
    // Sends the 100 bytes slowly, using the 1000 ms setting. After the 1.5 s wait below, the
    // checks expect only one or two bytes to have arrived, so the read is still waiting when the
    // thread is stopped.
    connection.SendSlowly(std::string(100, 'x'), milliseconds(1000));
  });
  jobs[0] = Job{net_.get(), PlanFor(server, "/slow"), {}, {}};
  ThreadHandle worker = LaunchThread(RunJob, 0);
  // A zero handle means the thread could not be launched.
  ASSERT_NE(worker, 0u);
  std::this_thread::sleep_for(milliseconds(1500));
  // Taken just before StopThread, so ended minus stopped is how long the exchange needed to notice
  // the stop.
  auto stopped = Clock::now();
  ASSERT_TRUE(StopThread(worker));
  ASSERT_TRUE(WaitThread(worker, 10000));
  // The exchange must end within 1 s of the stop, keeping the bytes already read, with the read
  // reported as cancelled.
  EXPECT_LT(jobs[0].ended - stopped, milliseconds(1000));
  const ExchangeResult& result = jobs[0].result;
  EXPECT_TRUE(result.sent);
  EXPECT_GE(result.body.size(), 1u);
  EXPECT_LE(result.body.size(), 2u);
  EXPECT_TRUE(result.readFailed);
  EXPECT_EQ(result.readError, ERROR_INTERNET_OPERATION_CANCELLED);
}

TEST_F(HostileServerTest, StopCancelsAWaitForHeadersAndOnlyTheStoppedThreadsTransfer) {
  LoopbackServer server([](LoopbackConnection& connection) {
    connection.ReadRequest();
    // Reads the request and never answers, so each client sits waiting for headers.
    connection.Stall();
  });
  jobs[0] = Job{net_.get(), PlanFor(server, "/a"), {}, {}};
  jobs[1] = Job{net_.get(), PlanFor(server, "/b"), {}, {}};
  ThreadHandle first = LaunchThread(RunJob, 0);
  ThreadHandle second = LaunchThread(RunJob, 1);
  // Both requests must have reached the server, so the stop hits a thread that is waiting for
  // headers, not one still connecting.
  ASSERT_TRUE(server.WaitForRequests(2, milliseconds(10000)));
  auto stopped = Clock::now();
  ASSERT_TRUE(StopThread(first));
  ASSERT_TRUE(WaitThread(first, 10000));
  EXPECT_LT(jobs[0].ended - stopped, milliseconds(1000));
  EXPECT_FALSE(jobs[0].result.sent);
  EXPECT_EQ(jobs[0].result.sendError, ERROR_INTERNET_OPERATION_CANCELLED);
  EXPECT_EQ(jobs[0].result.body, "");

  // The second thread's exchange was not touched by the stop and is still blocked 300 ms later.
  EXPECT_FALSE(WaitThread(second, 300));  // still waiting for its answer
  server.Stop();                          // the stalled connection ends: the second one fails
  ASSERT_TRUE(WaitThread(second, 10000));
  EXPECT_FALSE(jobs[1].result.sent);
}

// Holds the worker back before it makes any call, so the test can stop the thread first. It is
// atomic because the test writes it and the worker polls it.
std::atomic<bool> gateOpen{false};

// Polls every 5 ms until the gate opens, then runs the job.
void WaitForGateThenRunJob(std::uint32_t index) {
  while (!gateOpen) std::this_thread::sleep_for(milliseconds(5));
  RunJob(index);
}

TEST_F(HostileServerTest, StoppedThreadStartsNoTransfer) {
  LoopbackServer server(LoopbackServer::Script({OkResponse("no")}));
  jobs[0] = Job{net_.get(), PlanFor(server, "/"), {}, {}};
  gateOpen = false;
  ThreadHandle worker = LaunchThread(WaitForGateThenRunJob, 0);
  // The stop lands while the worker is still polling the gate, before RunExchange begins.
  ASSERT_TRUE(StopThread(worker));
  // Opening the gate after the stop lets the worker enter RunExchange with the stop already
  // pending.
  gateOpen = true;
  ASSERT_TRUE(WaitThread(worker, 10000));
  EXPECT_FALSE(jobs[0].result.sent);
  EXPECT_EQ(jobs[0].result.sendError, ERROR_INTERNET_OPERATION_CANCELLED);
  // The cancelled exchange never opened a connection.
  EXPECT_EQ(server.ConnectionCount(), 0);
}

// ---- many at once

TEST_F(HostileServerTest, FiftyThreadsAtOnceAllComplete) {
  // Each body is the target, 10000 dots, then the target again, and each response sets cookie
  // "last" to the path without its slash. Any body or cookie crossing between threads would show
  // in the checks.
  LoopbackServer server(LoopbackServer::Respond([](const RawRequest& request) {
    return OkResponse(request.target + std::string(10000, '.') + request.target,
                      {"Set-Cookie: last=" + request.target.substr(1)});
  }));
  std::vector<ThreadHandle> workers;
  // All 50 threads are launched before any is waited on, so their exchanges overlap.
  for (std::uint32_t i = 0; i < 50; ++i) {
    jobs[i] = Job{net_.get(), PlanFor(server, "/" + std::to_string(i)), {}, {}};
    workers.push_back(LaunchThread(RunJob, i));
    ASSERT_NE(workers.back(), 0u);
  }
  for (std::uint32_t i = 0; i < 50; ++i) {
    ASSERT_TRUE(WaitThread(workers[i], 60000)) << i;
    const std::string path = "/" + std::to_string(i);
    EXPECT_EQ(jobs[i].result.body, path + std::string(10000, '.') + path);
    EXPECT_FALSE(jobs[i].result.readFailed);
  }
  EXPECT_EQ(server.RequestCount(), 50);
  // Every response sets the same name on the same host, with the default path "/" (the only slash
  // in "/<i>" is the first one), so each new value replaces the stored one.
  EXPECT_EQ(net_->CookieLines().size(), 1u);  // one store, one cookie named "last"
}

}  // namespace
}  // namespace lg::test
