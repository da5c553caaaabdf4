// Handing a download to aria2 over its JSON-RPC interface (aria2c --enable-rpc): aria2.addUri
// with the address, the session's cookies and user agent as headers, the referrer, the folder
// and the file name. The secret token travels only inside the request's body.
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <optional>
#include <string>
#include <vector>

#include "download/download.h"
#include "text/types.h"

namespace lg {

namespace curlnet {
class NetworkThread;
}

struct Aria2Endpoint {
  std::string rpcAddress;  // e.g. http://127.0.0.1:6800/jsonrpc
  std::string secret;      // --rpc-secret; empty: aria2 wants none
};

enum class Aria2Failure {
  kNone,
  kUnreachable,    // nothing answered at the RPC address
  kUnauthorized,   // aria2 refused the secret token (or wants one)
  kAria2Error,     // aria2 answered with an error (message says which)
  kBadAnswer,      // the answer was not aria2's JSON-RPC
  kAddressFailed,  // the address itself failed before aria2 was called (address says why)
};

struct Aria2Answer {
  Aria2Failure failure = Aria2Failure::kNone;
  QJsonValue result;         // the call's result when it succeeded
  std::string message;       // aria2's error message (UTF-8)
  DownloadProgress address;  // kAddressFailed: the address's failure, as a download would show it
  bool ok() const { return failure == Aria2Failure::kNone; }
};

// Whether the address's host is this machine's loopback: "localhost", 127.0.0.0/8 or ::1 (also
// written as ::ffff:127.x.x.x). Decided by the text alone, never by resolving a name.
bool IsLoopbackAddress(const std::string& url);

// Whether a call to the endpoint sends its token unencrypted to another machine: there is a
// token, the RPC address is plain http, and its host is not loopback.
bool SendsTokenInTheClear(const Aria2Endpoint& endpoint);

// Calls one aria2 method; the token comes first among the parameters when there is one. A call to
// a loopback address never goes through a proxy.
Aria2Answer CallAria2(curlnet::NetworkThread& network, const Aria2Endpoint& endpoint,
                      const std::string& method, const QJsonArray& params);

struct Aria2Download {
  Text address;              // an http or https address (GBK bytes)
  std::string cookieHeader;  // "name=value; ..." for the address; empty: none
  std::string userAgent;
  std::string referrer;
  std::string folder;    // dir; empty: aria2's own
  std::string fileName;  // out (UTF-8); empty: aria2 names the file
};

// aria2.addUri; the answer's result is the GID.
Aria2Answer SendToAria2(curlnet::NetworkThread& network, const Aria2Endpoint& endpoint,
                        const Aria2Download& download);

// What the user hands to aria2.
struct Aria2Handoff {
  Text address;  // an http or https address (GBK bytes, as the address box held it)
  std::string userAgent;
  std::string referrer;
  std::string folder;  // linkgrab's download folder: sent only to an aria2 on this machine
};

// Follows the address's redirects without reading a body (ProbeAddress), then aria2.addUri with
// the final address, only the cookies the store holds for that address, and the name linkgrab
// would save the file under. aria2 sends its header option on every request it makes, redirects
// to other hosts included, so it gets the address it would otherwise be redirected to.
Aria2Answer HandToAria2(curlnet::NetworkThread& network, const Aria2Endpoint& endpoint,
                        const Aria2Handoff& handoff);

// The Cookie header value the store's cookies make for url (curl's Netscape lines, as
// NetworkThread::Cookies gives them): the cookies whose domain, path, Secure flag and expiry
// fit the address, as curl itself would send them.
std::string CookieHeaderFor(const std::vector<std::string>& cookieLines, const std::string& url);

// The aria2 failure in plain words for the caption, in GBK; rpcAddress names the address tried.
Text Aria2FailureText(const Aria2Answer& answer, const std::string& rpcAddress);
// "已发送到 aria2，GID：<gid>" in GBK.
Text Aria2SentText(const std::string& gid);
// The caption for a hand-off's answer in GBK: the GID or the failure, and a warning when the
// token went to another machine in the clear.
Text Aria2CaptionText(const Aria2Answer& answer, const Aria2Endpoint& endpoint);

}  // namespace lg
