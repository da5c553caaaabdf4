// What a terminal run is asked to do: the pages in turn, and what follows each page's addresses.
// The window shell fills it from the command line and the settings.
#pragma once

#include <string>
#include <vector>

#include "text/types.h"

namespace lg {

struct TerminalOptions {
  enum class After { kNothing, kDownload, kAria2 };

  std::vector<std::string> pages;  // download page addresses, UTF-8 as given
  Text serviceHost;                // host or host:port of the file-hosting service
  std::string downloadFolder;      // where --download saves, in the file system's encoding
  std::string aria2Rpc;            // aria2's JSON-RPC address
  int connections = 1;             // the most connections a download uses at once
  After after = After::kNothing;
  // One tab-separated line per page on stdout; everything else goes to stderr.
  bool tsv = false;
};

}  // namespace lg
