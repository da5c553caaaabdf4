// The states of a link-list row in words.
#include "list/link_row.h"

#include <algorithm>

#include "text/primitives.h"

namespace lg {
namespace {

// "等待"
const char kWaitingText[] = "\xB5\xC8\xB4\xFD";
// "请输入验证码"
const char kCaptchaText[] = "\xC7\xEB\xCA\xE4\xC8\xEB\xD1\xE9\xD6\xA4\xC2\xEB";
// "已获取地址"
const char kAddressesText[] = "\xD2\xD1\xBB\xF1\xC8\xA1\xB5\xD8\xD6\xB7";
// "下载中 "
const char kDownloadingText[] = "\xCF\xC2\xD4\xD8\xD6\xD0 ";
// "已完成"
const char kDoneText[] = "\xD2\xD1\xCD\xEA\xB3\xC9";
// "已发送到 aria2"
const char kSentToAria2Text[] = "\xD2\xD1\xB7\xA2\xCB\xCD\xB5\xBD aria2";
// "失败: "
const char kFailedText[] = "\xCA\xA7\xB0\xDC: ";

}  // namespace

// Picks a fixed text for each state. Only the downloading and failed states add something taken
// from the row. A value outside the enum's seven states falls out of the switch and gets an empty
// text.
Text LinkStateText(const LinkRow& row) {
  switch (row.state) {
    case LinkState::kWaiting:
      return Text(kWaitingText);
    case LinkState::kCaptcha:
      return Text(kCaptchaText);
    case LinkState::kAddresses:
      return Text(kAddressesText);
    case LinkState::kDownloading:
      // The percent is clamped only for display: a row holding 150 shows 100, one holding -5 shows
      // 0, and the row itself keeps its value. The prefix already ends in a space, so 42 gives the
      // prefix, then "42", then "%".
      return Text(std::string(kDownloadingText) + std::to_string(std::clamp(row.percent, 0, 100)) +
                  "%");
    case LinkState::kDone:
      return Text(kDoneText);
    case LinkState::kSentToAria2:
      return Text(kSentToAria2Text);
    case LinkState::kFailed:
      // The reason is appended as it is. An empty reason leaves just the failed prefix with its
      // colon and space.
      return ConcatText(Text(kFailedText), row.reason);
  }
  return Text();
}

}  // namespace lg
