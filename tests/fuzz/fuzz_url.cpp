// Fuzzes the URL routines against a model of the standard split: the scheme "http://" or
// "https://" in any case at the start; the authority up to the first "/", "?" or "#"; user
// information before the last "@" dropped; the host cut at the port's ":" (a bracketed IPv6
// literal is what lies inside its brackets) and lower-cased; the object path from the authority's
// end without its fragment, "/" in front of a bare query. Also checks the properties a request
// relies on: a path that starts with "/" and holds no fragment, a port from 0 to 65535.
//
// Input: the URL, up to its first NUL byte.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/reference_text.h"
#include "http/url.h"
#include "text/primitives.h"

namespace lg::fuzz {
namespace {

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ref::Fold(ref::At(text, i)) != ref::Fold(ref::At(prefix, i))) return false;
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size();) {
    if (ref::IsLead(ref::At(out, i))) {
      i += 2;
    } else {
      out[i] = static_cast<char>(ref::Fold(ref::At(out, i)));
      ++i;
    }
  }
  return out;
}

struct Model {
  bool secure = false;
  std::string host;
  std::string path;
  std::optional<std::string> portText;
};

Model Split(std::string_view url) {
  Model model;
  std::string_view rest = url;
  if (StartsWithFolded(url, "https://")) {
    model.secure = true;
    rest.remove_prefix(8);
  } else if (StartsWithFolded(url, "http://")) {
    rest.remove_prefix(7);
  }
  int end = -1;
  for (std::string_view stop : {"/", "?", "#"}) {
    const int at = ref::Find(rest, stop, std::nullopt, false);
    if (at > 0 && (end < 0 || at < end)) end = at;
  }
  std::string_view authority = rest;
  std::string_view tail;
  if (end > 0) {
    authority = rest.substr(0, static_cast<std::size_t>(end - 1));
    tail = rest.substr(static_cast<std::size_t>(end - 1));
  }
  const int at = ref::FindReverse(authority, "@", std::nullopt, false);
  if (at > 0) authority.remove_prefix(static_cast<std::size_t>(at));

  std::string_view host = authority;
  int colon = -1;
  if (!authority.empty() && authority[0] == '[') {
    const int close = ref::Find(authority, "]", std::nullopt, false);
    if (close > 0) {
      host = authority.substr(1, static_cast<std::size_t>(close - 2));
      if (authority.substr(static_cast<std::size_t>(close), 1) == ":") colon = close + 1;
    }
  } else {
    colon = ref::Find(authority, ":", std::nullopt, false);
    if (colon > 0) host = authority.substr(0, static_cast<std::size_t>(colon - 1));
  }
  if (colon > 0) model.portText = std::string(authority.substr(static_cast<std::size_t>(colon)));
  model.host = Lower(host);

  const int fragment = ref::Find(tail, "#", std::nullopt, false);
  std::string path(fragment > 0 ? tail.substr(0, static_cast<std::size_t>(fragment - 1)) : tail);
  if (!path.empty() && path[0] == '?') path.insert(0, "/");
  if (path.empty()) path = "/";
  model.path = path;
  return model;
}

}  // namespace
}  // namespace lg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lg;
  using namespace lg::fuzz;
  InputReader input(data, size);
  const Text url(input.Field());
  const Text original = url;
  const Model model = Split(url.view());

  const Text host = UrlHost(url);
  FUZZ_CHECK(host.bytes() == model.host, "UrlHost(%s) = %s, expected %s", Show(url.view()).c_str(),
             Show(host.view()).c_str(), Show(model.host).c_str());
  FUZZ_CHECK(ToLower(host) == host, "UrlHost(%s) is not lower case", Show(url.view()).c_str());

  const Text path = UrlObjectPath(url);
  FUZZ_CHECK(path.bytes() == model.path, "UrlObjectPath(%s) = %s, expected %s",
             Show(url.view()).c_str(), Show(path.view()).c_str(), Show(model.path).c_str());
  FUZZ_CHECK(!path.empty() && path.view()[0] == '/', "UrlObjectPath(%s) = %s does not start with /",
             Show(url.view()).c_str(), Show(path.view()).c_str());
  FUZZ_CHECK(FindText(path, Text("#")) == -1, "UrlObjectPath(%s) = %s sends a fragment",
             Show(url.view()).c_str(), Show(path.view()).c_str());

  const int port = UrlPort(url);
  int expectedPort = model.secure ? 443 : 80;
  if (model.portText && !model.portText->empty()) {
    // A decimal number from 1 to 65535, nothing else; anything else gives 0.
    const std::string& digits = *model.portText;
    expectedPort = 0;
    if (digits.find_first_not_of("0123456789") == std::string::npos) {
      long number = 0;
      for (char digit : digits) {
        number = number * 10 + (digit - '0');
        if (number > 65535) break;
      }
      if (number >= 1 && number <= 65535) expectedPort = static_cast<int>(number);
    }
  }
  FUZZ_CHECK(port == expectedPort, "UrlPort(%s) = %d, expected %d", Show(url.view()).c_str(), port,
             expectedPort);
  FUZZ_CHECK(port >= 0 && port <= 65535, "UrlPort(%s) = %d", Show(url.view()).c_str(), port);

  FUZZ_CHECK(UrlIsSecure(url) == model.secure, "UrlIsSecure(%s)", Show(url.view()).c_str());

  const Text withoutFragment = UrlWithoutFragment(url);
  const int fragment = ref::Find(url.view(), "#", std::nullopt, false);
  const std::string_view expectedWithout =
      fragment > 0 ? url.view().substr(0, static_cast<std::size_t>(fragment - 1)) : url.view();
  FUZZ_CHECK(withoutFragment.view() == expectedWithout, "UrlWithoutFragment(%s) = %s",
             Show(url.view()).c_str(), Show(withoutFragment.view()).c_str());

  FUZZ_CHECK(url == original, "a URL routine changed its argument");
  return 0;
}
