// The window's edge: GBK texts become QStrings when shown and QStrings become GBK when read.
#pragma once

#include <QString>

#include "text/types.h"

namespace lg {

QString ToQString(const Text& text);
Text ToText(const QString& text);

}  // namespace lg
