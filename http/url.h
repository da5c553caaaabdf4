// Taking a request URL apart for the transaction worker: the host to connect to, the object path
// the request names, the port, and whether the exchange is secure.
//
// The URL is split the standard way: the scheme "http://" or "https://" is recognised in any case
// at the start only; the authority runs to the first "/", "?" or "#"; user information before an
// "@" is not part of the host; the host ends at the port's ":" (a bracketed IPv6 literal is the
// address inside its brackets, as a connection names it) and is lower-cased; the object path runs
// from the authority's end without the fragment, with "/" put in front of a bare query. These
// routines keep no state, never fail and leave the caller's text unchanged.
#pragma once

#include "text/types.h"

namespace lg {

// The host, in lower case; the empty text when the URL names none.
Text UrlHost(const Text& url);
// The path and query that the request names; "/" when the URL has none.
Text UrlObjectPath(const Text& url);
// The explicit port, or 443 for an https URL and 80 for any other when none is written (an empty
// port text such as in "http://h:/x" counts as none). A port text that is not a decimal number
// from 1 to 65535 ("abc", "80x", "70000", "0") gives 0, which InternetConnectA refuses: such a
// request fails and nothing connects.
int UrlPort(const Text& url);
// True when the URL starts with "https://", letters in any case.
bool UrlIsSecure(const Text& url);
// The URL without its fragment (from the first "#" on), as a Referer line names it.
Text UrlWithoutFragment(const Text& url);

}  // namespace lg
