// The program's icon for its windows.
#pragma once

#include <QIcon>

namespace lg {

// linkgrab's icon in every size kept under app/icons (PNG, so no image plugin is needed to read
// it), for setWindowIcon: X11 then carries each size in _NET_WM_ICON.
QIcon ProgramIcon();

}  // namespace lg
