// A PNG file of its own for each captcha, made with mkstemps so that no other file is touched.
#include "term/captcha_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <cstdlib>

namespace lg {
namespace {

std::string CaptchaFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 &&
      S_ISDIR(info.st_mode) && ::access(runtime, W_OK) == 0) {
    return runtime;
  }
  return "/tmp";
}

}  // namespace

std::string WriteCaptchaFile(const ByteBuffer& image) {
  const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(image.view().data()),
                                          static_cast<int>(image.view().size()));
  if (picture.isNull()) return {};
  std::string path = CaptchaFolder() + "/linkgrab-captcha-XXXXXX.png";
  // mkstemps: a new file (O_EXCL), mode 0600.
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) return {};
  QFile file;
  bool written = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
                 picture.save(&file, "PNG") && file.flush();
  file.close();
  if (!written) {
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

}  // namespace lg
