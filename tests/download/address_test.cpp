// Decoding Thunder and FlashGet addresses, and the refusals with their reasons.
#include "download/address.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/standin/standin_service.h"

namespace lg {
namespace {

using standin::Base64Encode;

// Wraps whatever it is given in Base64 after the scheme, so each row chooses for itself whether
// the AA…ZZ marks are present, missing or doubled.
std::string Thunder(const std::string& inside) {
  return "thunder://" + Base64Encode(inside);
}
// The suffix comes after the Base64 text and begins with '&'. Passing an empty suffix gives the
// bare form, which must decode the same way.
std::string Flashget(const std::string& inside, const std::string& suffix = "&7f3a9c21") {
  return "flashget://" + Base64Encode(inside) + suffix;
}

// The address column is empty on every refusal row, so each row also checks that a refused text
// yields no address at all.
struct Case {
  const char* what;
  std::string box;
  AddressRefusal refusal;
  std::string address;  // expected when accepted
};

TEST(DecodeDownloadAddress, TableOfAddresses) {
  // Used both as an input and as the expected output: every accepted wrapper must give back
  // exactly these bytes.
  const std::string plain = "http://127.0.0.1:8765/download/7f3a9c21/a.zip";
  // GBK bytes of 资料 inside the path, as a GBK page would put them into the address.
  const std::string gbk = "http://h/download/\xd7\xca\xc1\xcf.zip";
  // Accepted forms come first, then one or more rows for each refusal. The rows also pin the order
  // of checks. "AAZZ" passes the wrapper check but fails with kNotHttp, so the marks are tested
  // before the scheme of what they hold. A Thunder address inside a Thunder address is kNotHttp,
  // so only one layer is ever unwrapped. A NUL or line break inside gives kControlCharacter, so
  // the decoded bytes are checked as well as the typed text.
  const Case cases[] = {
      {"plain http", plain, AddressRefusal::kNone, plain},
      {"plain https, upper-case scheme, spaces around", "  HTTPS://h/x\t", AddressRefusal::kNone,
       "HTTPS://h/x"},
      {"plain with GBK bytes", gbk, AddressRefusal::kNone, gbk},
      {"thunder", Thunder("AA" + plain + "ZZ"), AddressRefusal::kNone, plain},
      {"thunder, upper-case scheme", "THUNDER://" + Base64Encode("AA" + plain + "ZZ"),
       AddressRefusal::kNone, plain},
      {"thunder with GBK bytes inside", Thunder("AA" + gbk + "ZZ"), AddressRefusal::kNone, gbk},
      {"thunder without padding",
       [&] {
         // Trailing '=' padding is dropped one character at a time until none is left. This shows
         // the decoder takes unpadded Base64 as typed by hand.
         std::string t = Thunder("AA" + plain + "ZZ");
         while (t.back() == '=') t.pop_back();
         return t;
       }(),
       AddressRefusal::kNone, plain},
      {"flashget with suffix", Flashget("[FLASHGET]" + plain + "[FLASHGET]"), AddressRefusal::kNone,
       plain},
      {"flashget without suffix", Flashget("[FLASHGET]" + plain + "[FLASHGET]", ""),
       AddressRefusal::kNone, plain},
      {"flashget with GBK bytes inside", Flashget("[FLASHGET]" + gbk + "[FLASHGET]"),
       AddressRefusal::kNone, gbk},
      {"empty", "", AddressRefusal::kEmpty, ""},
      {"only spaces", "   ", AddressRefusal::kEmpty, ""},
      {"ftp", "ftp://h/x", AddressRefusal::kUnknownScheme, ""},
      {"scheme alone", "http://", AddressRefusal::kUnknownScheme, ""},
      {"no scheme", "127.0.0.1/x", AddressRefusal::kUnknownScheme, ""},
      {"javascript", "javascript:alert(1)", AddressRefusal::kUnknownScheme, ""},
      {"plain with a control character",
       "http://h/a\x01"
       "b",
       AddressRefusal::kControlCharacter, ""},
      {"thunder, not base64", "thunder://QUFo!dHRw", AddressRefusal::kBadBase64, ""},
      {"thunder, nothing after the scheme", "thunder://", AddressRefusal::kBadBase64, ""},
      {"thunder without AA", Thunder(plain + "ZZ"), AddressRefusal::kNoThunderWrapper, ""},
      {"thunder without ZZ", Thunder("AA" + plain), AddressRefusal::kNoThunderWrapper, ""},
      {"thunder, AAZ only", Thunder("AAZ"), AddressRefusal::kNoThunderWrapper, ""},
      {"thunder, empty inside", Thunder("AAZZ"), AddressRefusal::kNotHttp, ""},
      {"thunder wrapping ftp", Thunder("AAftp://h/xZZ"), AddressRefusal::kNotHttp, ""},
      {"thunder wrapping thunder", Thunder("AA" + Thunder("AA" + plain + "ZZ") + "ZZ"),
       AddressRefusal::kNotHttp, ""},
      {"thunder with NUL inside", Thunder(std::string("AAhttp://h/\0xZZ", 15)),
       AddressRefusal::kControlCharacter, ""},
      {"thunder with a line break inside", Thunder("AAhttp://h/\nxZZ"),
       AddressRefusal::kControlCharacter, ""},
      {"flashget, not base64", "flashget://%%%&x", AddressRefusal::kBadBase64, ""},
      {"flashget, only a suffix", "flashget://&x", AddressRefusal::kBadBase64, ""},
      {"flashget without the first mark", Flashget(plain + "[FLASHGET]"),
       AddressRefusal::kNoFlashgetWrapper, ""},
      {"flashget without the last mark", Flashget("[FLASHGET]" + plain),
       AddressRefusal::kNoFlashgetWrapper, ""},
      {"flashget with thunder's wrapper", Flashget("AA" + plain + "ZZ"),
       AddressRefusal::kNoFlashgetWrapper, ""},
      {"flashget, one mark only", Flashget("[FLASHGET]"), AddressRefusal::kNoFlashgetWrapper, ""},
      {"flashget wrapping a relative path", Flashget("[FLASHGET]/x[FLASHGET]"),
       AddressRefusal::kNotHttp, ""},
  };
  // The trace carries the row's label, so a failed expectation names the row that broke it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The box text goes through Text exactly as the user typed it, leading and trailing spaces
    // included.
    DownloadAddress decoded = DecodeDownloadAddress(Text(c.box));
    EXPECT_EQ(decoded.refusal, c.refusal);
    EXPECT_EQ(decoded.address.bytes(), c.address);
    // ok() is checked apart from refusal, so the two cannot disagree on any row.
    EXPECT_EQ(decoded.ok(), c.refusal == AddressRefusal::kNone);
  }
}

// Each listed refusal needs non-empty words, and no two refusals may share the same words. kNone
// has none.
TEST(RefusalText, EveryRefusalHasItsOwnPlainWords) {
  // Every value except kNone. A refusal added to the enum is covered only once it is listed here.
  const AddressRefusal refusals[] = {
      AddressRefusal::kEmpty,
      AddressRefusal::kUnknownScheme,
      AddressRefusal::kBadBase64,
      AddressRefusal::kNoThunderWrapper,
      AddressRefusal::kNoFlashgetWrapper,
      AddressRefusal::kNotHttp,
      AddressRefusal::kControlCharacter,
  };
  // insert() reports false for text already seen. A repeat fails the check and prints the shared
  // text.
  std::set<std::string> seen;
  for (AddressRefusal refusal : refusals) {
    const Text text = RefusalText(refusal);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(seen.insert(text.bytes()).second) << text.bytes();
  }
  EXPECT_TRUE(RefusalText(AddressRefusal::kNone).empty());
  // 迅雷地址缺少 AA…ZZ 包装, in GBK.
  EXPECT_EQ(RefusalText(AddressRefusal::kNoThunderWrapper).bytes(),
            "\xd1\xb8\xc0\xd7\xb5\xd8\xd6\xb7\xc8\xb1\xc9\xd9 AA\xa1\xadZZ \xb0\xfc\xd7\xb0");
}

}  // namespace
}  // namespace lg
