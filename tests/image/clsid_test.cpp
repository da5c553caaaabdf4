// CLSIDFromString: the braced text of a class identifier, as UTF-16 with its NUL unit, to the 16
// bytes of a Windows GUID.
#include "platform/clsid.h"

#include <gtest/gtest.h>

#include <string>

#include "text/buffers.h"
#include "text/codepages.h"

namespace lg {
namespace {

using namespace std::string_literals;

// UTF-16LE units of text, with a NUL unit after them unless told otherwise.
ByteBuffer Wide(const std::u16string& text, bool terminate = true) {
  // Each UTF-16 unit is written low byte first, so u'{' (0x007B) becomes the bytes 0x7B, 0x00.
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  // The terminator is two zero bytes, one NUL unit; the "no NUL unit" case below passes false so
  // the buffer ends right after the closing brace.
  if (terminate) bytes.append(2, '\0');
  return ByteBuffer(bytes);
}

// One class identifier's braced text beside the 16 bytes it must produce.
struct Known {
  const char16_t* text;
  ByteBuffer bytes;
};

TEST(ClsidFromString, GivesTheWindowsLayoutOfTheFiveEncoders) {
  // Expected layout: the first eight digits are a 32-bit value stored low byte first, the next two
  // groups of four are 16-bit values stored low byte first, and the last sixteen digits are bytes
  // in text order; so 557CF401 gives 01 F4 7C 55, 1A04 gives 04 1A, and 9A73 stays 9A 73.
  const Known known[] = {
      {u"{557CF400-1A04-11D3-9A73-0000F81EF32E}",
       {0x00, 0xF4, 0x7C, 0x55, 0x04, 0x1A, 0xD3, 0x11, 0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3,
        0x2E}},
      {u"{557CF401-1A04-11D3-9A73-0000F81EF32E}",
       {0x01, 0xF4, 0x7C, 0x55, 0x04, 0x1A, 0xD3, 0x11, 0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3,
        0x2E}},
      {u"{557CF402-1A04-11D3-9A73-0000F81EF32E}",
       {0x02, 0xF4, 0x7C, 0x55, 0x04, 0x1A, 0xD3, 0x11, 0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3,
        0x2E}},
      {u"{557CF405-1A04-11D3-9A73-0000F81EF32E}",
       {0x05, 0xF4, 0x7C, 0x55, 0x04, 0x1A, 0xD3, 0x11, 0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3,
        0x2E}},
      {u"{557CF406-1A04-11D3-9A73-0000F81EF32E}",
       {0x06, 0xF4, 0x7C, 0x55, 0x04, 0x1A, 0xD3, 0x11, 0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3,
        0x2E}},
      // Every byte distinct, so a swapped pair shows.
      {u"{00112233-4455-6677-8899-AABBCCDDEEFF}",
       {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
        0xFF}},
      // Lower-case digits are read alike.
      {u"{00112233-4455-6677-8899-aabbccddeeff}",
       {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
        0xFF}},
  };
  for (const Known& k : known) {
    ByteBuffer clsid = BlankBytes(16);
    // The unit count is streamed only into a failure message, to tell the rows apart.
    EXPECT_TRUE(CLSIDFromString(Wide(k.text), clsid)) << std::u16string(k.text).size();
    EXPECT_EQ(clsid, k.bytes);
  }
}

TEST(ClsidFromString, ReadsTheTextOfTheCodePageConversion) {
  ByteBuffer clsid = BlankBytes(16);
  // Text with no NUL unit is refused below, so this passes only if the conversion's output ends
  // with a NUL unit.
  ASSERT_TRUE(CLSIDFromString(GbkToUtf16(Text("{557CF401-1A04-11D3-9A73-0000F81EF32E}")), clsid));
  EXPECT_EQ(clsid, ByteBuffer({0x01, 0xF4, 0x7C, 0x55, 0x04, 0x1A, 0xD3, 0x11, 0x9A, 0x73, 0x00,
                               0x00, 0xF8, 0x1E, 0xF3, 0x2E}));
}

TEST(ClsidFromString, StopsAtTheNulUnit) {
  ByteBuffer withTail = Wide(u"{557CF401-1A04-11D3-9A73-0000F81EF32E}");
  // Adds the units "x" and "y" after the NUL unit; the result depends only on what comes before
  // it.
  withTail.bytes().append("x\0y\0", 4);
  ByteBuffer clsid = BlankBytes(16);
  ASSERT_TRUE(CLSIDFromString(withTail, clsid));
  EXPECT_EQ(clsid.view().substr(0, 4), std::string_view("\x01\xF4\x7C\x55", 4));
}

TEST(ClsidFromString, RefusesMalformedTextAndLeavesTheBytesAlone) {
  struct Case {
    const char* why;
    ByteBuffer wide;
  };
  // Full text without its NUL unit plus a single zero byte, giving an odd byte count.
  ByteBuffer oddLength = Wide(u"{557CF401-1A04-11D3-9A73-0000F81EF32E}", false);
  oddLength.bytes().push_back('\0');
  const Case cases[] = {
      {"empty buffer", ByteBuffer()},
      {"only the NUL unit", Wide(u"")},
      {"no NUL unit", Wide(u"{557CF401-1A04-11D3-9A73-0000F81EF32E}", false)},
      {"a lone byte after the units", oddLength},
      {"no braces", Wide(u"557CF401-1A04-11D3-9A73-0000F81EF32E")},
      {"no closing brace", Wide(u"{557CF401-1A04-11D3-9A73-0000F81EF32E")},
      {"round brackets", Wide(u"(557CF401-1A04-11D3-9A73-0000F81EF32E)")},
      {"one digit short", Wide(u"{557CF401-1A04-11D3-9A73-0000F81EF32}")},
      {"one digit more", Wide(u"{557CF401-1A04-11D3-9A73-0000F81EF32E0}")},
      {"dash moved", Wide(u"{557CF40-11A04-11D3-9A73-0000F81EF32E}")},
      {"no dashes", Wide(u"{557CF401x1A04x11D3x9A73x0000F81EF32E}")},
      {"not a hex digit", Wide(u"{557CF401-1A04-11D3-9A73-0000F81EF32G}")},
      {"a space inside", Wide(u"{557CF401-1A04-11D3-9A73-0000F81EF3 E}")},
      {"full-width digit", Wide(u"{557CF401-1A04-11D3-9A73-0000F81EF32\uFF10}")},
      {"unit with a high byte", Wide(u"{557CF401-1A04-11D3-9A73-0000F81EF32\u0130}")},
      {"NUL unit inside", Wide(u"{557CF401-1A04-11D3\0-9A73-0000F81EF32E}"s)},
      {"a ProgID", Wide(u"Gdiplus.JpegEncoder")},
  };
  for (const Case& c : cases) {
    // Two bytes that are neither 16 long nor blank, so any write by a refused call shows in the
    // comparison below.
    ByteBuffer clsid({0xAB, 0xCD});
    EXPECT_FALSE(CLSIDFromString(c.wide, clsid)) << c.why;
    EXPECT_EQ(clsid, ByteBuffer({0xAB, 0xCD})) << c.why;
  }
}

}  // namespace
}  // namespace lg
