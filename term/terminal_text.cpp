// GBK to UTF-8 and back through the code pages, and the width of text in terminal cells.
#include "term/terminal_text.h"

#include <QList>
#include <QString>

#include "text/codepages.h"

namespace lg {
namespace {

// Wide (W) and full-width (F) ranges of Unicode's East Asian Width property, the characters a
// terminal draws in two cells.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsCombining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

int Width(char32_t c) {
  if (IsCombining(c)) return 0;
  return IsWide(c) ? 2 : 1;
}

}  // namespace

std::string ToUtf8(const Text& text) {
  return QString::fromStdU16String(GbkToUnicode(text)).toUtf8().toStdString();
}

Text FromUtf8(std::string_view utf8) {
  return Utf8ToGbk(Text(utf8));
}

std::string OneLine(std::string_view utf8) {
  QString line = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  for (QChar& c : line) {
    // C0, DEL and C1: an escape sequence from a page must not reach the terminal.
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) c = u' ';
  }
  return line.toUtf8().toStdString();
}

int DisplayWidth(std::string_view utf8) {
  int width = 0;
  for (char32_t c : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4())
    width += Width(c);
  return width;
}

std::string FitWidth(std::string_view utf8, int columns) {
  const QList<uint> characters =
      QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4();
  int width = 0;
  QList<uint> kept;
  for (uint c : characters) {
    width += Width(c);
    if (width > columns) break;
    kept.push_back(c);
  }
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size())
      .toUtf8()
      .toStdString();
}

}  // namespace lg
