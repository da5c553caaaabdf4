// Asking where a download address leads without reading its body: its redirects followed with the
// session's cookies, agent and referrer, as a download of it would, ending at the header block of
// the final answer. For handing the address to another program (aria2).
#pragma once

#include <string>

#include "download/download.h"
#include "text/types.h"

namespace lg {

namespace curlnet {
class NetworkThread;
}

struct AddressProbe {
  std::string finalUrl;    // the address the redirects led to, as the final request went out
  std::string headerText;  // the final answer's status line and header lines
  int httpStatus = 0;
  // kNone when the final answer is a success; kHttpError (httpStatus says which) when the server
  // answered with an error; else why no answer came.
  DownloadError error = DownloadError::kNone;
  long noDataSeconds = 0;  // how long the probe waited for an answer (for kNoData's message)
};

// HEAD first; a server that refuses HEAD (405, 501) is asked with a GET cut off at its headers.
AddressProbe ProbeAddress(curlnet::NetworkThread& network, const Text& address,
                          const std::string& userAgent, const std::string& referrer);

}  // namespace lg
