// The address boxes' context menu: Qt's standard actions, then "下载(&D)", which downloads the
// box's address with linkgrab. It is disabled, with a tooltip that says why, when the box holds
// no usable address.
#pragma once

#include <functional>

#include "text/types.h"

class QLineEdit;
class QMenu;

namespace lg {

using DownloadAddressHandler = std::function<void(const Text& address)>;

// Shows the menu on a right click in box; download gets the decoded http or https address.
void InstallAddressMenu(QLineEdit* box, DownloadAddressHandler download);
// The menu for box as it is now; the caller owns it.
QMenu* CreateAddressMenu(QLineEdit* box, const DownloadAddressHandler& download);

}  // namespace lg
