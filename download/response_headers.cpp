// Reading a response's header block for a download.
#include "download/response_headers.h"

#include <cstdlib>

#include "platform/curl_header_lines.h"

namespace lg {

int StatusCode(const std::string& headerText) {
  const std::size_t space = headerText.find(' ');
  if (space == std::string::npos) return 0;
  // atoi reads the digits after the first space and stops at the first non-digit, so "HTTP/1.1 206
  // Partial Content" gives 206; no digits there gives 0.
  return std::atoi(headerText.c_str() + space + 1);
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  // At most 19 digits keeps the value below 10^19, which fits in 64 unsigned bits, so stoull
  // cannot overflow; signs, blanks and empty text are rejected.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != text.npos) {
    return std::nullopt;
  }
  return std::stoull(std::string(text));
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  // The unit must be exactly "bytes" followed by one space; the match is case-sensitive.
  if (value.substr(0, 6) != "bytes ") return std::nullopt;
  value.remove_prefix(6);
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  ContentRange range;
  // A total that does not parse, such as "*", leaves total empty instead of rejecting the whole
  // value.
  range.total = ParseNumber(curlnet::TrimBlanks(value.substr(slash + 1)));
  std::string_view span = curlnet::TrimBlanks(value.substr(0, slash));
  if (span != "*") {
    const std::size_t dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    range.first = ParseNumber(span.substr(0, dash));
    range.last = ParseNumber(span.substr(dash + 1));
    // A reversed span such as "bytes 500-499/1000" is rejected; first equal to last (one byte) is
    // kept.
    if (!range.first || !range.last || *range.last < *range.first) return std::nullopt;
  }
  return range;
}

Validators ValidatorsOf(const std::string& headers) {
  Validators validators;
  if (auto etag = curlnet::BlockHeader(headers, "ETag")) {
    const std::string_view value = curlnet::TrimBlanks(*etag);
    // Only a quoted value is kept, so a weak ETag (W/"x") is dropped and cannot vouch for the
    // bytes.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      validators.etag = std::string(value);
    }
  }
  if (auto date = curlnet::BlockHeader(headers, "Last-Modified")) {
    validators.lastModified = std::string(curlnet::TrimBlanks(*date));
  }
  return validators;
}

bool SameVersion(const PartRecord& record, const Validators& response) {
  // When both sides have an ETag it alone decides; Last-Modified decides only when the record has
  // no ETag; if neither comparison applies, nothing contradicts the record and the answer is true.
  if (!record.etag.empty() && !response.etag.empty()) return record.etag == response.etag;
  if (record.etag.empty() && !record.lastModified.empty() && !response.lastModified.empty()) {
    return record.lastModified == response.lastModified;
  }
  return true;
}

std::optional<ContentRange> ContentRangeOf(const std::string& headers) {
  if (auto value = curlnet::BlockHeader(headers, "Content-Range")) return ParseContentRange(*value);
  return std::nullopt;
}

bool AcceptsByteRanges(const std::string& headers) {
  auto value = curlnet::BlockHeader(headers, "Accept-Ranges");
  if (!value) return false;
  std::string units(curlnet::TrimBlanks(*value));
  // ASCII-only lowercasing, so "Bytes" matches while "bytes, none" does not.
  for (char& c : units) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return units == "bytes";
}

}  // namespace lg
