// The link list's rows as text for other tools: one line per row, its page address, description
// and three addresses separated by tabs.
#pragma once

#include <vector>

#include "list/link_row.h"

namespace lg {

// Each line ends in "\n". A tab, CR or LF inside a field becomes a space, so that every line
// keeps its five fields. GBK, like the rows.
Text ExportText(const std::vector<LinkRow>& rows);

}  // namespace lg
