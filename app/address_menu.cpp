// The download action in the address boxes' context menus.
#include "app/address_menu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>

#include "app/window_text.h"
#include "download/address.h"

namespace lg {
namespace {

// 下载(&D)
const char kDownloadActionText[] = "\xcf\xc2\xd4\xd8(&D)";

}  // namespace

QMenu* CreateAddressMenu(QLineEdit* box, const DownloadAddressHandler& download) {
  QMenu* menu = box->createStandardContextMenu();
  menu->setToolTipsVisible(true);
  menu->addSeparator();
  QAction* action = menu->addAction(ToQString(Text(kDownloadActionText)));
  action->setObjectName(QStringLiteral("downloadAction"));
  const DownloadAddress decoded = DecodeDownloadAddress(ToText(box->text()));
  if (!decoded.ok()) {
    action->setEnabled(false);
    action->setToolTip(ToQString(RefusalText(decoded.refusal)));
    return menu;
  }
  QObject::connect(action, &QAction::triggered, box,
                   [download, address = decoded.address] { download(address); });
  return menu;
}

void InstallAddressMenu(QLineEdit* box, DownloadAddressHandler download) {
  box->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(box, &QLineEdit::customContextMenuRequested, box,
                   [box, download = std::move(download)](const QPoint& where) {
                     QMenu* menu = CreateAddressMenu(box, download);
                     menu->setAttribute(Qt::WA_DeleteOnClose);
                     menu->popup(box->mapToGlobal(where));
                   });
}

}  // namespace lg
