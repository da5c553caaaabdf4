// Redirect policy of the libcurl WinINet: targets, verbs and the lines each leg carries.
#include "platform/curl_redirects.h"

#include <algorithm>
#include <cstring>

#include "platform/curl_header_lines.h"
#include "platform/curl_network.h"

namespace lg::curlnet {
namespace {

// The scheme and host of a URL, lower-cased by curl's parser; nullopt when it has none.
struct Origin {
  std::string scheme;
  std::string host;
};

// Parses the URL with curl's parser and returns nullopt if setting it or reading its scheme or
// host fails. The scheme and host strings are freed and the handle is cleaned up on every path.
std::optional<Origin> OriginOf(const curlapi::CurlApi& api, const std::string& url) {
  CURLU* parsed = api.url();
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<Origin> origin;
  if (api.url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      api.url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      api.url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    origin = Origin{scheme, host};
    // The host is lower-cased again here, so FollowRedirect's host comparison treats "Example.COM"
    // and "example.com" as the same host.
    std::transform(origin->host.begin(), origin->host.end(), origin->host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  api.free(scheme);
  api.free(host);
  api.url_cleanup(parsed);
  return origin;
}

// Removes every line whose header name matches one of names, ignoring case. For example,
// {"Cookie"} removes "cookie: a=1" and leaves the other lines in their order.
void RemoveLines(std::vector<std::string>& lines, std::initializer_list<std::string_view> names) {
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const std::string& line) {
                               return std::any_of(names.begin(), names.end(), [&](auto name) {
                                 return EqualsIgnoringCase(HeaderName(line), name);
                               });
                             }),
              lines.end());
}

}  // namespace

// 300, 304 and 305 are not in this set, so those responses reach the caller as they are.
bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> ResolveRedirect(const curlapi::CurlApi& api, const std::string& base,
                                           const std::string& location) {
  if (location.empty()) return std::nullopt;
  CURLU* url = api.url();
  std::optional<std::string> result;
  if (api.url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      api.url_set(url, CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) ==
          CURLUE_OK) {
    char* scheme = nullptr;
    char* full = nullptr;
    // A target with any scheme other than http or https, such as ftp, gives nullopt.
    if (api.url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0) &&
        api.url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK) {
      result = full;
    }
    api.free(scheme);
    api.free(full);
  }
  api.url_cleanup(url);
  return result;
}

void FollowRedirect(const curlapi::CurlApi& api, long status, const std::string& target,
                    TransferRequest& request) {
  auto from = OriginOf(api, request.url);
  auto to = OriginOf(api, target);
  // A port change alone keeps the Cookie lines, and so does a move from http to https. An origin
  // that cannot be read drops them.
  if (!from || !to || from->host != to->host || (from->scheme == "https" && to->scheme == "http")) {
    RemoveLines(request.headerLines, {"Cookie"});
  }
  request.url = target;
  // For example, 303 after PUT becomes GET, while 302 after PUT and any 307 or 308 keep the verb
  // and body.
  if ((status == 303 && request.verb != "HEAD") ||
      ((status == 301 || status == 302) && request.verb == "POST")) {
    request.verb = "GET";
    request.body.clear();
    RemoveLines(request.headerLines, {"Content-Type", "Content-Length"});
  }
}

}  // namespace lg::curlnet
