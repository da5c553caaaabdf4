// Percent-encoding of the values the jobs put into a query or a form body.
#pragma once

#include "text/types.h"

namespace lg {

// As application/x-www-form-urlencoded writes a value: every byte other than A-Z a-z 0-9 - . _ ~
// becomes %XX (upper-case hex), so "&", "=", "+", spaces and GBK bytes cannot break the form.
Text PercentEncodeFormValue(const Text& value);

// As PercentEncodeFormValue, except that a "%" which starts a valid escape (two hex digits follow)
// stays as it is: the file identifier is cut from an address, where such escapes are already
// encoded, and encoding them again would name another file.
Text PercentEncodeIdentifier(const Text& identifier);

}  // namespace lg
