// HttpRequest: one HTTP exchange run on a worker thread of its own under a time-out.
#pragma once

#include <optional>

#include "text/types.h"

namespace lg {

// Every field is optional; the runner tells "given" from "omitted" where that matters.
struct HttpRequestOptions {
  std::optional<int> method;    // 1 = POST, anything else = GET
  std::optional<Text> proxy;    // host or host:port, plain HTTP only
  std::optional<Text> headers;  // extra request lines, each ending in "\r\n"
  std::optional<ByteBuffer> postData;
  std::optional<Text> cookies;         // text for the Cookie header
  std::optional<int> timeoutSeconds;   // omitted: 60
  Text* responseHeaders = nullptr;     // receives the raw response header text
  std::optional<int> decodeMode;       // 1: UTF-8 to GBK, 2: Big5 to simplified GBK
  Text* responseCookies = nullptr;     // receives the collected cookie text
  std::optional<bool> allowRedirects;  // omitted: true
};

// The response body, converted by decodeMode; the time-out message on a time-out; the empty
// buffer for a blank url or a failed exchange. A url without "http://" or "https://" in front is
// rewritten in the caller's variable.
ByteBuffer HttpRequest(Text& url, const HttpRequestOptions& options = {});

// The 94-byte message returned instead of a body when the time limit passes.
const Text& TimeoutMessage();

}  // namespace lg
