// HttpTransaction: one HTTP exchange through the WinINet-shaped interface, run on the worker
// thread that the request runner starts. It reads the request record from the stream, performs
// the exchange and writes the record back, with the body, the collected cookie text and the raw
// response header text in slots 1, 2 and 6.
#pragma once

#include "platform/wininet.h"
#include "text/memory_stream.h"

namespace lg {

// The exchange through the process's HTTP layer (SystemWinInet).
void HttpTransaction(StreamHandle stream);
// The same exchange through the given interface; tests pass a recording fake.
void HttpTransaction(StreamHandle stream, WinInet& inet);

// The user agent sent when the caller's header text names none.
const Text& DefaultUserAgent();

}  // namespace lg
