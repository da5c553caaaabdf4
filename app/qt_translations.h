// Qt's own texts (the edit boxes' context menus, standard dialogs) in Chinese, as the window is.
#pragma once

namespace lg {

// Installs Qt's Chinese translations (qtbase_zh_CN from the qt6-translations-l10n package) into
// the running application. False when they are not installed: Qt's texts then stay English.
bool LoadQtChineseTranslations();

}  // namespace lg
