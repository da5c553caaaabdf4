// Fuzzes the memory stream on arbitrary bytes: ReadRecord parses the length-prefixed form exactly
// (or fails, leaving the record and the position as they were), a record read back writes the
// same bytes again, and a ReadLine loop until AtEnd returns the model's lines and always ends.
//
// Input: one control byte (the record's slot count, modulo 10; the size of the pieces the bytes
// are written in), then the stream's bytes, NUL included.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/reference_text.h"
#include "text/memory_stream.h"

namespace lg::fuzz {
namespace {

struct Parsed {
  std::vector<std::string> slots;
  std::size_t consumed = 0;
};

std::optional<Parsed> ParseRecord(std::string_view data, std::size_t slots) {
  Parsed parsed;
  std::size_t at = 0;
  for (std::size_t k = 0; k < slots; ++k) {
    if (data.size() - at < 4) return std::nullopt;
    std::uint32_t raw = 0;
    for (int b = 0; b < 4; ++b) raw |= static_cast<std::uint32_t>(ref::At(data, at + b)) << (8 * b);
    at += 4;
    const auto length = static_cast<std::int32_t>(raw);
    if (length < 0 || static_cast<std::size_t>(length) > data.size() - at) return std::nullopt;
    parsed.slots.emplace_back(data.substr(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
  }
  parsed.consumed = at;
  return parsed;
}

std::string LittleEndian(std::uint32_t value) {
  std::string out(4, '\0');
  for (int b = 0; b < 4; ++b) out[b] = static_cast<char>((value >> (8 * b)) & 0xFF);
  return out;
}

}  // namespace
}  // namespace lg::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lg;
  using namespace lg::fuzz;
  InputReader input(data, size);
  const std::uint8_t control = input.Byte();
  const std::size_t slotCount = control % 10;
  const std::size_t piece = 1 + control / 10;  // 1..26
  const std::string_view bytes = input.Rest();

  const StreamHandle stream = OpenMemoryStream();
  FUZZ_CHECK(stream != 0, "no stream");
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    FUZZ_CHECK(WriteStreamBytes(stream, ByteBuffer(bytes.substr(at, piece))), "write failed");
  }
  FUZZ_CHECK(SeekToStart(stream), "rewind failed");

  // The record.
  Record record(slotCount, ByteBuffer("untouched"));
  const bool read = ReadRecord(stream, record);
  const std::optional<Parsed> expected = ParseRecord(bytes, slotCount);
  FUZZ_CHECK(read == expected.has_value(), "ReadRecord of %zu slots from %s gave %d", slotCount,
             Show(bytes).c_str(), read);
  FUZZ_CHECK(record.size() == slotCount, "ReadRecord changed the slot count");
  for (std::size_t k = 0; k < slotCount; ++k) {
    const std::string_view want = read ? std::string_view(expected->slots[k]) : "untouched";
    FUZZ_CHECK(record[k].view() == want, "slot %zu is %s, expected %s", k + 1,
               Show(record[k].view()).c_str(), Show(want).c_str());
  }
  // The position: after the record, or back at the start.
  const std::size_t position = read ? expected->consumed : 0;
  const ref::Line next = ref::ReadLineAt(bytes, position);
  const Text line = ReadLine(stream);
  FUZZ_CHECK(line.bytes() == next.text, "after ReadRecord the line is %s, expected %s",
             Show(line.view()).c_str(), Show(next.text).c_str());
  FUZZ_CHECK(AtEnd(stream) == ref::AtEndAt(bytes, next.next), "AtEnd after the first line");

  // A record read back writes the very bytes it came from.
  if (read) {
    const StreamHandle copy = OpenMemoryStream();
    FUZZ_CHECK(WriteStreamBytes(copy, ByteBuffer(LittleEndian(expected->consumed))),
               "write failed");
    FUZZ_CHECK(WriteRecord(copy, record), "WriteRecord failed");
    FUZZ_CHECK(AtEnd(copy), "WriteRecord left the position before the end");
    FUZZ_CHECK(SeekToStart(copy), "rewind failed");
    Record whole(1);
    FUZZ_CHECK(ReadRecord(copy, whole) && whole[0].view() == bytes.substr(0, expected->consumed),
               "WriteRecord of the record read from %s wrote %s", Show(bytes).c_str(),
               Show(whole[0].view()).c_str());
    FUZZ_CHECK(AtEnd(copy), "WriteRecord wrote more than the record");
    CloseStream(copy);
  }

  // Lines until AtEnd: the model's lines, and the loop ends.
  FUZZ_CHECK(SeekToStart(stream), "rewind failed");
  const std::vector<std::string> lines = ref::Lines(bytes);
  std::size_t count = 0;
  while (!AtEnd(stream)) {
    FUZZ_CHECK(count <= bytes.size(), "a ReadLine loop over %zu bytes does not end", bytes.size());
    const Text got = ReadLine(stream);
    FUZZ_CHECK(count < lines.size() && got.bytes() == lines[count], "line %zu is %s, expected %s",
               count + 1, Show(got.view()).c_str(),
               count < lines.size() ? Show(lines[count]).c_str() : "none");
    ++count;
  }
  FUZZ_CHECK(count == lines.size(), "%zu lines read, expected %zu", count, lines.size());
  // At the end (or at a NUL or 0x1A byte) reading gives nothing and moves nothing.
  FUZZ_CHECK(ReadLine(stream).empty() && AtEnd(stream), "ReadLine past the end of %s",
             Show(bytes).c_str());

  // A closed handle is harmless.
  CloseStream(stream);
  CloseStream(stream);
  Record after(slotCount);
  FUZZ_CHECK(!ReadRecord(stream, after) && !WriteRecord(stream, after) && !SeekToStart(stream) &&
                 AtEnd(stream) && ReadLine(stream).empty() &&
                 !WriteStreamBytes(stream, ByteBuffer("x")),
             "a closed stream still answers");
  return 0;
}
