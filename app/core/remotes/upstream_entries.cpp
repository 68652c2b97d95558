/*
 * Translates between the stored text of an upstreams option and the rows of a form.
 * splitStoredUpstreams() takes the text apart, and unionRowText() or combineRowFromEntry() turns
 * an entry into a row. The two join functions go the other way, dropping rows that are not filled
 * in. All functions are stateless and work on text alone, without checking that a remote or path
 * exists.
 */
#include "remotes/upstream_entries.h"

#include <QRegularExpression>

namespace cirrodesk {

QString stripOuterDoubleQuotes(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The length check keeps a lone quote character, which both starts and ends the text, from
    // being taken for a pair.
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"')))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

QString quoteIfSpaced(const QString& text)
{
    if (text.contains(QLatin1Char(' ')))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return text;
}

QStringList splitStoredUpstreams(const QString& value)
{
    // The quoted form is tried first, so "a:my docs" b: gives the two tokens a:my docs and b:
    // instead of breaking at the first space.
    static const QRegularExpression token(QStringLiteral("(\".*?\"|\\S+)"));
    static const QRegularExpression edgeQuote(QStringLiteral("^\"|\"$"));
    QStringList tokens;
    auto matches = token.globalMatch(value.trimmed());
    while (matches.hasNext()) {
        QString text = matches.next().captured(1);
        text.remove(edgeQuote);
        // A stored pair of quotes with nothing between them ends up empty here.
        if (!text.isEmpty())
            tokens.append(text);
    }
    return tokens;
}

QString joinUnionUpstreams(const QStringList& rows)
{
    QStringList entries;
    for (const QString& row : rows) {
        // A typed path with a space is quoted too: unquoted, rclone would
        // read it as two upstreams.
        const QString entry = stripOuterDoubleQuotes(row);
        if (!entry.isEmpty())
            entries.append(quoteIfSpaced(entry));
    }
    return entries.join(QLatin1Char(' '));
}

QString joinCombineUpstreams(const QList<CombineUpstream>& rows)
{
    QStringList entries;
    for (const CombineUpstream& row : rows) {
        const QString dir = row.dir.trimmed();
        const QString remote = row.remote.trimmed();
        if (dir.isEmpty() || remote.isEmpty())
            continue;
        // The quotes go around the whole entry, not just the path: docs and drive:my files become
        // "docs=drive:my files", which splitStoredUpstreams() reads back as one token.
        entries.append(quoteIfSpaced(dir + QLatin1Char('=') + remote));
    }
    return entries.join(QLatin1Char(' '));
}

QString unionRowText(const QString& entry)
{
    return quoteIfSpaced(entry);
}

CombineUpstream combineRowFromEntry(const QString& entry)
{
    const QString text = stripOuterDoubleQuotes(entry);
    // The first equals sign separates the parts, so later ones stay in the path: a=b:c=d gives a
    // and b:c=d.
    const qsizetype at = text.indexOf(QLatin1Char('='));
    if (at < 0)
        return {};
    return { text.left(at), text.mid(at + 1) };
}

QString pickedUpstreamPath(const QString& remote, const QString& path, bool isLocal)
{
    if (isLocal)
        return remote + path;
    return remote + QLatin1Char(':') + path;
}

} // namespace cirrodesk
