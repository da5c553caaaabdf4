// Fuzzes the transaction worker through the recording WinINet fake: arbitrary request records
// and, above all, arbitrary response header text and bodies from the "server". Checks the record
// the worker writes back (body, collected cookies, the whole header text, untouched slots), the
// cookies handed to the store (one per line that starts with "Set-Cookie:", filed under the
// request's URL), the order of the calls, and the request it made (agent, host, port, path,
// flags, header text) against a model of the worker's rules.
//
// Input: two control bytes (switches: verb, redirects, proxy, no response, a failing opening call,
// a failing read; body piece size), then the URL, the caller's header text,
// the cookie text, the post data and the body, each ended by a NUL byte, and then the raw
// response header text (NUL bytes allowed) up to the end.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/reference_text.h"
#include "http/request_record.h"
#include "http/transaction.h"
#include "http/url.h"
#include "support/recording_wininet.h"
#include "text/buffers.h"
#include "text/primitives.h"

namespace lg::fuzz {
namespace {

using test::RecordingWinInet;

// The model appends this line only when the caller's header text holds "accept" nowhere, in any
// case, so a caller's Accept-Language line alone already keeps it out.
const std::string kAcceptLine =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
const std::string kAcceptLanguageLine = "Accept-Language: zh-cn\r\n";

// Searches from the first byte with case folded; any position above 0 means found, so a name also
// matches inside longer names, e.g. "Referer" inside "RefererNo".
bool Has(std::string_view text, std::string_view name) {
  return ref::Find(text, name, 1, true) > 0;
}

// Tests the prefix byte by byte with only A to Z folded; unlike ref::MatchAt it does not step over
// two-byte characters.
bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ref::Fold(ref::At(text, i)) != ref::Fold(ref::At(prefix, i))) return false;
  }
  return true;
}

// One cookie as the model expects the store to receive it: the text before the first '=' and
// everything after it, attributes included.
struct Cookie {
  std::string name;
  std::string data;
};

// The store's cookies and the collected text of a response's header text.
std::vector<Cookie> ExpectedCookies(std::string_view headerText, std::string& collected) {
  std::vector<Cookie> cookies;
  collected.clear();
  // ref::Lines stops at the first NUL or 0x1A byte and drops each line's trailing CR, so only
  // lines before such a byte can give cookies.
  for (const std::string& line : ref::Lines(headerText)) {
    if (!StartsWithFolded(line, "Set-Cookie:")) continue;
    // 11 is the length of "Set-Cookie:"; the name is matched in any case, so "set-cookie:" lines
    // count too.
    std::string_view rest = std::string_view(line).substr(11);
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
    // Find is 1-based: "Set-Cookie: a=1; path=/" leaves rest "a=1; path=/" with the semicolon at
    // 4, so collected gains "a=1;"; with no semicolon the whole rest plus ";" is added, and an
    // empty rest adds ";" alone.
    const int semicolon = ref::Find(rest, ";", std::nullopt, false);
    collected += std::string(semicolon > 0 ? rest.substr(0, semicolon - 1) : rest) + ";";
    // With "a=1; path=/" the '=' is at 2, giving name "a" and data "1; path=/"; a line without '='
    // gives an empty name and the whole rest as data.
    const int equals = ref::Find(rest, "=", std::nullopt, false);
    if (equals > 0) {
      cookies.push_back(
          {std::string(rest.substr(0, equals - 1)), std::string(rest.substr(equals))});
    } else {
      cookies.push_back({std::string(), std::string(rest)});
    }
  }
  return cookies;
}

// The header text the worker should send, in this order: the caller's text, then Accept, Referer,
// Accept-Language, for a POST with data Content-Type and Content-Length, and last a Cookie line
// ended by an empty line. Each added line is skipped when its name already occurs, in any case.
std::string ExpectedHeaderText(std::string headers, const std::string& verb, std::string_view url,
                               std::string_view cookies, std::string_view postData) {
  if (!Has(headers, "Accept")) headers += kAcceptLine;
  // A "RefererNo" marker suppresses the Referer line; only its first exact-case occurrence is cut
  // from the text.
  if (Has(headers, "RefererNo")) {
    headers = ref::Replace(headers, "RefererNo", "", std::nullopt, 1, true);
  } else if (!Has(headers, "Referer")) {
    const int fragment = ref::Find(url, "#", std::nullopt, false);
    headers += "Referer: " + std::string(fragment > 0 ? url.substr(0, fragment - 1) : url) + "\r\n";
  }
  if (!Has(headers, "Accept-Language")) headers += kAcceptLanguageLine;
  if (verb == "POST" && !postData.empty()) {
    if (!Has(headers, "Content-Type")) {
      headers += "Content-Type: application/x-www-form-urlencoded\r\n";
    }
    if (!Has(headers, "Content-Length")) {
      headers += "Content-Length: " + std::to_string(postData.size()) + "\r\n";
    }
  }
  if (!cookies.empty()) headers += "Cookie: " + std::string(cookies) + "\r\n\r\n";
  return headers;
}

}  // namespace
}  // namespace lg::fuzz

// Each run decodes one input, drives one transaction against the scripted fake and checks the
// outcome against the models above.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lg;
  using namespace lg::fuzz;
  InputReader input(data, size);
  const std::uint8_t switches = input.Byte();
  const std::uint8_t pieceByte = input.Byte();
  // Piece size for splitting the body, from 1 (byte 0) to 4081 (byte 255); byte 3 gives 49.
  const std::size_t piece = 1 + pieceByte * 16;
  const Text url(input.Field());
  const Text headers(input.Field());
  const Text cookieText(input.Field());
  const ByteBuffer postData(input.Field());
  const std::string body(input.Field());
  const std::string rawHeaders(input.Rest());

  const char* const verbs[] = {"GET", "POST", "PUT", ""};
  // Bits 0 and 1 pick the verb; 3 gives an empty verb, which, like PUT, is opened but never sent.
  const std::string verb = verbs[switches & 3];
  const bool allowRedirects = switches & 4;
  const Text proxy((switches & 8) ? "127.0.0.1:3128" : "");
  const bool answered = !(switches & 16);  // otherwise no response: every header query fails
  // Bits 5 and 6: 1 fails InternetOpenA, 2 InternetConnectA, 3 HttpOpenRequestA.
  const int failingOpening = (switches >> 5) & 3;  // 1 to 3: that opening call gives no handle
  // With bit 7 set, the read numbered pieceByte % 4, counting from 0, fails; the same byte also
  // sets the piece size, so the two are tied.
  const int failingRead = (switches & 128) ? pieceByte % 4 : -1;

  RecordingWinInet::Script script;
  for (std::size_t at = 0; at < body.size(); at += piece)
    script.bodyChunks.push_back(body.substr(at, piece));
  if (answered) script.rawHeaders = rawHeaders;
  script.failOpen = failingOpening == 1;
  script.failConnect = failingOpening == 2;
  script.failOpenRequest = failingOpening == 3;
  script.failingRead = failingRead;
  RecordingWinInet inet(script);

  // The body as the reads deliver it: at most 2048 bytes of the current piece each, until a read
  // gives nothing or fails.
  std::string expectedBody;
  // Mirrors the fake's reads: with piece 4081 and a 5000-byte body the pieces are 4081 and 919
  // bytes, so the reads give 2048, 2033 and 919 bytes; a failing read 1 leaves only the first
  // 2048.
  for (std::size_t k = 0, chunk = 0, offset = 0;; ++k) {
    if (static_cast<int>(k) == failingRead) break;
    // Steps past finished pieces so a read never starts at a piece's end.
    while (chunk < script.bodyChunks.size() && offset == script.bodyChunks[chunk].size()) {
      ++chunk;
      offset = 0;
    }
    if (chunk == script.bodyChunks.size()) break;
    const std::size_t n = std::min<std::size_t>(2048, script.bodyChunks[chunk].size() - offset);
    expectedBody.append(script.bodyChunks[chunk], offset, n);
    offset += n;
  }

  // The request goes through a memory stream because the worker takes its request from that stream
  // and writes its results back into it.
  const RequestRecord request =
      MakeRequestRecord(url, Text(verb), proxy, headers, postData, cookieText, allowRedirects);
  const StreamHandle stream = OpenMemoryStream();
  FUZZ_CHECK(WriteRequestRecord(stream, request), "WriteRequestRecord failed");
  HttpTransaction(stream, inet);
  RequestRecord back;
  // The record is read back from the stream's start, where it was written.
  FUZZ_CHECK(SeekToStart(stream) && ReadRequestRecord(stream, back), "no record came back");
  CloseStream(stream);

  // No handle from an opening call: nothing is sent, read or queried, and the record comes back
  // with no body and no redirect switch.
  if (failingOpening != 0) {
    // The calls must be the opening calls up to and including the failing one, e.g. all three when
    // HttpOpenRequestA fails, followed only by closes.
    const char* const opening[] = {"InternetOpenA", "InternetConnectA", "HttpOpenRequestA"};
    const auto made = inet.calls();
    std::size_t at = 0;
    for (int k = 0; k < failingOpening; ++k) {
      FUZZ_CHECK(at < made.size() && made[at] == opening[k], "opening call %d missing", k + 1);
      ++at;
    }
    for (; at < made.size(); ++at) {
      FUZZ_CHECK(made[at] == "InternetCloseHandle", "%s after a failed opening", made[at].c_str());
    }
    // Only handles that were obtained get closed: none when InternetOpenA fails, two when
    // HttpOpenRequestA fails.
    FUZZ_CHECK(inet.closes().size() == static_cast<std::size_t>(failingOpening - 1),
               "handles left open after a failed opening");
    FUZZ_CHECK(back.slot(kBodySlot).empty() && back.slot(kRedirectSlot).empty(),
               "a failed opening left a body or the redirect switch");
    for (int slot : {kProxySlot, kHeadersSlot, kPostDataSlot}) {
      FUZZ_CHECK(back.slot(slot) == request.slot(slot), "slot %d changed", slot);
    }
    // These slots may be cleared or left as sent, but may hold nothing else.
    for (int slot : {kCollectedCookiesSlot, kResponseHeadersSlot}) {
      FUZZ_CHECK(back.slot(slot).empty() || back.slot(slot) == request.slot(slot),
                 "slot %d holds something new after a failed opening", slot);
    }
    return 0;
  }

  // The response: body, whole header text up to a NUL, cookies from the Set-Cookie lines.
  FUZZ_CHECK(back.slot(kBodySlot).bytes() == expectedBody, "body %s, expected %s",
             Show(back.slot(kBodySlot).view()).c_str(), Show(expectedBody).c_str());
  // With no response every header query fails and the record is expected to hold 2048 spaces,
  // which ExpectedCookies reads as one line of spaces and so as no cookies.
  const std::string headerText =
      answered ? std::string(Text(rawHeaders).view()) : std::string(2048, ' ');
  FUZZ_CHECK(back.slot(kResponseHeadersSlot).bytes() == headerText, "header text %s, expected %s",
             Show(back.slot(kResponseHeadersSlot).view()).c_str(), Show(headerText).c_str());
  std::string collected;
  const std::vector<Cookie> cookies = ExpectedCookies(headerText, collected);
  FUZZ_CHECK(back.slot(kCollectedCookiesSlot).bytes() == collected,
             "collected cookies %s, expected %s from %s",
             Show(back.slot(kCollectedCookiesSlot).view()).c_str(), Show(collected).c_str(),
             Show(headerText).c_str());
  const auto stored = inet.cookies();
  FUZZ_CHECK(stored.size() == cookies.size(), "%zu cookies stored, expected %zu from %s",
             stored.size(), cookies.size(), Show(headerText).c_str());
  // Cookies must reach the store in the order of their lines, each filed under the request URL
  // exactly as given, fragment included.
  for (std::size_t k = 0; k < stored.size(); ++k) {
    FUZZ_CHECK(stored[k].url == url, "cookie %zu filed under %s", k + 1,
               Show(stored[k].url.view()).c_str());
    FUZZ_CHECK(stored[k].cookieName.bytes() == cookies[k].name &&
                   stored[k].cookieData.bytes() == cookies[k].data,
               "cookie %zu is %s = %s, expected %s = %s", k + 1,
               Show(stored[k].cookieName.view()).c_str(), Show(stored[k].cookieData.view()).c_str(),
               Show(cookies[k].name).c_str(), Show(cookies[k].data).c_str());
  }
  // After a success only the body, response header and collected-cookie slots may change; the
  // redirect switch survives here, unlike after a failed opening.
  for (int slot : {kProxySlot, kHeadersSlot, kPostDataSlot, kRedirectSlot}) {
    FUZZ_CHECK(back.slot(slot) == request.slot(slot), "slot %d changed", slot);
  }

  // The calls, in order.
  std::vector<std::string> calls = {"InternetOpenA", "InternetConnectA", "HttpOpenRequestA"};
  // PUT and the empty verb open a request but never send it, so the reads follow HttpOpenRequestA
  // directly.
  if (verb == "GET" || verb == "POST") calls.push_back("HttpSendRequestA");
  const auto made = inet.calls();
  std::size_t at = 0;
  for (const std::string& call : calls) {
    FUZZ_CHECK(at < made.size() && made[at] == call, "call %zu is %s, expected %s", at + 1,
               at < made.size() ? made[at].c_str() : "none", call.c_str());
    ++at;
  }
  while (at < made.size() && made[at] == "InternetReadFile") ++at;
  // Any number of reads, even none, must be followed by at least one header query.
  FUZZ_CHECK(at < made.size() && made[at] == "HttpQueryInfoA", "no header query after the reads");
  while (at < made.size() && made[at] == "HttpQueryInfoA") ++at;
  // Exactly three closes, one per handle, come before any cookie is stored.
  for (int k = 0; k < 3; ++k) {
    FUZZ_CHECK(at < made.size() && made[at] == "InternetCloseHandle", "handles not closed");
    ++at;
  }
  while (at < made.size() && made[at] == "InternetSetCookieA") ++at;
  FUZZ_CHECK(at == made.size(), "unexpected call %s", made[at].c_str());
  // Handles close in reverse of their opening: request, connection, then session.
  FUZZ_CHECK((inet.closes() == std::vector<HINTERNET>{RecordingWinInet::kRequestHandle,
                                                      RecordingWinInet::kConnectionHandle,
                                                      RecordingWinInet::kInternetHandle}),
             "handles closed in the wrong order");

  // The request.
  const std::string agent =
      Has(headers.view(), "User-Agent:")
          ? ref::Trim(ref::Between(headers.view(), "User-Agent:", "\r\n", std::nullopt, false))
          : DefaultUserAgent().bytes();
  // The expected agent is the caller's User-Agent value, found in any case and trimmed of spaces,
  // else DefaultUserAgent; exactly one InternetOpenA must carry it.
  const auto opens = inet.opens();
  FUZZ_CHECK(opens.size() == 1 && opens[0].agent.bytes() == agent, "agent %s, expected %s",
             opens.empty() ? "none" : Show(opens[0].agent.view()).c_str(), Show(agent).c_str());
  FUZZ_CHECK(proxy.empty()
                 ? (opens[0].accessType == INTERNET_OPEN_TYPE_DIRECT && opens[0].proxy.empty())
                 : (opens[0].accessType == INTERNET_OPEN_TYPE_PROXY &&
                    opens[0].proxy == ConcatText(Text("http="), proxy)),
             "proxy");
  const auto connects = inet.connects();
  FUZZ_CHECK(connects.size() == 1 && connects[0].serverName == UrlHost(url) &&
                 connects[0].serverPort == UrlPort(url),
             "connected to the wrong host or port for %s", Show(url.view()).c_str());
  DWORD flags =
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  // Cookie text that trims to nothing leaves INTERNET_FLAG_NO_COOKIES off, e.g. "  "; any other
  // text such as "a=1" sets it.
  if (!ref::Trim(cookieText.view()).empty()) flags |= INTERNET_FLAG_NO_COOKIES;
  if (!allowRedirects) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  if (UrlIsSecure(url)) flags |= INTERNET_FLAG_SECURE;
  const auto openRequests = inet.openRequests();
  FUZZ_CHECK(openRequests.size() == 1 && openRequests[0].verb.bytes() == verb &&
                 openRequests[0].objectName == UrlObjectPath(url) && openRequests[0].flags == flags,
             "request opened with the wrong verb, path or flags for %s", Show(url.view()).c_str());
  if (verb == "GET" || verb == "POST") {
    // Post data reaches the model only for POST, so a GET never gets Content-Type or
    // Content-Length lines.
    const std::string expectedHeaders =
        ExpectedHeaderText(headers.bytes(), verb, url.view(), cookieText.view(),
                           verb == "POST" ? postData.view() : std::string_view());
    const auto sends = inet.sends();
    // The length passed must equal the text's byte count.
    FUZZ_CHECK(sends.size() == 1 && sends[0].headers.bytes() == expectedHeaders &&
                   sends[0].headersLength == expectedHeaders.size(),
               "sent header text %s, expected %s",
               sends.empty() ? "none" : Show(sends[0].headers.view()).c_str(),
               Show(expectedHeaders).c_str());
    // The optional buffer is given only for a POST with data, and then holds exactly the post
    // data.
    const bool withData = verb == "POST" && !postData.empty();
    FUZZ_CHECK(sends[0].optionalGiven == withData &&
                   sends[0].optional == (withData ? postData.bytes() : std::string()),
               "post data sent wrongly");
  }
  return 0;
}
