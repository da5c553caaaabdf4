// Base64 decoding: well-formed input, white space, padding, and input that is not base64.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <random>
#include <string>
#include <string_view>

#include "text/base64.h"

namespace lg {
namespace {

Text T(std::string_view bytes) {
  return Text(bytes);
}
ByteBuffer B(std::string_view bytes) {
  return ByteBuffer(bytes);
}

// Builds the input independently of the decoder under test, using the standard alphabet and "="
// padding. Worked example: "AB" gives v = 0x414200, whose top three 6-bit groups are 16, 20 and 8,
// so the output is "QUI=". That matches the table row below.
std::string Encode(std::string_view bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    // Emits the four 6-bit groups from high to low. For "ABC", v = 0x414243 splits into 16, 20, 9
    // and 3, which is "QUJD".
    for (int k = 3; k >= 0; --k) out.push_back(alphabet[(v >> (6 * k)) & 63]);
  }
  // One or two bytes remain. The missing bytes count as zero, and one or two "=" replace the
  // characters that would carry no data.
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

struct DecodeCase {
  std::string_view text;
  std::string_view expected;
};

TEST(Base64Decode, WellFormedAndWhiteSpace) {
  const DecodeCase cases[] = {
      {"", ""},
      {"    ", ""},
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QU JD\r\n", "ABC"},
      {"Q\tU\rJ\nD", "ABC"},
      {"QU\xA1\xA1JD", "ABC"},  // full-width space
      {"\xA1\xA1QUJD\xA1\xA1", "ABC"},
      {"QUJDQUJD", "ABCABC"},
      {"aHR0cDovL2V4YW1wbGUuY29tL2Rs", "http://example.com/dl"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Base64Decode(T(c.text)), B(c.expected)) << "'" << c.text << "'";
  }
  // The alphabet is case-sensitive, so lowercase letters decode to different bytes, not to the
  // same ones.
  EXPECT_NE(Base64Decode(T("qujd")), Base64Decode(T("QUJD")));
}

// Input that the old group-by-group decoder turned into invented or garbled bytes.
TEST(Base64Decode, MissingPaddingAndPaddingEndTheDataCleanly) {
  // Only whole bytes are kept from a short final group. "QUJDREU" is 7 characters, 42 bits, so 5
  // bytes. "QUJDR" is 30 bits, so 3 bytes, and its 6 leftover bits are dropped.
  const DecodeCase cases[] = {
      {"QUJDRA", "ABCD"},                       // no zero bytes invented for the missing padding
      {"QUJDREU", "ABCDE"}, {"QUJDR", "ABC"},   // a single character holds no whole byte
      {"QUJD\n", "ABC"},                        // a lone LF is white space
      {"QUJD\r", "ABC"},    {"QQ==QUJD", "A"},  // "=" ends the data
      {"QUJD=", "ABC"},     {"QUJD=*garbage", "ABC"}, {"=QUJD", ""}, {"QQ", "A"}, {"QUI", "AB"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(Base64Decode(T(c.text)), B(c.expected)) << "'" << c.text << "'";
  }
}

TEST(Base64Decode, CharactersOutsideTheAlphabetGiveTheEmptyBuffer) {
  // A stray byte gives no partial output at all. This includes a lone "\xA1" (only the pair is
  // white space), the vertical tab (unlike tab, CR and LF), and the URL-style "-" and "_".
  for (std::string_view text : {"QU*DQUJD", "QUJD*", "*", "QUJD\x81", "QU\xA1JD", "QUJD\xA1",
                                "QU-D", "QU_D", "QUJD\v", "\xB0\xA1QUJD", "QUJD\x1A"}) {
    EXPECT_EQ(Base64Decode(T(text)), ByteBuffer()) << "'" << text << "'";
  }
}

TEST(Base64Decode, RoundTripsEveryByteAndEveryLength) {
  std::string all;
  // All 256 byte values, NUL included, so every alphabet symbol appears in every position of a
  // group.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Base64Decode(T(Encode(all))), B(all));
  std::mt19937 rng(5);
  // Lengths 0 to 199 cover every remainder modulo 3, so no padding, one "=" and two "=" are all
  // round-tripped.
  for (std::size_t length = 0; length < 200; ++length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::string text = Encode(bytes);
    ASSERT_EQ(Base64Decode(T(text)), B(bytes)) << length;
    // Lines of 76 characters with CR LF, as mail and many pages carry them.
    std::string wrapped;
    // Every line, including the last, ends in CR LF. The trailing white space must therefore be
    // ignored as well.
    for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
    ASSERT_EQ(Base64Decode(T(wrapped)), B(bytes)) << length;
  }
}

TEST(Base64Decode, LargeInput) {
  std::string bytes(1 << 20, '\0');
  std::mt19937 rng(9);
  for (char& c : bytes) c = static_cast<char>(rng());
  EXPECT_EQ(Base64Decode(T(Encode(bytes))), B(bytes));
}

TEST(Base64Decode, ArbitraryBytesNeverGiveMoreThanTheirShare) {
  std::mt19937 rng(11);
  for (int round = 0; round < 5000; ++round) {
    // Lengths 0 to 39, with bytes from 1 to 255, so no NUL ever cuts the Text short.
    std::string bytes(rng() % 40, 'A');
    for (char& c : bytes) c = static_cast<char>(1 + rng() % 255);
    const Text text(bytes);
    // Each full group of 4 yields 3 bytes, and a trailing 2 or 3 characters yield at most 2 more.
    // For 39 bytes the bound is 9 * 3 + 2 = 29.
    EXPECT_LE(Base64Decode(text).size(), static_cast<int>(bytes.size() / 4 * 3 + 2));
  }
}

// A long decode keeps the calling thread's events flowing.
TEST(Base64Decode, HandlesTheThreadsEventsWhileDecoding) {
  int argc = 1;
  char name[] = "base64_test";
  char* argv[] = {name, nullptr};
  // Queued calls need a QCoreApplication on this thread. No event loop is ever started here.
  QCoreApplication app(argc, argv);
  int calls = 0;
  for (int i = 0; i < 3; ++i) {
    QMetaObject::invokeMethod(
        &app, [&calls] { ++calls; }, Qt::QueuedConnection);
  }
  EXPECT_EQ(Base64Decode(T("QUJD")), B("ABC"));
  // All three queued lambdas ran, and only the decode call could have processed them.
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace lg
