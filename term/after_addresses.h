// What follows a page's addresses in the terminal: the plain address downloaded with linkgrab's
// own engine, or handed to aria2 as the window hands it.
#pragma once

#include <optional>
#include <string>

#include "term/console.h"
#include "text/types.h"

namespace lg {

// Downloads address into folder over at most connections at once, with the progress line on
// stderr and the saved file's path in the notes. Returns why it failed (empty when done). A stop
// signal ends the process once the download has let go of its .part, which stays for a later
// resume.
Text DownloadInTerminal(const Text& address, const std::string& folder, int connections,
                        Console& console);

// Hands address to aria2 at rpcAddress as the window does (its redirects followed first; folder
// goes to an aria2 on this machine only). token: the token to use, read (keyring, else
// LINKGRAB_ARIA2_SECRET) when it holds none yet; when aria2 refuses it and a user is at the
// terminal, the user is asked for it once. Returns why it failed (empty when aria2 took it).
Text SendToAria2InTerminal(const Text& address, const std::string& rpcAddress,
                           const std::string& folder, std::optional<std::string>& token,
                           Console& console);

}  // namespace lg
