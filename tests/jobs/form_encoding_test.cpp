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

}  // namespace
}  // namespace lg
