// The transaction worker on the process's own HTTP layer. Kept apart from the worker itself so
// that code which drives the worker through another interface does not pull in the real one.
#include "http/transaction.h"

namespace lg {

void HttpTransaction(StreamHandle stream) {
  HttpTransaction(stream, SystemWinInet());
}

}  // namespace lg
