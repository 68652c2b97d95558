#pragma once

#include <QString>

namespace cirrodesk {

// What rclone did with one file of a job.
enum class TransferredItemKind { transferred, checked, deleted, moved, renamed };

// The kind of an entry from its "checked" flag and rclone's "what": an entry
// that was not a check was transferred; a check is a deletion, move or rename
// by its "what", and a plain check otherwise.
inline TransferredItemKind transferredItemKind(bool checked, const QString& what)
{
    if (!checked)
        return TransferredItemKind::transferred;
    if (what == QLatin1String("deleting"))
        return TransferredItemKind::deleted;
    if (what == QLatin1String("moving"))
        return TransferredItemKind::moved;
    if (what == QLatin1String("renaming"))
        return TransferredItemKind::renamed;
    return TransferredItemKind::checked;
}

} // namespace cirrodesk
