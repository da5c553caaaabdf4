// File names from Content-Disposition and addresses, and how they are made safe.
#include "download/file_name.h"

#include <gtest/gtest.h>

namespace lg {
namespace {

TEST(FileNameFromDisposition, Rfc6266Forms) {
  struct Case {
    const char* value;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"attachment; filename=\"a.zip\"", "a.zip"},
      {"attachment; filename=a.zip", "a.zip"},
      {"attachment;filename=\"a \\\"q\\\".zip\"", "a \"q\".zip"},
      {"attachment; filename*=UTF-8''%E8%B5%84%E6%96%99.zip", "资料.zip"},
      {"attachment; filename*=utf-8'zh'%E8%B5%84%E6%96%99.zip", "资料.zip"},
      {"attachment; filename=\"fallback.zip\"; filename*=UTF-8''%E8%B5%84.zip", "资.zip"},
      {"attachment; filename*=UTF-8''%E8%B5%84.zip; filename=\"fallback.zip\"", "资.zip"},
      {"attachment; filename=\"\xd7\xca\xc1\xcf.zip\"", "资料.zip"},  // GBK bytes
      {"attachment; filename=\"资料.zip\"", "资料.zip"},              // UTF-8 bytes
      {"attachment; filename*=GBK''%D7%CA%C1%CF.zip", "资料.zip"},
      {"attachment; filename*=ISO-8859-1''caf%E9.txt", "café.txt"},
      {"attachment; filename*=UTF-8''%FF%FE; filename=\"ok.txt\"", "ok.txt"},  // bad UTF-8
      {"attachment; filename*=KOI8-R''x; filename=\"ok.txt\"", "ok.txt"},
      {"attachment", std::nullopt},
      {"inline; name=\"x\"", std::nullopt},
      {"attachment; filename=\"\"", std::nullopt},
      {"attachment; filename=\"unterminated", "unterminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FileNameFromDisposition(c.value), c.name);
  }
}

TEST(FileNameFromAddress, LastPathSegmentPercentDecoded) {
  EXPECT_EQ(FileNameFromAddress(Text("http://h/a/b/c.zip")), "c.zip");
  EXPECT_EQ(FileNameFromAddress(Text("http://h/a/%E8%B5%84.zip?x=1/2#y")), "资.zip");
  EXPECT_EQ(FileNameFromAddress(Text("http://h/a/%D7%CA%C1%CF.zip")), "资料.zip");  // GBK
  EXPECT_EQ(FileNameFromAddress(Text("http://h/\xd7\xca\xc1\xcf.zip")), "资料.zip");
  EXPECT_EQ(FileNameFromAddress(Text("http://h/a/")), "");
  EXPECT_EQ(FileNameFromAddress(Text("http://h")), "");
  EXPECT_EQ(FileNameFromAddress(Text("http://h/a/..%2F..%2Fx")), "../../x");  // for Sanitize
}

TEST(SanitizeFileName, NoNameLeavesTheFolder) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a.zip", "a.zip"},
      {"../../x", "x"},
      {"..\\..\\x", "x"},
      {"/etc/passwd", "passwd"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"dir/", "download"},
      {".hidden", "hidden"},
      {" a b. ", "a b"},
      {std::string("a\x01\x1f\x7f\nb", 6), "ab"},
      {std::string(300, 'x'), std::string(200, 'x')},
      {std::string(199, 'x') + "资", std::string(199, 'x')},  // not cut inside a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SanitizeFileName(c.in), c.out);
  }
}

// Characters that change how a name shows without being seen, as UTF-8: the bidirectional
// controls and the C1 controls.
TEST(SanitizeFileName, NoHiddenCharacterChangesHowTheNameShows) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"report\u202Ecod.exe", "reportcod.exe"},  // would show as "reportexe.doc"
      {"a\u200Eb\u200Fc.txt", "abc.txt"},
      {"\u202Aa\u202Bb\u202Cc\u202Dd\u202E.txt", "abcd.txt"},
      {"\u2066a\u2067b\u2068c\u2069.txt", "abc.txt"},
      {"a\u061Cb.txt", "ab.txt"},
      {"a\u0080b\u0085c\u009F.txt", "abc.txt"},
      {"\u202E..\u202E", "download"},  // nothing but dots once they are gone
      {"\u202E.hidden", "hidden"},     // and no dot hides behind them
      {"a.txt\u200F ", "a.txt"},       // nor a trailing space
      {"\u202E\u2066", "download"},
      // Their neighbours are ordinary characters and stay.
      {"a\u200Db\u00A0c\u2065\u2070\u202F\u00E9\u20AC.txt",
       "a\u200Db\u00A0c\u2065\u2070\u202F\u00E9\u20AC.txt"},
      {"\u8D44\u6599.zip", "\u8D44\u6599.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SanitizeFileName(c.in), c.out);
  }
}

// The same characters as a server sends them, through the header's decoding.
TEST(SanitizeFileName, HiddenCharactersFromContentDispositionAreRemoved) {
  struct Case {
    const char* value;
    std::string name;
  };
  const Case cases[] = {
      {"attachment; filename*=UTF-8''report%E2%80%AEcod.exe", "reportcod.exe"},
      {"attachment; filename*=UTF-8''%E2%81%A7a%E2%81%A9%D8%9Cb.txt", "ab.txt"},
      {"attachment; filename*=UTF-8''a%C2%85b.txt", "ab.txt"},
      {"attachment; filename*=ISO-8859-1''a%85b%9F.txt", "ab.txt"},  // C1 as Latin-1 bytes
      {"attachment; filename=\"report\xE2\x80\xAE"
       "cod.exe\"",
       "reportcod.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::optional<std::string> named = FileNameFromDisposition(c.value);
    ASSERT_TRUE(named);
    EXPECT_EQ(SanitizeFileName(*named), c.name);
  }
  EXPECT_EQ(SanitizeFileName(FileNameFromAddress(Text("http://h/report%E2%80%AEcod.exe"))),
            "reportcod.exe");
}

TEST(SanitizeFileName, AShortenedNameKeepsItsExtension) {
  const std::string zi = "\u8D44";  // three bytes
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {std::string(300, 'x') + ".pdf", std::string(196, 'x') + ".pdf"},
      {std::string(300, 'x') + ".tar.gz", std::string(197, 'x') + ".gz"},
      {std::string(196, 'x') + ".pdf", std::string(196, 'x') + ".pdf"},  // fits: unchanged
      {std::string(197, 'x') + ".pdf", std::string(196, 'x') + ".pdf"},
      // Cut between characters, before the extension.
      [&] {
        std::string in, out;
        for (int i = 0; i < 100; ++i) in += zi;
        for (int i = 0; i < 65; ++i) out += zi;
        return Case{in + ".zip", out + ".zip"};
      }(),
      // No dot or space is left before the extension.
      {std::string(195, 'x') + " . . ." + std::string(20, 'y') + ".zip",
       std::string(195, 'x') + ".zip"},
      // A part after a dot that is too long for an extension is part of the name.
      {"a." + std::string(250, 'x'), "a." + std::string(198, 'x')},
      {std::string(100, 'x') + "." + std::string(150, 'y'),
       std::string(100, 'x') + "." + std::string(99, 'y')},
      // A hidden character does not count towards the length.
      {std::string(196, 'x') + "\u202E\u202E.pdf", std::string(196, 'x') + ".pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string out = SanitizeFileName(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_LE(out.size(), 200u);
  }
}

TEST(NumberedFileName, NumberGoesBeforeTheExtension) {
  EXPECT_EQ(NumberedFileName("a.zip", 1), "a (1).zip");
  EXPECT_EQ(NumberedFileName("a.tar.gz", 2), "a.tar (2).gz");
  EXPECT_EQ(NumberedFileName("README", 3), "README (3)");
  EXPECT_EQ(NumberedFileName(".profile", 1), ".profile (1)");
}

}  // namespace
}  // namespace lg
