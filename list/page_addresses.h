// Finding the service's download pages in any text: "http://HOST/file/ID" (or https, or without
// a scheme) where HOST is the configured service host, wherever it stands in the text
// ("请下载 http://HOST/file/abc 谢谢"). Other hosts, and other paths on the host, are not pages.
#pragma once

#include <vector>

#include "text/types.h"

namespace lg {

// Every page address of serviceHost in text (GBK), in the order they appear, each once, written
// as "http://" (or "https://" when the text said so) + serviceHost + "/file/" + the identifier.
std::vector<Text> FindPageAddresses(const Text& text, const Text& serviceHost);

// What tells two page addresses of the service apart: the file identifier after "/file/".
Text PageFileId(const Text& pageAddress);

}  // namespace lg
