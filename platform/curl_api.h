// libcurl, loaded on first use. Linking libcurl pulls in a few dozen libraries that the dynamic
// loader maps before main() runs, which makes up most of the program's start-up beyond Qt's own;
// the network is needed only once the user asks for something. So the HTTP layer calls libcurl
// through a table of function pointers filled by dlopen() on its first use.
#pragma once

#include <curl/curl.h>

#include <string>

namespace lg::curlapi {

inline constexpr const char* kLibraryName = "libcurl.so.4";

// The libcurl functions the HTTP layer uses.
struct CurlApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_getdate) getdate;
  decltype(&::curl_free) free;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
};

// The library of that name, loaded and initialised (curl_global_init) once for the process;
// later calls return the same table. nullptr when it cannot be loaded or lacks a function.
// Thread-safe.
const CurlApi* LoadCurl(const std::string& libraryName = kLibraryName);

}  // namespace lg::curlapi
