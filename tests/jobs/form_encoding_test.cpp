// Percent-encoding of the values the jobs put into the captcha query and the form body.
#include <gtest/gtest.h>

#include "jobs/form_encoding.h"

namespace lg {
namespace {

struct EncodingCase {
  const char* value;
  const char* encoded;
};

TEST(FormEncodingTest, OnlyUnreservedBytesStayAsTheyAre) {
  const EncodingCase cases[] = {
      {"", ""},
      {"abcXYZ019", "abcXYZ019"},
      {"a-b.c_d~e", "a-b.c_d~e"},
      {"7f3a9c0e", "7f3a9c0e"},
      {"a b", "a%20b"},
      {"k=1&x=2", "k%3D1%26x%3D2"},
      {"a+b/c?d#e", "a%2Bb%2Fc%3Fd%23e"},
      {"%41", "%2541"},
      {"\"<'>", "%22%3C%27%3E"},
      {"\r\n\t", "%0D%0A%09"},
      {"\xD1\xE9\xD6\xA4", "%D1%E9%D6%A4"},  // GBK bytes of a Chinese word
      {"\x7F\xFF\x01", "%7F%FF%01"},
  };
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(PercentEncodeFormValue(Text(c.value)), Text(c.encoded)) << c.value;
  }
}

// An identifier cut from an address may hold escapes already (a browser copies a non-ASCII path
// as %E4%B8%80...): a "%" that starts one stays, any other "%" is encoded.
TEST(FormEncodingTest, IdentifierKeepsItsValidEscapes) {
  const EncodingCase cases[] = {
      {"abc123", "abc123"},
      {"%E4%B8%80x", "%E4%B8%80x"},
      {"%e4%b8%80", "%e4%b8%80"},  // lower-case hex is an escape too, kept as it is
      {"a%20b", "a%20b"},
      {"100%", "100%25"},
      {"%4", "%254"},
      {"%4G", "%254G"},
      {"%%41", "%25%41"},
      {"%G1", "%25G1"},
      {"a b&c=d", "a%20b%26c%3Dd"},
      {"\xD2\xBB%41", "%D2%BB%41"},
  };
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(PercentEncodeIdentifier(Text(c.value)), Text(c.encoded)) << c.value;
  }
  // The other values are encoded whole.
  EXPECT_EQ(PercentEncodeFormValue(Text("%E4%B8%80")), Text("%25E4%25B8%2580"));
}

}  // namespace
}  // namespace lg
