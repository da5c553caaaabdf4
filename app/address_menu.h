// The address boxes' context menu: Qt's standard actions, then "下载(&D)" (download with
// linkgrab) and "发送到 aria2(&2)". Both are disabled, with a tooltip that says why, when the box
// holds no usable address.
#pragma once

#include <functional>

#include "text/types.h"

class QLineEdit;
class QMenu;

namespace lg {

using AddressHandler = std::function<void(const Text& address)>;

// What the two actions do with the box's decoded http or https address.
struct AddressActions {
  AddressHandler download;
  AddressHandler sendToAria2;
};

// Shows the menu on a right click in box.
void InstallAddressMenu(QLineEdit* box, AddressActions actions);
// The menu for box as it is now; the caller owns it. The actions are named "downloadAction"
// and "aria2Action".
QMenu* CreateAddressMenu(QLineEdit* box, const AddressActions& actions);

}  // namespace lg
