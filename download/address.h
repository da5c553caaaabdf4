// The address a download starts from: a plain http or https address as it stands, or the one
// wrapped inside a Thunder ("thunder://" + base64 of "AA" + address + "ZZ") or FlashGet
// ("flashget://" + base64 of "[FLASHGET]" + address + "[FLASHGET]", then "&" and a suffix) address.
#pragma once

#include "text/types.h"

namespace lg {

enum class AddressRefusal {
  kNone,
  kEmpty,
  kUnknownScheme,      // neither http(s) nor thunder nor flashget
  kBadBase64,          // the wrapped part is not base64, or decodes to nothing
  kNoThunderWrapper,   // the decoded bytes lack "AA" ... "ZZ"
  kNoFlashgetWrapper,  // the decoded bytes lack "[FLASHGET]" ... "[FLASHGET]"
  kNotHttp,            // the address inside is not an http or https address
  kControlCharacter,   // a control character (or NUL) inside the address
};

struct DownloadAddress {
  Text address;  // GBK bytes, as the address box or the wrapper held them; empty when refused
  AddressRefusal refusal = AddressRefusal::kNone;
  bool ok() const { return refusal == AddressRefusal::kNone; }
};

// Surrounding white space is ignored; schemes match regardless of case.
DownloadAddress DecodeDownloadAddress(const Text& boxText);

// Why an address was refused, in plain words for the user (GBK); empty for kNone.
Text RefusalText(AddressRefusal refusal);

}  // namespace lg
