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

TEST(NumberedFileName, NumberGoesBeforeTheExtension) {
  EXPECT_EQ(NumberedFileName("a.zip", 1), "a (1).zip");
  EXPECT_EQ(NumberedFileName("a.tar.gz", 2), "a.tar (2).gz");
  EXPECT_EQ(NumberedFileName("README", 3), "README (3)");
  EXPECT_EQ(NumberedFileName(".profile", 1), ".profile (1)");
}

}  // namespace
}  // namespace lg
