// aria2's JSON-RPC over the process's network thread.
#include "download/aria2.h"

#include <arpa/inet.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "download/address_probe.h"
#include "download/download.h"
#include "download/file_name.h"
#include "platform/curl_header_lines.h"
#include "platform/curl_network.h"
#include "text/codepages.h"

namespace lg {
namespace {

// "已发送到 aria2，GID："
const char kSentText[] =
    "\xd2\xd1\xb7\xa2\xcb\xcd\xb5\xbd aria2\xa3\xac"
    "GID\xa3\xba";
// "无法连接 aria2 的 RPC 地址 ", before the address
const char kUnreachableText[] =
    "\xce\xde\xb7\xa8\xc1\xac\xbd\xd3 aria2 \xb5\xc4 RPC \xb5\xd8\xd6\xb7 ";
// "aria2 拒绝了密钥"
const char kUnauthorizedText[] = "aria2 \xbe\xdc\xbe\xf8\xc1\xcb\xc3\xdc\xd4\xbf";
// "aria2 出错：", before aria2's message
const char kAria2ErrorText[] = "aria2 \xb3\xf6\xb4\xed\xa3\xba";
// "aria2 的回答无法识别"
const char kBadAnswerText[] = "aria2 \xb5\xc4\xbb\xd8\xb4\xf0\xce\xde\xb7\xa8\xca\xb6\xb1\xf0";
// "（注意：密钥经 HTTP 明文发送）", after the caption of a call that sent it so
const char kTokenInTheClearText[] =
    "\xa3\xa8\xd7\xa2\xd2\xe2\xa3\xba\xc3\xdc\xd4\xbf\xbe\xad HTTP "
    "\xc3\xf7\xce\xc4\xb7\xa2\xcb\xcd\xa3\xa9";

// An answer body over 1 MiB is cancelled and reported as kBadAnswer. kNoAnswerSeconds is the
// call's no-data timeout.
constexpr std::size_t kMaxAnswer = 1u << 20;
constexpr long kNoAnswerSeconds = 30;

// Each byte goes through unsigned char so bytes above 0x7F never reach tolower as negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The host and path of an http or https address (an address without a scheme taken as http):
// the host in lower case without brackets, port and user; the path "/" when it has none.
struct HostAndPath {
  std::string host;
  std::string path;
};

HostAndPath SplitAddress(const std::string& url) {
  const std::size_t schemeEnd = url.find("://");
  const std::size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  const std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  std::string host = Lower(url.substr(authorityStart, authorityEnd == std::string::npos
                                                          ? std::string::npos
                                                          : authorityEnd - authorityStart));
  if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (!host.empty() && host[0] == '[') {
    // A bracketed IPv6 host keeps its colons, which is why the port is cut only from a host
    // without brackets.
    host = host.substr(1, host.find(']') - 1);
  } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
    host.resize(colon);
  }
  std::string path =
      authorityEnd == std::string::npos || url[authorityEnd] != '/'
          ? "/"
          : url.substr(authorityEnd, url.find_first_of("?#", authorityEnd) - authorityEnd);
  return {host, path};
}

// Splits at every tab and keeps empty fields, so n tabs always give n + 1 fields. For example,
// "a\t\tb" gives {"a", "", "b"}, which lets CookieHeaderFor demand exactly 7.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

// Sends one JSON-RPC 2.0 request with a fixed id, with "token:" plus the secret ahead of the
// caller's params. Cookies and redirects are off, so no session cookie reaches the RPC address and
// the body is never resent elsewhere. The HTTP status is not checked, so the body alone decides
// the answer.
Aria2Answer CallAria2(curlnet::NetworkThread& network, const Aria2Endpoint& endpoint,
                      const std::string& method, const QJsonArray& params) {
  QJsonArray all;
  if (!endpoint.secret.empty()) all.append(QString::fromStdString("token:" + endpoint.secret));
  for (const QJsonValue& value : params) all.append(value);
  QJsonObject call;
  call.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
  call.insert(QStringLiteral("id"), QStringLiteral("linkgrab"));
  call.insert(QStringLiteral("method"), QString::fromStdString(method));
  call.insert(QStringLiteral("params"), all);

  curlnet::TransferRequest request;
  request.verb = "POST";
  request.url = endpoint.rpcAddress;
  request.headerLines = {"Content-Type: application/json"};
  request.body = QJsonDocument(call).toJson(QJsonDocument::Compact).toStdString();
  request.useCookies = false;
  request.followRedirects = false;
  // The body carries the token: to an aria2 on this machine it goes straight, never by way of a
  // proxy that the settings or the environment name for everything else.
  request.noProxy = IsLoopbackAddress(endpoint.rpcAddress);
  request.noDataTimeoutSeconds = kNoAnswerSeconds;
  std::shared_ptr<curlnet::Transfer> transfer = network.Start(std::move(request));

  Aria2Answer answer;
  if (!transfer->WaitForHeaders()) {
    answer.failure = Aria2Failure::kUnreachable;
    return answer;
  }
  std::string body;
  char buffer[16384];
  for (;;) {
    DWORD error = 0;
    // A read with no error and a count of 0 marks the end of the body. Any error counts as
    // unreachable, even after headers arrived.
    const std::size_t count = transfer->Read(buffer, sizeof buffer, &error);
    if (error != 0) {
      answer.failure = Aria2Failure::kUnreachable;
      return answer;
    }
    if (count == 0) break;
    body.append(buffer, count);
    if (body.size() > kMaxAnswer) {
      network.Cancel(transfer);
      answer.failure = Aria2Failure::kBadAnswer;
      return answer;
    }
  }
  // A body that is not a JSON object gives an empty object. That object has neither "result" nor
  // an object "error", so it ends as kBadAnswer.
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
  const QJsonObject object = document.object();
  // The presence of the "result" key alone means success, even when its value is null.
  if (object.contains(QStringLiteral("result"))) {
    answer.result = object.value(QStringLiteral("result"));
    return answer;
  }
  const QJsonValue error = object.value(QStringLiteral("error"));
  if (!error.isObject()) {
    answer.failure = Aria2Failure::kBadAnswer;
    return answer;
  }
  answer.message = error.toObject().value(QStringLiteral("message")).toString().toStdString();
  // Only the exact message "Unauthorized" counts as a refused token; any other message is kept
  // verbatim as aria2's error.
  answer.failure =
      answer.message == "Unauthorized" ? Aria2Failure::kUnauthorized : Aria2Failure::kAria2Error;
  return answer;
}

// Each option is sent only when it has a value, so aria2 keeps its own defaults for headers,
// referer, dir and out. The params are [[url], options], and CallAria2 then puts the token ahead
// of them.
Aria2Answer SendToAria2(curlnet::NetworkThread& network, const Aria2Endpoint& endpoint,
                        const Aria2Download& download) {
  QJsonArray headers;
  if (!download.cookieHeader.empty()) {
    headers.append(QString::fromStdString("Cookie: " + download.cookieHeader));
  }
  if (!download.userAgent.empty()) {
    headers.append(QString::fromStdString("User-Agent: " + download.userAgent));
  }
  QJsonObject options;
  if (!headers.isEmpty()) options.insert(QStringLiteral("header"), headers);
  if (!download.referrer.empty()) {
    options.insert(QStringLiteral("referer"), QString::fromStdString(download.referrer));
  }
  if (!download.folder.empty()) {
    options.insert(QStringLiteral("dir"), QString::fromStdString(download.folder));
  }
  if (!download.fileName.empty()) {
    options.insert(QStringLiteral("out"), QString::fromStdString(download.fileName));
  }
  // The address as it travels: bytes outside ASCII percent-encoded (JSON wants UTF-8 text).
  const std::string url = EncodeAddressForTransfer(download.address);
  QJsonArray params;
  params.append(QJsonArray{QString::fromStdString(url)});
  params.append(options);
  return CallAria2(network, endpoint, "aria2.addUri", params);
}

// The probe runs first. On failure aria2 is never called, and the probe's error, status and wait
// time fill the answer's progress so DownloadErrorText can word it. On success aria2 gets the
// final address, with cookies chosen for that address, while the file name comes from the typed
// address and the final answer's Content-Disposition.
Aria2Answer HandToAria2(curlnet::NetworkThread& network, const Aria2Endpoint& endpoint,
                        const Aria2Handoff& handoff) {
  const AddressProbe probe =
      ProbeAddress(network, handoff.address, handoff.userAgent, handoff.referrer);
  if (probe.error != DownloadError::kNone) {
    Aria2Answer answer;
    answer.failure = Aria2Failure::kAddressFailed;
    answer.address.state = DownloadState::kFailed;
    answer.address.error = probe.error;
    answer.address.httpStatus = probe.httpStatus;
    answer.address.noDataSeconds = probe.noDataSeconds;
    return answer;
  }
  Aria2Download download;
  download.address = Text(probe.finalUrl);
  download.cookieHeader = CookieHeaderFor(network.Cookies(), probe.finalUrl);
  download.userAgent = handoff.userAgent;
  download.referrer = handoff.referrer;
  // A folder of this machine means nothing to an aria2 elsewhere: that one keeps its own.
  if (IsLoopbackAddress(endpoint.rpcAddress)) download.folder = handoff.folder;
  download.fileName =
      SaveFileName(handoff.address, curlnet::BlockHeader(probe.headerText, "Content-Disposition"));
  return SendToAria2(network, endpoint, download);
}

// A trailing dot is dropped so "localhost." matches. Any 127.x.x.x counts, but for IPv6 only ::1
// and ::ffff:127.x.x.x do. inet_pton needs the bracket-free host that SplitAddress returns.
bool IsLoopbackAddress(const std::string& url) {
  std::string host = SplitAddress(url).host;
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host == "localhost") return true;
  unsigned char address[16];
  if (inet_pton(AF_INET, host.c_str(), address) == 1) return address[0] == 127;
  if (inet_pton(AF_INET6, host.c_str(), address) != 1) return false;
  static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(address, kLoopback, 16) == 0 ||
         (std::memcmp(address, kMappedPrefix, 12) == 0 && address[12] == 127);
}

bool SendsTokenInTheClear(const Aria2Endpoint& endpoint) {
  return !endpoint.secret.empty() && Lower(endpoint.rpcAddress).rfind("https://", 0) != 0 &&
         !IsLoopbackAddress(endpoint.rpcAddress);
}

std::string CookieHeaderFor(const std::vector<std::string>& cookieLines, const std::string& url) {
  // Host, path and whether the address is https.
  const bool secure = Lower(url).rfind("https://", 0) == 0;
  if (url.find("://") == std::string::npos) return {};
  const auto [host, path] = SplitAddress(url);
  const long long now = static_cast<long long>(std::time(nullptr));

  std::string header;
  for (const std::string& line : cookieLines) {
    std::vector<std::string> f = SplitTabs(line);
    if (f.size() != 7) continue;
    std::string domain = f[0];
    // "#HttpOnly_" is 10 bytes. Both it and a leading dot are removed before the domain is
    // compared.
    if (domain.rfind("#HttpOnly_", 0) == 0) domain.erase(0, 10);
    if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
    domain = Lower(domain);
    const bool tailmatch = f[1] == "TRUE";
    // Example: a tailmatch cookie for "example.com" fits "dl.example.com", because the byte before
    // the suffix is '.', but it does not fit "badexample.com". Without tailmatch, only the exact
    // host fits.
    const bool domainFits =
        host == domain || (tailmatch && host.size() > domain.size() &&
                           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                           host[host.size() - domain.size() - 1] == '.');
    const std::string cookiePath = f[2].empty() ? "/" : f[2];
    // Example: cookie path "/files" fits "/files" and "/files/a" but not "/filesx", while
    // "/files/" fits anything that begins with it.
    const bool pathFits = path.compare(0, cookiePath.size(), cookiePath) == 0 &&
                          (path.size() == cookiePath.size() || cookiePath.back() == '/' ||
                           path[cookiePath.size()] == '/');
    // An expiry of 0, including text that atoll cannot read, counts as a session cookie and is
    // kept. Any other value at or before now drops the cookie.
    const long long expires = std::atoll(f[4].c_str());
    if (!domainFits || !pathFits || (f[3] == "TRUE" && !secure) ||
        (expires != 0 && expires <= now)) {
      continue;
    }
    // Cookies are joined with "; " in the order the store lists them.
    if (!header.empty()) header += "; ";
    header += f[5] + "=" + f[6];
  }
  return header;
}

// The RPC address and aria2's message are UTF-8, so they are converted to GBK before being joined
// to the GBK prefixes. kAddressFailed reuses the download's own error text.
Text Aria2FailureText(const Aria2Answer& answer, const std::string& rpcAddress) {
  switch (answer.failure) {
    case Aria2Failure::kNone:
      return Text();
    case Aria2Failure::kUnreachable:
      return Text(kUnreachableText + Utf8ToGbk(Text(rpcAddress)).bytes());
    case Aria2Failure::kUnauthorized:
      return Text(kUnauthorizedText);
    case Aria2Failure::kAria2Error:
      return Text(kAria2ErrorText + Utf8ToGbk(Text(answer.message)).bytes());
    case Aria2Failure::kBadAnswer:
      return Text(kBadAnswerText);
    case Aria2Failure::kAddressFailed:
      return DownloadErrorText(answer.address);
  }
  return Text();
}

Text Aria2SentText(const std::string& gid) {
  return Text(kSentText + gid);
}

Text Aria2CaptionText(const Aria2Answer& answer, const Aria2Endpoint& endpoint) {
  // On success the GID is the result read as a string. A result that is not a string gives an
  // empty GID.
  std::string caption = answer.ok() ? Aria2SentText(answer.result.toString().toStdString()).bytes()
                                    : Aria2FailureText(answer, endpoint.rpcAddress).bytes();
  // Only a call that was made sent the token.
  if (answer.failure != Aria2Failure::kAddressFailed && SendsTokenInTheClear(endpoint)) {
    caption += kTokenInTheClearText;
  }
  return Text(caption);
}

}  // namespace lg
