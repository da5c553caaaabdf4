// The process's one HTTP layer: made once, by StartHttpLayer at start-up or else by the first
// transfer, with the user's network options.
#include "platform/network_options.h"
#include "platform/proxy_text.h"
#include "platform/wininet.h"

#include <mutex>

namespace lg {
namespace {

// The options are read only by the one call that makes the layer.
CurlWinInet& TheLayer(const NetworkOptions* options) {
  static std::once_flag once;
  // Never destroyed: transaction threads that were not stopped may still use it while the
  // process ends.
  static CurlWinInet* instance = nullptr;
  std::call_once(once, [&] {
    CurlWinInetOptions settings;
    if (options) settings.proxy = options->proxy;
    instance = MakeCurlWinInet(settings).release();
  });
  return *instance;
}

}  // namespace

bool IsValidProxySetting(std::string_view text) {
  return ReadProxySetting(text).kind != ProxySetting::Kind::kInvalid;
}

void StartHttpLayer(const NetworkOptions& options) {
  TheLayer(&options);
}

WinInet& SystemWinInet() {
  return TheLayer(nullptr);
}

}  // namespace lg
