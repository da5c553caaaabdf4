// The captcha job: fetch the download page the user pasted, show the file's description, keep
// the file identifier and the hidden form value, and show a fresh captcha picture.
#pragma once

#include "jobs/window_port.h"
#include "text/types.h"

namespace lg {

// Runs on a job thread. Reads 编辑框_文件下载页面地址, writes pageUrl, fileId, pageText and
// hashKey of AppState, the caption and the picture. The captcha is fetched from serviceHost (host
// or host:port).
void FetchCaptcha(WindowPort& window, const Text& serviceHost);

}  // namespace lg
