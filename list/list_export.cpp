// ExportText.
#include "list/list_export.h"

#include <string>

namespace lg {
namespace {

// Copies the field byte by byte, turning each tab, CR or LF into a space and passing every other
// byte through unchanged.
void AppendField(std::string& line, const Text& field) {
  for (char c : field.bytes()) line.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
}

}  // namespace

Text ExportText(const std::vector<LinkRow>& rows) {
  std::string text;
  for (const LinkRow& row : rows) {
    // The fields go out in this fixed order; the state, percent and reason are not exported. An
    // empty row list gives an empty text.
    const Text* fields[] = {&row.pageAddress, &row.description, &row.plainAddress,
                            &row.thunderAddress, &row.flashgetAddress};
    bool first = true;
    for (const Text* field : fields) {
      // A tab goes before every field but the first, so five fields get four tabs and no trailing
      // tab.
      if (!first) text.push_back('\t');
      first = false;
      AppendField(text, *field);
    }
    text.push_back('\n');
  }
  return Text(std::move(text));
}

}  // namespace lg
