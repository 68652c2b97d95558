#include "base/private_file.h"

#include <QFile>
#include <QFileInfo>

namespace cirrodesk {

bool createPrivateFileIfAbsent(const QString& path, QString* error)
{
    QFile file(path);
    // NewOnly creates the file only if nothing is there, in one step.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return true;
    if (QFileInfo::exists(path))
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace cirrodesk
