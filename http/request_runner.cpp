// The request runner: packs a request into a record, runs the transaction worker on a thread of
// its own and waits for it under the time limit.
#include "http/request_runner.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "http/request_record.h"
#include "http/transaction.h"
#include "platform/process_services.h"
#include "platform/threads.h"
#include "text/buffers.h"
#include "text/codepages.h"
#include "text/memory_stream.h"
#include "text/primitives.h"

namespace lg {
namespace {

// "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。"
const Text kTimeoutMessage(
    "\xB3\xAC\xCA\xB1\xB7\xB5\xBB\xD8\xA3\xAC\xD6\xB8\xB6\xA8\xCD\xF8\xD5\xBE\xB2\xBB\xC4\xDC"
    "\xB7\xC3\xCE\xCA\xA3\xAC\xBB\xF2\xD5\xDF\xC4\xE3\xB5\xC4\xCD\xF8\xC2\xE7\xB3\xF6\xCF\xD6"
    "\xCE\xCA\xCC\xE2\xA3\xAC\xC4\xE3\xBF\xC9\xD2\xD4\xB0\xD1\xB2\xCE\xCA\xFD\xD6\xD0\xB5\xC4"
    "\xA3\xA2\xB3\xAC\xCA\xB1\xB7\xB5\xBB\xD8\xA3\xA2\xB5\xC4\xD6\xB5\xC9\xE8\xD6\xC3\xB3\xA4"
    "\xD2\xBB\xD0\xA9\xA1\xA3");

const Text kHttpScheme("http://");
const Text kHttpsScheme("https://");

constexpr int kDefaultLimitMs = 60000;

void TransactionThread(std::uint32_t stream) {
  HttpTransaction(stream);
}

bool HasScheme(const Text& url) {
  // Letters of the scheme in any case: "HTTP://h/" keeps its scheme.
  return CompareText(TextLeft(url, TextLength(kHttpScheme)), kHttpScheme, false) == 0 ||
         CompareText(TextLeft(url, TextLength(kHttpsScheme)), kHttpsScheme, false) == 0;
}

int LimitMs(const std::optional<int>& timeoutSeconds) {
  if (!timeoutSeconds) return kDefaultLimitMs;
  double limit = std::trunc(*timeoutSeconds * 1000.0);
  if (limit > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (limit < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(limit);
}

ByteBuffer TimeoutResult() {
  return TextToBytes(kTimeoutMessage);
}

}  // namespace

const Text& TimeoutMessage() {
  return kTimeoutMessage;
}

ByteBuffer HttpRequest(Text& url, const HttpRequestOptions& options) {
  // 1. Blank address.
  if (TrimBoth(url).empty()) return ByteBuffer();

  // 2. Redirects are followed unless the caller says otherwise.
  const bool allowRedirects = options.allowRedirects.value_or(true);

  // 3. Scheme rule.
  if (!HasScheme(url)) url = ConcatText(kHttpScheme, url);

  // 4. The record.
  const Text verb(options.method.value_or(0) == 1 ? kPostVerb : kGetVerb);
  RequestRecord record = MakeRequestRecord(
      url, verb, options.proxy.value_or(Text()), options.headers.value_or(Text()),
      options.postData.value_or(ByteBuffer()), options.cookies.value_or(Text()), allowRedirects);

  // A limit of 0 or less has passed before any wait: nothing is sent.
  const int limitMs = LimitMs(options.timeoutSeconds);
  if (limitMs <= 0) return TimeoutResult();

  // A caller that has been asked to stop waits for nothing.
  if (CurrentThreadStopRequested()) return TimeoutResult();

  // 5. The stream.
  StreamHandle stream = OpenMemoryStream();
  if (!WriteRequestRecord(stream, record)) {
    CloseStream(stream);
    return ByteBuffer();
  }

  // 6. The worker.
  ThreadHandle worker = LaunchThread(&TransactionThread, stream);
  const std::uint32_t startMs = UptimeMs();
  if (worker == 0) {
    // Without a worker nothing can complete; waiting out the limit would only spin.
    CloseStream(stream);
    return TimeoutResult();
  }

  // 7, 8. Wait until the worker ends or the limit passes; each wait gets the time that remains.
  bool completed = false;
  for (;;) {
    const std::uint32_t elapsedMs = UptimeMs() - startMs;
    if (elapsedMs >= static_cast<std::uint32_t>(limitMs)) break;
    completed = WaitThread(worker, static_cast<std::uint32_t>(limitMs) - elapsedMs);
    ProcessEvents();
    if (completed) break;
    // The calling thread was asked to stop: give up as at a time-out.
    if (CurrentThreadStopRequested()) break;
  }

  // 9, 10. Time-out: the worker's transfer is cancelled and its late result discarded. Closing the
  // handle frees nothing the worker still holds: the stream's memory goes with the worker's last
  // use of it, and every later use of the closed handle does nothing.
  if (!completed) {
    StopThread(worker);
    CloseStream(stream);
    return TimeoutResult();
  }

  // 11. Completion: the record as the worker left it.
  SeekToStart(stream);
  const bool readBack = ReadRequestRecord(stream, record);
  CloseStream(stream);
  if (!readBack) return record.slot(kBodySlot);

  // 12. Out parameters.
  if (options.responseHeaders) *options.responseHeaders = SlotText(record, kResponseHeadersSlot);
  if (options.responseCookies) *options.responseCookies = SlotText(record, kCollectedCookiesSlot);

  // 13. The body, converted as asked.
  switch (options.decodeMode.value_or(0)) {
    case 1:
      return TextToBytes(Utf8ToGbk(SlotText(record, kBodySlot)));
    case 2:
      return TextToBytes(Big5ToSimplifiedGbk(SlotText(record, kBodySlot)));
    default:
      return std::move(record.slot(kBodySlot));
  }
}

}  // namespace lg
