// The download error that a failed file operation or a failed exchange comes to.
#pragma once

#include "download/download.h"
#include "platform/wininet.h"

namespace lg {

// For an errno of a file operation: a full disk, no permission, or another file error.
DownloadError FileErrorFor(int error);
// For the WinINet error of a failed exchange.
DownloadError NetworkErrorFor(DWORD error);

}  // namespace lg
