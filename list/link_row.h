// One page of the link list: its address, what the service says about its file, how far linkgrab
// got with it, and the three addresses once found. Texts are GBK.
#pragma once

#include "text/types.h"

namespace lg {

enum class LinkState {
  kWaiting,      // 等待: not yet worked on
  kCaptcha,      // 请输入验证码: its captcha is shown, the answer is awaited
  kAddresses,    // 已获取地址: the three addresses are known
  kDownloading,  // 下载中 NN%: linkgrab downloads its file
  kDone,         // 已完成: the download finished
  kSentToAria2,  // 已发送到 aria2
  kFailed,       // 失败: reason
};

struct LinkRow {
  Text pageAddress;
  Text description;
  LinkState state = LinkState::kWaiting;
  int percent = 0;  // kDownloading: how much of the file is on disk, 0 to 100
  Text reason;      // kFailed: why, in plain words
  Text plainAddress;
  Text thunderAddress;
  Text flashgetAddress;

  friend bool operator==(const LinkRow& a, const LinkRow& b) {
    return a.pageAddress == b.pageAddress && a.description == b.description && a.state == b.state &&
           a.percent == b.percent && a.reason == b.reason && a.plainAddress == b.plainAddress &&
           a.thunderAddress == b.thunderAddress && a.flashgetAddress == b.flashgetAddress;
  }
};

// The row's state in words, as the list window shows it: "等待", "请输入验证码", "已获取地址",
// "下载中 NN%", "已完成", "已发送到 aria2" or "失败: " and the reason.
Text LinkStateText(const LinkRow& row);

}  // namespace lg
