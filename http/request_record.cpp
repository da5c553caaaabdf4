// The seven-slot request record and its conversions.
#include "http/request_record.h"

#include "text/buffers.h"
#include "text/primitives.h"

namespace lg {

RequestRecord MakeRequestRecord(const Text& url, const Text& verb, const Text& proxy,
                                const Text& headers, const ByteBuffer& postData,
                                const Text& cookies, bool allowRedirects) {
  // Six slots are filled through the text conversion; only the post data is stored as given.
  RequestRecord record;
  SetSlotText(record, kUrlSlot, url);
  SetSlotText(record, kVerbSlot, verb);
  SetSlotText(record, kProxySlot, proxy);
  SetSlotText(record, kHeadersSlot, headers);
  // Post data goes in as raw bytes, without converting to or from text.
  record.slot(kPostDataSlot) = postData;
  SetSlotText(record, kCookiesSlot, cookies);
  SetSlotSwitch(record, kRedirectSlot, allowRedirects);
  return record;
}

Text SlotText(const RequestRecord& record, int slot) {
  return BytesToText(record.slot(slot));
}

void SetSlotText(RequestRecord& record, int slot, const Text& text) {
  record.slot(slot) = TextToBytes(text);
}

bool SlotSwitch(const RequestRecord& record, int slot) {
  // The switch is on only when the slot's text equals what BoolToText(true) gives; any other
  // content, including an empty slot, reads as off.
  return SlotText(record, slot) == BoolToText(true);
}

void SetSlotSwitch(RequestRecord& record, int slot, bool value) {
  SetSlotText(record, slot, BoolToText(value));
}

bool WriteRequestRecord(StreamHandle stream, const RequestRecord& record) {
  // The slots are written as they stand, in slot order.
  return WriteRecord(stream, record.slots_);
}

bool ReadRequestRecord(StreamHandle stream, RequestRecord& record) {
  // ReadRecord reads as many entries as the record has slots; ours always has seven.
  Record slots(RequestRecord::kSlotCount);
  // On a failed read the caller's record is left untouched; it is replaced only after a complete
  // read.
  if (!ReadRecord(stream, slots)) return false;
  record.slots_ = std::move(slots);
  return true;
}

}  // namespace lg
