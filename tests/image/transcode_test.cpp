// TranscodeImage: every input format to every output format, the encoder chosen by its CLSID,
// savePath and output, and input that holds no whole picture.
#include "image/transcode.h"

#include <sys/resource.h>

#include <QImageWriter>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "http/request_runner.h"
#include "image/gif_writer.h"
#include "image_test_support.h"
#include "text/buffers.h"

namespace lg {
namespace {

using test::DecodeWithQt;
using test::DetectedFormat;
using test::kOutputFormats;
using test::OutputFormat;
using test::ReadFileBytes;
using test::ReadImageFixture;
using test::RunTool;
using test::ScratchFolder;

const char* const kInputs[] = {
    "sample.bmp",          "sample-rle.bmp",  "rle-skips.bmp",
    "sample.gif",          "captcha.gif",     "transparent.gif",
    "sample.jpg",          "sample.png",      "sample-indexed.png",
    "sample-mono.png",     "transparent.png", "sample.tif",
    "sample-dirfirst.tif", "sample.ico",      "sample-progressive.jpg",
};

// What output holds before a call that must leave it alone.
const ByteBuffer kUntouched("left as it was");

bool StartsWith(const ByteBuffer& bytes, const std::string& prefix) {
  return bytes.view().substr(0, prefix.size()) == prefix;
}

TEST(TranscodeImage, TurnsEveryInputFormatIntoEveryOutputFormat) {
  for (const char* input : kInputs) {
    const ByteBuffer imageBytes = ReadImageFixture(input);
    const QImage source = DecodeWithQt(imageBytes);
    ASSERT_FALSE(source.isNull()) << input;
    for (const OutputFormat& format : kOutputFormats) {
      SCOPED_TRACE(std::string(input) + " to " + format.name);
      ByteBuffer output;
      ASSERT_TRUE(TranscodeImage(imageBytes, format.number, std::nullopt, &output));
      EXPECT_TRUE(StartsWith(output, format.signature));
      EXPECT_EQ(DetectedFormat(output), QByteArray(format.qtFormat));
      const QImage decoded = DecodeWithQt(output);
      ASSERT_FALSE(decoded.isNull());
      EXPECT_EQ(decoded.size(), source.size());
    }
  }
}

TEST(TranscodeImage, CaptchaGifBecomesJpegAndPng) {
  const ByteBuffer captcha = ReadImageFixture("captcha.gif");
  ByteBuffer jpeg;
  ASSERT_TRUE(TranscodeImage(captcha, 2, std::nullopt, &jpeg));
  EXPECT_EQ(jpeg.view().substr(0, 2), std::string_view("\xFF\xD8", 2));
  ByteBuffer png;
  ASSERT_TRUE(TranscodeImage(captcha, 5, std::nullopt, &png));
  EXPECT_EQ(png.view().substr(0, 8), std::string_view("\x89PNG\r\n\x1A\n", 8));
  EXPECT_EQ(DecodeWithQt(jpeg).size(), QSize(160, 107));
}

// The output is exactly what the encoder wrote, with nothing after it: the same bytes as the
// encoder gives for the same picture outside TranscodeImage. (Pictures of fewer bits per pixel
// have row padding that a bare QImage::fromData leaves as it found it.)
TEST(TranscodeImage, OutputIsExactlyTheEncodersBytes) {
  for (const char* input : kInputs) {
    const ByteBuffer imageBytes = ReadImageFixture(input);
    const QImage source = DecodeWithQt(imageBytes);
    if (source.depth() != 32) continue;
    for (const OutputFormat& format : kOutputFormats) {
      SCOPED_TRACE(std::string(input) + " to " + format.name);
      ByteBuffer expected;
      if (format.number == 3) {
        expected = EncodeGif(source);
      } else {
        QByteArray bytes;
        QBuffer device(&bytes);
        device.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&device, format.qtFormat).write(source));
        expected = ByteBuffer(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      }
      ByteBuffer output;
      ASSERT_TRUE(TranscodeImage(imageBytes, format.number, std::nullopt, &output));
      EXPECT_EQ(output.size(), expected.size());
      EXPECT_TRUE(output == expected);
    }
  }
}

// Fills freed heap memory with byte, so that memory handed out next is not fresh zeros.
void ScribbleOverFreedMemory(unsigned char byte) {
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  for (std::size_t size = 16; size <= 256 * 1024; size = size * 5 / 4 + 8) {
    for (int i = 0; i < 4; ++i) {
      blocks.emplace_back(new unsigned char[size]);
      std::memset(blocks.back().get(), byte, size);
    }
  }
}

// Qt's readers leave row padding, and the BMP reader the pixels an RLE picture skips, as they find
// them; what was in that memory before must not show up in the output.
TEST(TranscodeImage, StaleMemoryNeverReachesTheOutput) {
  for (const char* input :
       {"rle-skips.bmp", "sample-rle.bmp", "sample-mono.png", "sample-indexed.png"}) {
    const ByteBuffer imageBytes = ReadImageFixture(input);
    for (const OutputFormat& format : kOutputFormats) {
      SCOPED_TRACE(std::string(input) + " to " + format.name);
      ByteBuffer first;
      ASSERT_TRUE(TranscodeImage(imageBytes, format.number, std::nullopt, &first));
      for (unsigned char byte : {0xAA, 0x55, 0xFF}) {
        ScribbleOverFreedMemory(byte);
        ByteBuffer again;
        ASSERT_TRUE(TranscodeImage(imageBytes, format.number, std::nullopt, &again));
        EXPECT_TRUE(again == first) << "differs after scribbling " << int(byte);
      }
    }
  }
}

// rle-skips.bmp ends its top row after two red pixels; the two it skips take colour 0, white.
// (JPEG, being lossy, is left out: on a picture this small it smears the colours together.)
TEST(TranscodeImage, PixelsAnRleBitmapSkipsTakeColourZero) {
  for (const OutputFormat& format : kOutputFormats) {
    if (format.number == 2) continue;
    SCOPED_TRACE(format.name);
    ByteBuffer output;
    ASSERT_TRUE(
        TranscodeImage(ReadImageFixture("rle-skips.bmp"), format.number, std::nullopt, &output));
    const QImage decoded = DecodeWithQt(output);
    ASSERT_EQ(decoded.size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        const bool white = y == 0 && x >= 2;
        EXPECT_EQ(decoded.pixel(x, y), white ? qRgb(255, 255, 255) : qRgb(255, 0, 0))
            << x << "," << y;
      }
    }
  }
}

// Width and height from the header of the PPM or PGM that djpeg writes.
QSize PnmSize(const std::string& pnm) {
  std::istringstream in(pnm);
  std::string magic;
  int width = 0;
  int height = 0;
  in >> magic >> width >> height;
  if (magic != "P6" && magic != "P5") return {};
  return {width, height};
}

TEST(TranscodeImage, IndependentDecodersReadTheOutput) {
  for (const char* tool : {"djpeg", "giftext", "tiffinfo"}) {
    ASSERT_TRUE(test::ToolInstalled(tool)) << tool << " is missing: run scripts/setup";
  }
  ScratchFolder folder;
  for (const char* input : kInputs) {
    SCOPED_TRACE(input);
    const ByteBuffer imageBytes = ReadImageFixture(input);
    const QSize size = DecodeWithQt(imageBytes).size();
    const std::string width = std::to_string(size.width());
    const std::string height = std::to_string(size.height());

    const std::string jpegPath = (folder / "out.jpg").string();
    ASSERT_TRUE(TranscodeImage(imageBytes, 2, Text(jpegPath)));
    const test::ToolResult djpeg = RunTool("djpeg '" + jpegPath + "'");
    EXPECT_EQ(djpeg.status, 0) << djpeg.output.substr(0, 200);
    EXPECT_EQ(PnmSize(djpeg.output), size);

    const std::string gifPath = (folder / "out.gif").string();
    ASSERT_TRUE(TranscodeImage(imageBytes, 3, Text(gifPath)));
    const test::ToolResult giftext = RunTool("giftext '" + gifPath + "'");
    EXPECT_EQ(giftext.status, 0);
    EXPECT_NE(giftext.output.find("Screen Size - Width = " + width + ", Height = " + height),
              std::string::npos)
        << giftext.output;
    EXPECT_NE(giftext.output.find("Width = " + width + ", Height = " + height + ".\n\tImage is"),
              std::string::npos)
        << giftext.output;
    EXPECT_NE(giftext.output.find("GIF file terminated normally."), std::string::npos)
        << giftext.output;

    const std::string tiffPath = (folder / "out.tif").string();
    ASSERT_TRUE(TranscodeImage(imageBytes, 4, Text(tiffPath)));
    const test::ToolResult tiffinfo = RunTool("tiffinfo -D '" + tiffPath + "'");
    EXPECT_EQ(tiffinfo.status, 0) << tiffinfo.output;
    EXPECT_NE(tiffinfo.output.find("Image Width: " + width + " Image Length: " + height),
              std::string::npos)
        << tiffinfo.output;
  }
}

// transparent.png: a green square on a clear ground; transparent.gif: red and blue bars with a
// transparent index.
TEST(TranscodeImage, GifKeepsTransparency) {
  struct Case {
    const char* input;
    QPoint clear;
    QPoint solid;
  };
  for (const Case& c :
       {Case{"transparent.png", {0, 0}, {5, 5}}, Case{"transparent.gif", {11, 9}, {1, 1}}}) {
    SCOPED_TRACE(c.input);
    ByteBuffer gif;
    ASSERT_TRUE(TranscodeImage(ReadImageFixture(c.input), 3, std::nullopt, &gif));
    const QImage decoded = DecodeWithQt(gif);
    ASSERT_TRUE(decoded.hasAlphaChannel());
    EXPECT_EQ(qAlpha(decoded.pixel(c.clear)), 0);
    EXPECT_EQ(qAlpha(decoded.pixel(c.solid)), 255);

    ScratchFolder folder;
    const std::string path = (folder / "out.gif").string();
    ASSERT_TRUE(TranscodeImage(ReadImageFixture(c.input), 3, Text(path)));
    const test::ToolResult giftext = RunTool("giftext '" + path + "'");
    EXPECT_NE(giftext.output.find("Transparency on: yes"), std::string::npos) << giftext.output;
  }
}

TEST(TranscodeImage, FormatsOutsideOneToFiveSelectNoEncoder) {
  const ByteBuffer png = ReadImageFixture("sample.png");
  ScratchFolder folder;
  const std::string path = (folder / "out.img").string();
  for (int format : {0, 6, -1, 7, 255, 258, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(format);
    ByteBuffer output = kUntouched;
    EXPECT_FALSE(TranscodeImage(png, format, Text(path), &output));
    EXPECT_EQ(output, kUntouched);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(TranscodeImage, BytesThatAreNoImageGiveFalseAndNoFile) {
  const ByteBuffer notImages[] = {
      ByteBuffer(),
      ByteBuffer("<html><head><title>404 Not Found</title></head><body>gone</body></html>"),
      ByteBuffer(std::string(64, '\0')),
      ByteBuffer("BM"),
      ByteBuffer("GIF89a"),
      ByteBuffer("\xFF\xD8\xFF"),
      ByteBuffer("\x89PNG\r\n\x1A\n"),
      ByteBuffer(std::string("II*\0", 4)),
      TextToBytes(TimeoutMessage()),  // what the request runner returns at its time limit
  };
  ScratchFolder folder;
  const std::string path = (folder / "out.jpg").string();
  int i = 0;
  for (const ByteBuffer& bytes : notImages) {
    SCOPED_TRACE(i++);
    for (const OutputFormat& format : kOutputFormats) {
      ByteBuffer output = kUntouched;
      EXPECT_FALSE(TranscodeImage(bytes, format.number, Text(path), &output)) << format.name;
      EXPECT_EQ(output, kUntouched);
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

TEST(TranscodeImage, WritesTheFileAtSavePathAsWell) {
  ScratchFolder folder;
  const std::filesystem::path path = folder / "captcha.jpg";
  {
    std::ofstream old(path, std::ios::binary);
    old << std::string(100000, 'x');  // a longer file is replaced, not overwritten in part
  }
  ByteBuffer output;
  ASSERT_TRUE(TranscodeImage(ReadImageFixture("captcha.gif"), 2, Text(path.string()), &output));
  EXPECT_EQ(ReadFileBytes(path), output);

  // Without output the file is still written.
  const std::filesystem::path second = folder / "captcha.png";
  ASSERT_TRUE(TranscodeImage(ReadImageFixture("captcha.gif"), 5, Text(second.string())));
  EXPECT_TRUE(StartsWith(ReadFileBytes(second), "\x89PNG"));
}

// The path is tested trimmed but used as given.
TEST(TranscodeImage, SavePathIsTestedTrimmedAndUsedUntrimmed) {
  ScratchFolder folder;
  const std::string withSpaces = (folder / "out.png").string() + "  ";
  ByteBuffer output;
  ASSERT_TRUE(TranscodeImage(ReadImageFixture("sample.gif"), 5, Text(withSpaces), &output));
  EXPECT_EQ(ReadFileBytes(withSpaces), output);
  EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
}

TEST(TranscodeImage, BlankSavePathWritesNothingAndStillSucceeds) {
  const char* const blanks[] = {"", " ", "    ", "\xA1\xA1", " \xA1\xA1 "};  // 0xA1A1: full-width
  for (const char* blank : blanks) {
    SCOPED_TRACE("'" + std::string(blank) + "'");
    // A blank name is relative to the working folder; only a failed earlier run leaves one there.
    if (*blank != '\0') std::filesystem::remove(blank);
    ByteBuffer output = kUntouched;
    EXPECT_TRUE(TranscodeImage(ReadImageFixture("sample.png"), 2, Text(blank), &output));
    EXPECT_TRUE(StartsWith(output, "\xFF\xD8\xFF"));
    if (*blank != '\0') {
      EXPECT_FALSE(std::filesystem::exists(blank));
      std::filesystem::remove(blank);
    }
  }
}

TEST(TranscodeImage, UnwritableSavePathDoesNotChangeTheResult) {
  ScratchFolder folder;
  const std::filesystem::path missingFolder = folder / "no-such-folder";
  const std::string paths[] = {
      (missingFolder / "out.bmp").string(),
      folder.path().string(),  // a folder, not a file
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ByteBuffer output = kUntouched;
    EXPECT_TRUE(TranscodeImage(ReadImageFixture("sample.jpg"), 1, Text(path), &output));
    EXPECT_TRUE(StartsWith(output, "BM"));
  }
  EXPECT_FALSE(std::filesystem::exists(missingFolder));
}

// Files cut short, damaged where a decoder notices, claiming a huge picture, or an empty one.
TEST(TranscodeImage, BrokenFilesGiveFalseAndLeaveOutputAlone) {
  const char* const broken[] = {
      "cut-half.bmp", "cut-half-rle.bmp", "cut-half.gif",
      "cut-half.jpg", "cut-half.png",     "cut-half.tif",
      "cut-end.bmp",  "cut-end-rle.bmp",  "cut-end.gif",
      "cut-end.jpg",  "cut-end.png",      "cut-end.tif",
      "damaged.bmp",  "damaged.gif",      "damaged.jpg",
      "damaged.png",  "damaged.tif",      "huge.gif",
      "empty.gif",    "empty.bmp",        "cut-half-progressive.jpg",
  };
  ScratchFolder folder;
  const std::string path = (folder / "out").string();
  for (const char* name : broken) {
    const ByteBuffer bytes = ReadImageFixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    for (const OutputFormat& format : kOutputFormats) {
      SCOPED_TRACE(std::string(name) + " to " + format.name);
      ByteBuffer output = kUntouched;
      EXPECT_FALSE(TranscodeImage(bytes, format.number, Text(path), &output));
      EXPECT_EQ(output, kUntouched);
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// 10000 x 10000 pixels would take 400 MB; Qt's allocation limit of 128 MB turns the picture down
// before any of it is taken.
TEST(TranscodeImage, HugePictureIsRefusedWithoutTakingItsMemory) {
  EXPECT_EQ(QImageReader::allocationLimit(), 128);
  const ByteBuffer huge = ReadImageFixture("huge.gif");
  const long before = PeakResidentKilobytes();
  for (const OutputFormat& format : kOutputFormats) {
    ByteBuffer output = kUntouched;
    EXPECT_FALSE(TranscodeImage(huge, format.number, std::nullopt, &output)) << format.name;
    EXPECT_EQ(output, kUntouched);
  }
  EXPECT_LT(PeakResidentKilobytes() - before, 64 * 1024);
}

// trailing-data.jpg is sample.jpg with data after its end-of-image marker that holds a
// start-of-scan marker and no end-of-image marker after it: the picture is whole all the same. The
// same data after a file cut short does not make that one whole.
TEST(TranscodeImage, JpegWithDataAfterItsEndKeepsItsPicture) {
  ByteBuffer expected;
  ASSERT_TRUE(TranscodeImage(ReadImageFixture("sample.jpg"), 5, std::nullopt, &expected));
  ByteBuffer output;
  EXPECT_TRUE(TranscodeImage(ReadImageFixture("trailing-data.jpg"), 5, std::nullopt, &output));
  EXPECT_EQ(output, expected);

  const ByteBuffer sample = ReadImageFixture("sample.jpg");
  const ByteBuffer withTrailer = ReadImageFixture("trailing-data.jpg");
  const std::string trailer(withTrailer.view().substr(sample.size()));
  for (const char* cut : {"cut-half.jpg", "cut-end.jpg", "cut-half-progressive.jpg"}) {
    SCOPED_TRACE(cut);
    ByteBuffer untouched = kUntouched;
    const ByteBuffer bytes(std::string(ReadImageFixture(cut).view()) + trailer);
    EXPECT_FALSE(TranscodeImage(bytes, 5, std::nullopt, &untouched));
    EXPECT_EQ(untouched, kUntouched);
  }
}

// What is decoded is the first frame; when all of its data is there, a missing trailer after it
// takes nothing from the picture.
TEST(TranscodeImage, GifWithoutItsTrailerKeepsItsPicture) {
  ByteBuffer gif = ReadImageFixture("sample.gif");
  ASSERT_EQ(gif.bytes().back(), ';');
  gif.bytes().pop_back();
  ByteBuffer output;
  EXPECT_TRUE(TranscodeImage(gif, 5, std::nullopt, &output));
  EXPECT_EQ(DecodeWithQt(output).convertToFormat(QImage::Format_ARGB32),
            DecodeWithQt(ReadImageFixture("sample.gif")).convertToFormat(QImage::Format_ARGB32));
}

}  // namespace
}  // namespace lg
