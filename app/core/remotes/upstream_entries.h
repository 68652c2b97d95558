#pragma once

// The "upstreams" option of union and combine remotes: entries separated by
// single spaces, an entry that holds a space enclosed in double quotes. A
// union entry is a remote path; a combine entry is "dir=remote path".

#include <QList>
#include <QString>
#include <QStringList>

namespace cirrodesk {

struct CombineUpstream {
    QString dir;
    QString remote;
    bool operator==(const CombineUpstream&) const = default;
};

// Trimmed, without one enclosing pair of double quotes.
QString stripOuterDoubleQuotes(const QString& text);
// The text in double quotes when it holds a space, else as it is.
QString quoteIfSpaced(const QString& text);

// The tokens of a stored value: quoted runs and runs of non-space characters,
// each without its enclosing quotes; empty tokens dropped.
QStringList splitStoredUpstreams(const QString& value);

// Union rows as the option's text: each row trimmed, empty rows dropped, an
// entry with a space in double quotes (whether or not the row had them).
QString joinUnionUpstreams(const QStringList& rows);
// Combine rows as the option's text: "dir=remote" of every complete row, the
// entry quoted when it holds a space.
QString joinCombineUpstreams(const QList<CombineUpstream>& rows);
// A union row's first text: quoted when it holds a space.
QString unionRowText(const QString& entry);
// A combine row from an entry; without "=" both parts are empty.
CombineUpstream combineRowFromEntry(const QString& entry);

// A folder picked on a remote as an upstream path: "remote" + path on the
// local file system, else "remote:path".
QString pickedUpstreamPath(const QString& remote, const QString& path, bool isLocal);

} // namespace cirrodesk
