// TranscodeImage and the image formats Qt reads only through plugins, in a program of its own:
// any other test that encodes a picture loads every plugin (QImageWriter asks each one whether it
// writes the format), and then this one could not tell whether the refusal loaded them.
#include <QImage>
#include <QImageReader>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "image/transcode.h"
#include "image_test_support.h"
#include "text/buffers.h"

namespace lg {
namespace {

using test::kOutputFormats;
using test::OutputFormat;
using test::ReadImageFixture;
using test::ScratchFolder;

// What output holds before a call that must leave it alone.
const ByteBuffer kUntouched("left as it was");

// The files mapped into this process.
std::string MappedFiles() {
  std::ifstream maps("/proc/self/maps");
  return std::string(std::istreambuf_iterator<char>(maps), {});
}

// A desktop's Qt reads SVG, WebP and TGA through plugins; a captcha in one of them is refused all
// the same, without even loading those plugins. (Encoding loads every plugin, as QImageWriter asks
// each whether it writes the format, but never hands one the bytes from the network.)
TEST(TranscodeImage, PicturesOutsideTheProgramsFormatsAreRefused) {
  const char* const plugins[] = {"libqsvg.so", "libqwebp.so", "libqtga.so"};
  // The only test of its program: nothing has loaded them yet.
  const std::string mappedBefore = MappedFiles();
  for (const char* plugin : plugins) {
    ASSERT_EQ(mappedBefore.find(plugin), std::string::npos) << plugin << " was loaded before";
  }
  struct Refused {
    const char* name;
    const char* qtFormat;
  };
  const Refused refused[] = {
      {"captcha.svg", "svg"}, {"captcha.webp", "webp"}, {"captcha.tga", "tga"}};
  ScratchFolder folder;
  const std::string path = (folder / "out").string();
  for (const Refused& picture : refused) {
    const ByteBuffer bytes = ReadImageFixture(picture.name);
    ASSERT_FALSE(bytes.empty()) << picture.name;
    for (const OutputFormat& format : kOutputFormats) {
      SCOPED_TRACE(std::string(picture.name) + " to " + format.name);
      ByteBuffer output = kUntouched;
      EXPECT_FALSE(TranscodeImage(bytes, format.number, Text(path), &output));
      EXPECT_EQ(output, kUntouched);
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
  const std::string mappedAfter = MappedFiles();
  for (const char* plugin : plugins) {
    EXPECT_EQ(mappedAfter.find(plugin), std::string::npos) << plugin << " was loaded";
  }

  // The plugins are there, and they read the fixtures.
  for (const Refused& picture : refused) {
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains(picture.qtFormat))
        << "Qt's " << picture.qtFormat << " plugin is missing: run scripts/setup";
    const ByteBuffer bytes = ReadImageFixture(picture.name);
    EXPECT_FALSE(QImage::fromData(bytes.data(), BytesLength(bytes), picture.qtFormat).isNull())
        << picture.name;
  }
}

}  // namespace
}  // namespace lg
