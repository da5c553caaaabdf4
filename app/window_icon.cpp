// The program's icon, built from the PNG sizes compiled into the program's resources.
#include "app/window_icon.h"

#include <QString>

namespace lg {

QIcon ProgramIcon() {
  static const int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
  QIcon icon;
  for (int size : kSizes) {
    icon.addFile(QStringLiteral(":/icons/linkgrab-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace lg
