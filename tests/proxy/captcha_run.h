// Runs the captcha job against an in-process stand-in service and keeps what it showed.
#pragma once

#include <mutex>
#include <string>

#include "image/transcode.h"
#include "jobs/captcha_job.h"
#include "jobs/window_port.h"
#include "tools/standin/standin_service.h"

namespace lg::test {

// The window as the captcha job sees it: the page box, and the last caption and picture.
class CaptchaWindow : public WindowPort {
 public:
  explicit CaptchaWindow(std::string page) : page_(std::move(page)) {}
  Text ReadBox(Box box) override { return box == Box::kPageAddress ? Text(page_) : Text(); }
  void WriteBox(Box, const Text&) override {}
  void SetCaption(const Text& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    caption_ = text.bytes();
  }
  void SetPicture(const ByteBuffer& image) override {
    std::lock_guard<std::mutex> lock(mutex_);
    picture_ = image.bytes();
  }
  std::string caption() {
    std::lock_guard<std::mutex> lock(mutex_);
    return caption_;
  }
  std::string picture() {
    std::lock_guard<std::mutex> lock(mutex_);
    return picture_;
  }

 private:
  std::string page_;
  std::mutex mutex_;
  std::string caption_;
  std::string picture_;
};

// The first file of the stand-in's default list: its page, through the job.
struct CaptchaRun {
  std::string caption;
  std::string picture;  // the picture's image file; a JPEG when the job completed
  bool completed() const {
    return picture.size() > 3 && picture.compare(0, 3, "\xFF\xD8\xFF") == 0;
  }
};

inline CaptchaRun RunCaptchaJob(standin::StandinService& service) {
  // Qt loads its image plugins on the thread that first decodes an image: this one.
  TranscodeImage(ByteBuffer("not an image"), 2);
  CaptchaWindow window(service.PageUrl(standin::StandinService::DefaultFiles().front().id));
  FetchCaptcha(window, Text(service.hostPort()));
  return {window.caption(), window.picture()};
}

}  // namespace lg::test
