// Loading libcurl with dlopen() and resolving the functions of the table.
#include "platform/curl_api.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace lg::curlapi {
namespace {

// Casts the void pointer from dlsym to the function pointer type of the field; a missing symbol
// leaves the field null and gives false.
template <typename Function>
bool Resolve(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  return *function != nullptr;
}

std::unique_ptr<CurlApi> Load(const std::string& libraryName) {
  // Never closed: the network thread uses the library until the process ends.
  void* library = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto api = std::make_unique<CurlApi>();
  // The && chain stops at the first symbol that cannot be found, so the later fields are not
  // looked up and the whole load counts as failed.
  const bool resolved = Resolve(library, "curl_global_init", &api->global_init) &&
                        Resolve(library, "curl_easy_init", &api->easy_init) &&
                        Resolve(library, "curl_easy_setopt", &api->easy_setopt) &&
                        Resolve(library, "curl_easy_getinfo", &api->easy_getinfo) &&
                        Resolve(library, "curl_easy_pause", &api->easy_pause) &&
                        Resolve(library, "curl_easy_cleanup", &api->easy_cleanup) &&
                        Resolve(library, "curl_easy_reset", &api->easy_reset) &&
                        Resolve(library, "curl_multi_init", &api->multi_init) &&
                        Resolve(library, "curl_multi_add_handle", &api->multi_add_handle) &&
                        Resolve(library, "curl_multi_remove_handle", &api->multi_remove_handle) &&
                        Resolve(library, "curl_multi_perform", &api->multi_perform) &&
                        Resolve(library, "curl_multi_info_read", &api->multi_info_read) &&
                        Resolve(library, "curl_multi_poll", &api->multi_poll) &&
                        Resolve(library, "curl_multi_wakeup", &api->multi_wakeup) &&
                        Resolve(library, "curl_multi_cleanup", &api->multi_cleanup) &&
                        Resolve(library, "curl_share_init", &api->share_init) &&
                        Resolve(library, "curl_share_setopt", &api->share_setopt) &&
                        Resolve(library, "curl_share_cleanup", &api->share_cleanup) &&
                        Resolve(library, "curl_slist_append", &api->slist_append) &&
                        Resolve(library, "curl_slist_free_all", &api->slist_free_all) &&
                        Resolve(library, "curl_getdate", &api->getdate) &&
                        Resolve(library, "curl_free", &api->free) &&
                        Resolve(library, "curl_url", &api->url) &&
                        Resolve(library, "curl_url_set", &api->url_set) &&
                        Resolve(library, "curl_url_get", &api->url_get) &&
                        Resolve(library, "curl_url_cleanup", &api->url_cleanup);
  // curl_global_init runs only after every function resolved, once for each library that loads,
  // since lookUp keeps the result; a failure here also gives nullptr, and the library stays open.
  if (!resolved || api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return api;
}

// The loaded libraries by name, failures included (as nullptr), so each is tried once. Never
// destroyed: threads that were not stopped may still call into libcurl while the process ends.
struct Loaded {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<CurlApi>> byName;
};

}  // namespace

const CurlApi* LoadCurl(const std::string& libraryName) {
  // The process's own library is looked up without the lock once it is in.
  static std::once_flag defaultOnce;
  static const CurlApi* defaultApi = nullptr;
  // A static local is initialized once even when threads race to the first call, so every caller
  // shares this one Loaded object.
  static Loaded* loaded = new Loaded;
  auto lookUp = [&](const std::string& name) -> const CurlApi* {
    std::lock_guard<std::mutex> lock(loaded->mutex);
    auto found = loaded->byName.find(name);
    // Load runs with the mutex held, so two threads asking for the same new name wait on each
    // other and dlopen runs once; a nullptr stored here makes later calls for that name give
    // nullptr without trying again.
    if (found == loaded->byName.end()) found = loaded->byName.emplace(name, Load(name)).first;
    return found->second.get();
  };
  if (libraryName == kLibraryName) {
    // After call_once returns, every thread sees the stored defaultApi, so later calls read it
    // without taking the mutex; if lookUp throws, call_once stays unfinished and the next call
    // tries again.
    std::call_once(defaultOnce, [&] { defaultApi = lookUp(kLibraryName); });
    return defaultApi;
  }
  // Any other name takes the mutex on every call.
  return lookUp(libraryName);
}

}  // namespace lg::curlapi
