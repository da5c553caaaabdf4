// The aria2 RPC token for the terminal: the one the desktop keyring keeps (the same entry the
// window uses), else LINKGRAB_ARIA2_SECRET (a server without a keyring). Never the command line.
#pragma once

#include <optional>
#include <string>

namespace lg {

// The keyring's token for rpcAddress, nullopt when no keyring answers or it holds none. Waits
// for the keyring in an event loop of its own; needs the Qt application object.
std::optional<std::string> ReadKeyringToken(const std::string& rpcAddress);
// Keeps token in the keyring when one answers; true when it did.
bool KeepKeyringToken(const std::string& rpcAddress, const std::string& token);

// The token to try first: the keyring's, else LINKGRAB_ARIA2_SECRET's, else empty.
std::string Aria2Token(const std::string& rpcAddress);

}  // namespace lg
