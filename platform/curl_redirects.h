// What a followed redirect changes: where the next leg goes, with which verb and body, and which
// of the caller's header lines go with it.
#pragma once

#include <optional>
#include <string>

#include "platform/curl_api.h"

namespace lg::curlnet {

struct TransferRequest;

inline constexpr int kMaxRedirects = 10;

// Whether a response with this status is a redirect the layer follows (when it has a target).
bool IsRedirect(long status);

// The Location value resolved against the URL it came from, as curl itself would; nullopt when
// it is empty, unreadable, or not an http or https URL.
std::optional<std::string> ResolveRedirect(const curlapi::CurlApi& api, const std::string& base,
                                           const std::string& location);

// Turns the request into the next leg after a response with this status that redirects to
// target. As browsers do: 303 turns every verb but HEAD into GET, 301 and 302 turn POST into
// GET, and the body and the lines that describe it go. The caller's own Cookie lines go when the
// next leg is for another host or leaves https for http: cookie text meant for one site is
// never handed to another, nor sent in the clear.
void FollowRedirect(const curlapi::CurlApi& api, long status, const std::string& target,
                    TransferRequest& request);

}  // namespace lg::curlnet
