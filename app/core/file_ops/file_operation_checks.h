#pragma once

// The checks that keep a delete or a rename from doing more than it names:
// shared by the explorer's operations and the saved delete and rename jobs.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

// Why a folder delete (a purge) of remote:path is refused: no remote, or a
// path that names the remote's root, which would empty the whole remote.
// None when it may go ahead.
std::optional<QString> deleteTargetRefusal(const QString& remote, const QString& path);

// Why a new name is refused: empty, "." or "..", or holding "/", "\", NUL or
// another control character. None for a plain name.
std::optional<QString> renameNameRefusal(const QString& newName);

// Why renaming remote:oldPath to remote:newPath is refused: the new path
// names the root, or something already exists under the new name (a name
// that differs from the old one only in letter case is looked for by exact
// name in the folder's listing), or rclone could not tell. None when the
// rename may go ahead.
QCoro::Task<std::optional<QString>> renameTargetRefusal(QString remote, QString oldPath, QString newPath);

// As above from oldRemote:oldPath to newRemote:newPath; a change of letter
// case alone counts only within one remote.
QCoro::Task<std::optional<QString>> renameTargetRefusal(QString oldRemote, QString oldPath, QString newRemote,
                                                        QString newPath);

} // namespace cirrodesk
