// What the jobs may do with the window: read one of the two input boxes, write an address box,
// set the caption of the information label, and set the captcha picture. The window shell
// implements it with queued calls to the window thread; tests implement it with a recording fake.
#pragma once

#include "text/types.h"

namespace lg {

enum class Box {
  kPageAddress,      // 编辑框_文件下载页面地址
  kAnswer,           // 编辑框_验证码
  kPlainAddress,     // 编辑框_普通下载地址
  kThunderAddress,   // 编辑框_迅雷下载地址
  kFlashgetAddress,  // 编辑框_快车下载地址
};

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // The box's current text in GBK. Safe from any thread; never waits for the window thread.
  virtual Text ReadBox(Box box) = 0;
  // The writes may be carried out later, on the window thread, in the order they were made.
  virtual void WriteBox(Box box, const Text& text) = 0;
  // The caption of 标签_文件信息显示.
  virtual void SetCaption(const Text& text) = 0;
  // The picture of 图片框1 as the bytes of an image file; an empty buffer clears it.
  virtual void SetPicture(const ByteBuffer& image) = 0;
};

}  // namespace lg
