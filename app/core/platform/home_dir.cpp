#include "platform/home_dir.h"

#include <QtGlobal>

namespace cirrodesk {

QString detectHomeDir()
{
    if (!qEnvironmentVariableIsSet("HOME"))
        return QStringLiteral("/");
    return qEnvironmentVariable("HOME");
}

} // namespace cirrodesk
