// Giving a finished file its name in the download folder without ever replacing a file that
// holds the name already, also on file systems without renameat2(RENAME_NOREPLACE).
#pragma once

#include <optional>
#include <string>

namespace lg {

// Moves from to folder/name, or to "name (n).ext" (NumberedFileName) when that name is taken.
// Returns the path, or nullopt with errno set.
std::optional<std::string> MoveWithoutReplacing(const std::string& from, const std::string& folder,
                                                const std::string& name);

}  // namespace lg
