/*
 * Answers HOME, or "/" when it is unset; an empty HOME stays empty.
 */
#include "util/disk_util.h"

#include <QtGlobal>

namespace cirrodesk {

QString detectHomeDir()
{
    if (!qEnvironmentVariableIsSet("HOME"))
        return QStringLiteral("/");
    return qEnvironmentVariable("HOME");
}

} // namespace cirrodesk
