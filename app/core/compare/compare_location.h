#pragma once

// Where a compared folder really lies, so that a comparison of a folder with
// itself, or with a folder inside it, is refused before anything is listed:
// the path is read by segments ("a", "a/", "/a", "./a" and "a//b" style
// texts agree), alias remotes are followed to their targets, a remote of the
// local backend becomes the local disk, and a local folder is taken by its
// canonical path when the daemon runs on this machine.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cirrodesk {

// What the check needs to know of one remote name: its backend type and,
// for an alias, its target text ("other:sub", "/abs/path").
struct CompareRemoteFacts {
    QString type;
    std::optional<QString> aliasTarget;
};
using CompareRemoteLookup = std::function<std::optional<CompareRemoteFacts>(const QString& remoteName)>;

struct CompareLocation {
    // "/" for the local disk, a drive root ("C:/"), else "name:".
    QString fs;
    QStringList segments;
    bool local = false;

    QString toString() const;
};

enum class CompareOverlap { none, same, nested };

// The segments of a path: empty and "." parts dropped, ".." climbing (never
// above the root), "\" read as a separator on a Windows host.
QStringList compareLocationSegments(const QString& path, bool windowsHost);

// The real location of remote:path. Aliases are followed up to eight
// levels. canonical maps an absolute local path to its canonical form (or
// none when it cannot); it is only asked for local locations.
CompareLocation resolveCompareLocation(const QString& remote, const QString& path, const CompareRemoteLookup& lookup,
                                       bool windowsHost,
                                       const std::function<std::optional<QString>(const QString&)>& canonical = {});

// Whether two locations are the same folder or one lies inside the other.
CompareOverlap compareOverlap(const CompareLocation& a, const CompareLocation& b, bool windowsHost);

// The facts of a remote in the selected connection's remote list.
CompareRemoteLookup compareRemoteListLookup();

// The check with the remote list of the selected connection and, when the
// daemon runs on this machine, the local file system's canonical paths.
CompareOverlap compareSidesOverlap(const QString& leftRemote, const QString& leftPath, const QString& rightRemote,
                                   const QString& rightPath);

} // namespace cirrodesk
