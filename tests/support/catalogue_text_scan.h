// Readers of the catalogue's text data files for the tests that check them:
// one language file, and the placeholders that one catalogue text uses.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace cirrodesk::test {

// key -> text of one language file (key <TAB> text); a problem line for a
// file that cannot be opened or a line without a tab.
QMap<QString, QString> readCatalogueLanguageFile(const QString& path, QStringList* problems);

// How often each placeholder occurs in a catalogue text; a plural's count
// counts once, the placeholders inside its forms once per occurrence. Sets
// *error (empty on success) when the text's braces do not parse.
QMap<QString, int> cataloguePlaceholderCounts(const QString& text, QString* error);

} // namespace cirrodesk::test
