#include "folders/new_folder_name.h"

#include "file_ops/file_operation_checks.h"

namespace cirrodesk {

bool isValidNewFolderName(const QString& name)
{
    // The same single-name rule as a rename: the folder cannot land anywhere
    // but directly inside the chosen folder.
    return !renameNameRefusal(name).has_value();
}

QString resolveNewFolderName(bool autoGenerate, const QString& text, const QDateTime& time)
{
    if (autoGenerate)
        return time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return text.trimmed();
}

} // namespace cirrodesk
