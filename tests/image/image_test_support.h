// Shared by the image tests: fixture files, scratch folders, the signatures of the five output
// formats, and running the independent command-line decoders.
#pragma once

#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "text/types.h"

namespace lg::test {

inline std::string ImageFixturePath(const std::string& name) {
  return std::string(LINKGRAB_TEST_DATA) + "/images/" + name;
}

inline ByteBuffer ReadImageFixture(const std::string& name) {
  std::ifstream in(ImageFixturePath(name), std::ios::binary);
  return ByteBuffer(std::string(std::istreambuf_iterator<char>(in), {}));
}

inline ByteBuffer ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteBuffer(std::string(std::istreambuf_iterator<char>(in), {}));
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("linkgrab-image-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct OutputFormat {
  int number;
  const char* name;       // for test names
  std::string signature;  // the first bytes of every file of the format
  const char* qtFormat;   // what QImageReader detects
};

inline const OutputFormat kOutputFormats[] = {
    {1, "bmp", std::string("BM"), "bmp"},
    {2, "jpeg", std::string("\xFF\xD8\xFF", 3), "jpeg"},
    {3, "gif", std::string("GIF89a"), "gif"},
    {4, "tiff", std::string("II*\0", 4), "tiff"},
    {5, "png", std::string("\x89PNG\r\n\x1A\n", 8), "png"},
};

inline QImage DecodeWithQt(const ByteBuffer& bytes) {
  return QImage::fromData(bytes.data(), bytes.size());
}

// The format QImageReader recognises in bytes by their content.
inline QByteArray DetectedFormat(const ByteBuffer& bytes) {
  QByteArray data(bytes.view().data(), bytes.size());
  QBuffer device(&data);
  device.open(QIODevice::ReadOnly);
  return QImageReader::imageFormat(&device);
}

struct ToolResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs a shell command and collects what it prints.
inline ToolResult RunTool(const std::string& command) {
  ToolResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
  result.status = ::pclose(pipe);
  return result;
}

inline bool ToolInstalled(const std::string& tool) {
  return RunTool("command -v " + tool).status == 0;
}

}  // namespace lg::test
