// What a download reads from a response's header block: the status, Content-Range, the
// validators that tell one version of the file from another, and whether ranges are served.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "download/part_record.h"

namespace lg {

// The response's status code; 0 when the status line has none.
int StatusCode(const std::string& headerText);

// A whole decimal number of at most 19 digits, nothing else.
std::optional<std::uint64_t> ParseNumber(std::string_view text);

// "bytes first-last/total"; total "*" (unknown) is none. Also "bytes */total" (first none).
struct ContentRange {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
  std::optional<std::uint64_t> total;
};
std::optional<ContentRange> ParseContentRange(std::string_view value);
// The block's Content-Range, parsed; nullopt when it has none or it is malformed.
std::optional<ContentRange> ContentRangeOf(const std::string& headers);

// What tells this version of the file from a changed one, as the response gave it.
struct Validators {
  std::string etag;  // a strong ETag; a weak one cannot vouch for bytes
  std::string lastModified;
};
Validators ValidatorsOf(const std::string& headers);

// Whether a response's validators allow it to be the rest of the file the record describes.
bool SameVersion(const PartRecord& record, const Validators& response);

// Whether a whole-file response says the server answers byte ranges ("Accept-Ranges: bytes").
bool AcceptsByteRanges(const std::string& headers);

}  // namespace lg
