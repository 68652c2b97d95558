/*
 * Asks Qt for the writable documents folder, which need not exist yet.
 */
#include "platform/documents_folder.h"

#include <QStandardPaths>

namespace cirrodesk {

QString userDocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace cirrodesk
