// Where the aria2 RPC token lives in the desktop keyring, for every front end that reads or keeps
// it: the service "linkgrab", one entry per RPC address.
#pragma once

#include <string>

namespace lg {

inline constexpr char kAria2KeyringService[] = "linkgrab";

inline std::string Aria2KeyringKey(const std::string& rpcAddress) {
  return "aria2-rpc-secret " + rpcAddress;
}

}  // namespace lg
