// One download page in the terminal: the captcha job, the picture drawn (or written to a file),
// the answer read, the address job, and again with a fresh captcha after an empty or wrong answer.
#pragma once

#include <string>

#include "term/console.h"
#include "text/types.h"

namespace lg {

struct PageAddresses {
  Text description;
  Text plain;
  Text thunder;
  Text flashget;
};

struct PageResult {
  bool ok = false;
  PageAddresses addresses;
  Text failure;  // why the page failed, for one line; empty when ok
};

// page: the download page address as given (UTF-8). The description goes to the console's
// notes as soon as it is known.
PageResult GrabPage(const std::string& page, const Text& serviceHost, Console& console);

}  // namespace lg
