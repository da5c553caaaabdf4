// The RequestRecord: seven byte-buffer slots that carry one HTTP request from the runner to the
// transaction worker and its response back, through the runner's memory stream.
//
//   slot  request (runner)           response (worker)
//   1     the URL, with its scheme   the body, raw bytes; empty when the exchange failed
//   2     the verb, "GET" or "POST"  the collected cookie text ("name=value;" per Set-Cookie line)
//   3     the proxy text             unchanged
//   4     the caller's header text   unchanged
//   5     the post data              unchanged
//   6     the cookie text            the raw response header text
//   7     the redirect switch        unchanged
//
// Texts are stored as their bytes without a NUL and read back up to the first NUL; a switch is
// stored as "真" or "假" and reads as true exactly when its text is "真".
#pragma once

#include <string_view>

#include "text/memory_stream.h"
#include "text/types.h"

namespace lg {

inline constexpr int kUrlSlot = 1;
inline constexpr int kBodySlot = 1;
inline constexpr int kVerbSlot = 2;
inline constexpr int kCollectedCookiesSlot = 2;
inline constexpr int kProxySlot = 3;
inline constexpr int kHeadersSlot = 4;
inline constexpr int kPostDataSlot = 5;
inline constexpr int kCookiesSlot = 6;
inline constexpr int kResponseHeadersSlot = 6;
inline constexpr int kRedirectSlot = 7;

inline constexpr std::string_view kGetVerb = "GET";
inline constexpr std::string_view kPostVerb = "POST";

class RequestRecord {
 public:
  static constexpr int kSlotCount = 7;

  RequestRecord() : slots_(kSlotCount) {}

  // Slots are numbered 1 to 7.
  ByteBuffer& slot(int number) { return slots_.at(number - 1); }
  const ByteBuffer& slot(int number) const { return slots_.at(number - 1); }

  friend bool operator==(const RequestRecord& a, const RequestRecord& b) {
    return a.slots_ == b.slots_;
  }
  friend bool operator!=(const RequestRecord& a, const RequestRecord& b) { return !(a == b); }

 private:
  friend bool WriteRequestRecord(StreamHandle stream, const RequestRecord& record);
  friend bool ReadRequestRecord(StreamHandle stream, RequestRecord& record);

  Record slots_;
};

// The record of a request as the runner sends it.
RequestRecord MakeRequestRecord(const Text& url, const Text& verb, const Text& proxy,
                                const Text& headers, const ByteBuffer& postData,
                                const Text& cookies, bool allowRedirects);

Text SlotText(const RequestRecord& record, int slot);
void SetSlotText(RequestRecord& record, int slot, const Text& text);
bool SlotSwitch(const RequestRecord& record, int slot);
void SetSlotSwitch(RequestRecord& record, int slot, bool value);

// The seven slots at the stream's position, in the length-prefixed record form. On failure the
// stream's position and the record are as they were, and the result is false.
bool WriteRequestRecord(StreamHandle stream, const RequestRecord& record);
bool ReadRequestRecord(StreamHandle stream, RequestRecord& record);

}  // namespace lg
