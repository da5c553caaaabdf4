// The compiled default of the file-hosting service's host (or host:port), the CMake cache variable
// SERVICE_HOST. The program's settings may override it at start-up; the jobs are given the host.
#pragma once

#include "text/types.h"

#ifndef LINKGRAB_SERVICE_HOST
#error "LINKGRAB_SERVICE_HOST must be defined by the build"
#endif

namespace lg {

inline const Text& CompiledServiceHost() {
  static const Text host(LINKGRAB_SERVICE_HOST);
  return host;
}

}  // namespace lg
