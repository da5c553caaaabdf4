// TranscodeImage inside a running Qt application, as in the program: the image plugins (JPEG, GIF,
// TIFF) are found the same way with a QGuiApplication as without one.
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "image/transcode.h"
#include "image_test_support.h"

namespace lg {
namespace {

TEST(TranscodeImageInAnApplication, EveryInputBecomesEveryOutputFormat) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  for (const char* input : {"sample.bmp", "sample.gif", "sample.jpg", "sample.png", "sample.tif"}) {
    const ByteBuffer imageBytes = test::ReadImageFixture(input);
    for (const test::OutputFormat& format : test::kOutputFormats) {
      SCOPED_TRACE(std::string(input) + " to " + format.name);
      ByteBuffer output;
      ASSERT_TRUE(TranscodeImage(imageBytes, format.number, std::nullopt, &output));
      EXPECT_EQ(output.view().substr(0, format.signature.size()), format.signature);
      EXPECT_EQ(test::DecodeWithQt(output).size(), QSize(23, 17));
    }
  }
}

}  // namespace
}  // namespace lg

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
