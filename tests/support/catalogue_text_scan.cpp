/*
 * Checks catalogue data in two independent ways that share no state. A language file is split line
 * by line into key and text, and bad lines are gathered in problems so that reading goes on after
 * them. A single text is scanned by a recursive struct: nested plural forms run on the same
 * position, counts and error, and an error left empty means that the braces matched.
 */
#include "support/catalogue_text_scan.h"

#include <QFile>
#include <QTextStream>

namespace cirrodesk::test {

QMap<QString, QString> readCatalogueLanguageFile(const QString& path, QStringList* problems)
{
    QMap<QString, QString> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problems->append(QStringLiteral("cannot open ") + path);
        return texts;
    }
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    int number = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Skipped lines count too, so the number in a problem matches the line in the file,
        // starting at 1.
        ++number;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            problems->append(QStringLiteral("%1:%2: no tab").arg(path).arg(number));
            continue;
        }
        // The split is at the first tab, so further tabs stay in the text. A key that occurs twice
        // keeps the later text.
        texts.insert(line.left(tab), line.mid(tab + 1));
    }
    return texts;
}

namespace {

// Walks one catalogue text and counts its placeholders.
struct CataloguePlaceholderScan {
    const QString& s;
    int i = 0;
    QMap<QString, int> names;
    QString error;

    QString ident()
    {
        const int start = i;
        while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == u'_'))
            ++i;
        return s.mid(start, i - start);
    }
    void skipSpaces()
    {
        while (i < s.size() && s[i] == u' ')
            ++i;
    }
    // Reads up to the end of the text or an unmatched '}'.
    void run()
    {
        while (i < s.size() && error.isEmpty()) {
            if (s[i] == u'\\') {
                // Steps over the escaped character, so an escaped brace opens or closes nothing. A
                // backslash at the very end leaves i one past the size, so bounds tests must use <
                // or >=, not equality.
                i += 2;
            } else if (s[i] == u'{') {
                ++i;
                const QString name = ident();
                if (name.isEmpty()) {
                    error = QStringLiteral("empty placeholder");
                    return;
                }
                ++names[name];
                if (i < s.size() && s[i] == u'}') {
                    ++i;
                    continue;
                }
                // {name, plural, form{...} ...}
                i = s.indexOf(u',', s.indexOf(u',', i) + 1) + 1;
                // In "{n, plural, one{x} other{y}}" the commas are at 2 and 10, so i becomes 11,
                // just before the first form. When the second comma is not found, indexOf gives -1
                // and i becomes 0.
                if (i <= 0) {
                    error = QStringLiteral("bad plural");
                    return;
                }
                for (;;) {
                    skipSpaces();
                    if (i >= s.size()) {
                        error = QStringLiteral("unterminated plural");
                        return;
                    }
                    if (s[i] == u'}') {
                        ++i;
                        break;
                    }
                    ident();
                    skipSpaces();
                    if (i >= s.size() || s[i] != u'{') {
                        error = QStringLiteral("bad plural form");
                        return;
                    }
                    ++i;
                    // The nested run adds to the same names and moves the same i. It stops at the
                    // form's closing brace without consuming it, so the brace is checked and
                    // stepped over here.
                    run();
                    if (i >= s.size() || s[i] != u'}') {
                        error = QStringLiteral("unterminated plural form");
                        return;
                    }
                    ++i;
                }
            } else if (s[i] == u'}') {
                return;
            } else {
                ++i;
            }
        }
    }
};

} // namespace

QMap<QString, int> cataloguePlaceholderCounts(const QString& text, QString* error)
{
    CataloguePlaceholderScan scan{text, 0, {}, {}};
    scan.run();
    // A run that stops early without an error stopped at a brace that nothing opened: "a}b" ends
    // with i at 1 of 3.
    if (scan.error.isEmpty() && scan.i < text.size())
        scan.error = QStringLiteral("unbalanced '}'");
    *error = scan.error;
    return scan.names;
}

} // namespace cirrodesk::test
