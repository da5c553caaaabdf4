// The address job: post the captcha answer with the values the captcha job kept, and put the
// three download addresses of the answer page into AppState and the address boxes.
#pragma once

#include "jobs/window_port.h"
#include "text/types.h"

namespace lg {

// Runs on a job thread. Reads 编辑框_验证码 and fileId, hashKey of AppState; writes pageUrl,
// postBody, pageText and the three addresses, the three address boxes, and the caption when no
// usable plain address came back. Posts to serviceHost (host or host:port).
void FetchAddresses(WindowPort& window, const Text& serviceHost);

}  // namespace lg
