// Conversions between GBK texts and QStrings.
#include "app/window_text.h"

#include "text/codepages.h"

namespace lg {

QString ToQString(const Text& text) {
  return QString::fromStdU16String(GbkToUnicode(text));
}

Text ToText(const QString& text) {
  return UnicodeToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<std::size_t>(text.size())));
}

}  // namespace lg
