// The download actions in the address boxes' context menus.
#include "app/address_menu.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include "app/window_text.h"
#include "download/address.h"

namespace lg {
namespace {

// 下载(&D)
const char kDownloadActionText[] = "\xcf\xc2\xd4\xd8(&D)";
// 发送到 aria2(&2)
const char kAria2ActionText[] = "\xb7\xa2\xcb\xcd\xb5\xbd aria2(&2)";

}  // namespace

// The address is decoded once, from the box's text at the moment the menu is built, and both
// actions share that one result, so they are either both enabled or both disabled.
QMenu* CreateAddressMenu(QLineEdit* box, const AddressActions& actions) {
  QMenu* menu = box->createStandardContextMenu();
  menu->setToolTipsVisible(true);
  menu->addSeparator();
  const DownloadAddress decoded = DecodeDownloadAddress(ToText(box->text()));
  const struct {
    const char* text;
    const char* name;
    // A reference into the caller's actions: it is only valid while the loop below runs, which is
    // why the connected lambda copies the handler rather than keeping this reference.
    const AddressHandler& handler;
  } entries[] = {{kDownloadActionText, "downloadAction", actions.download},
                 {kAria2ActionText, "aria2Action", actions.sendToAria2}};
  for (const auto& entry : entries) {
    QAction* action = menu->addAction(ToQString(Text(entry.text)));
    action->setObjectName(QString::fromLatin1(entry.name));
    if (!decoded.ok()) {
      action->setEnabled(false);
      action->setToolTip(ToQString(RefusalText(decoded.refusal)));
      continue;
    }
    // The lambda holds its own copies of the handler and the address, and box is the context, so
    // the connection goes when the box does; the check skips a handler left empty.
    QObject::connect(action, &QAction::triggered, box,
                     [handler = entry.handler, address = decoded.address] {
                       if (handler) handler(address);
                     });
  }
  return menu;
}

void InstallAddressMenu(QLineEdit* box, AddressActions actions) {
  box->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(box, &QLineEdit::customContextMenuRequested, box,
                   [box, actions = std::move(actions)](const QPoint& where) {
                     QMenu* menu = CreateAddressMenu(box, actions);
                     // A new menu is built on every request, so it must delete itself once closed.
                     menu->setAttribute(Qt::WA_DeleteOnClose);
                     menu->popup(box->mapToGlobal(where));
                   });
}

}  // namespace lg
