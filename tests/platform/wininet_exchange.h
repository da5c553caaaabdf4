// Runs one exchange through the WinINet calls the way the transaction worker does (open,
// connect, open the request, send, read in 2048-byte chunks, query the raw header text, close)
// and keeps every result, for the tests of the libcurl WinINet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/wininet.h"
#include "support/loopback_server.h"

namespace lg::test {

struct ExchangePlan {
  std::string host = "127.0.0.1";
  int port = 80;
  std::string path = "/";
  std::string verb = "GET";
  std::string headers;  // the header text, lines ending in "\r\n"
  std::string body;     // optional data; NUL allowed
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE;
  std::string proxy;  // "http=host:port"; empty: direct
  std::string agent = "linkgrab-test/1.0";
  DWORD readSize = 2048;
  bool keepBody = true;  // false: count the body's bytes only (for huge bodies)
};

struct ExchangeResult {
  bool sent = false;
  DWORD sendError = 0;
  std::string body;
  std::uint64_t bodyBytes = 0;
  int reads = 0;            // reads that returned bytes
  DWORD largestRead = 0;    // the most bytes one read returned
  bool readFailed = false;  // the last read returned false
  DWORD readError = 0;
  std::optional<std::string> headers;  // the raw header text, when the query succeeded
  DWORD queryError = 0;
  DWORD firstQueryNeeded = 0;  // the size a 2048-byte query asked for, when it was too small
};

inline ExchangePlan PlanFor(const LoopbackServer& server, const std::string& path,
                            DWORD extraFlags = 0) {
  ExchangePlan plan;
  plan.port = server.port();
  plan.path = path;
  plan.flags |= extraFlags;
  return plan;
}

inline ExchangeResult RunExchange(WinInet& net, const ExchangePlan& plan) {
  ExchangeResult result;
  HINTERNET internet =
      plan.proxy.empty()
          ? net.InternetOpenA(Text(plan.agent), INTERNET_OPEN_TYPE_DIRECT, Text(), Text(), 0)
          : net.InternetOpenA(Text(plan.agent), INTERNET_OPEN_TYPE_PROXY, Text(plan.proxy), Text(),
                              0);
  HINTERNET connect = net.InternetConnectA(internet, Text(plan.host), plan.port, Text(), Text(),
                                           INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = net.HttpOpenRequestA(connect, Text(plan.verb), Text(plan.path),
                                           Text("HTTP/1.1"), Text(), nullptr, plan.flags, 0);
  if (!internet || !connect || !request) return result;

  result.sent = net.HttpSendRequestA(
      request, Text(plan.headers), static_cast<DWORD>(plan.headers.size()),
      plan.body.empty() ? nullptr : plan.body.data(), static_cast<DWORD>(plan.body.size()));
  if (!result.sent) result.sendError = net.LastError();

  std::vector<char> buffer(plan.readSize);
  for (;;) {
    DWORD count = 0;
    bool ok = net.InternetReadFile(request, buffer.data(), plan.readSize, &count);
    if (!ok) {
      result.readFailed = true;
      result.readError = net.LastError();
    }
    if (count == 0) break;
    if (plan.keepBody) result.body.append(buffer.data(), count);
    result.bodyBytes += count;
    ++result.reads;
    result.largestRead = std::max(result.largestRead, count);
  }

  std::string text(2048, ' ');
  DWORD length = 2048;
  bool queried =
      net.HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &length, nullptr);
  if (!queried && net.LastError() == ERROR_INSUFFICIENT_BUFFER) {
    result.firstQueryNeeded = length;
    text.assign(length, ' ');
    queried =
        net.HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &length, nullptr);
  }
  if (queried) {
    result.headers = text.substr(0, length);
  } else {
    result.queryError = net.LastError();
  }
  net.InternetCloseHandle(request);
  net.InternetCloseHandle(connect);
  net.InternetCloseHandle(internet);
  return result;
}

}  // namespace lg::test
