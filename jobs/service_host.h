// serviceHost: the host (or host:port) of the file-hosting service, fixed when the program is
// built (CMake cache variable SERVICE_HOST).
#pragma once

#include "text/types.h"

#ifndef LINKGRAB_SERVICE_HOST
#error "LINKGRAB_SERVICE_HOST must be defined by the build"
#endif

namespace lg {

inline const Text& ServiceHost() {
  static const Text host(LINKGRAB_SERVICE_HOST);
  return host;
}

}  // namespace lg
