/*
 * Works out the home and state folders from the environment anew on each call; neither folder is
 * created or checked.
 */
#include "platform/home_dir.h"

#include <QDir>
#include <QtGlobal>

namespace cirrodesk {

QString detectHomeDir()
{
    if (!qEnvironmentVariableIsSet("HOME"))
        return QStringLiteral("/");
    return qEnvironmentVariable("HOME");
}

QString appStateFolder()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG rules say a relative path here is to be ignored.
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome))
        stateHome = detectHomeDir() + QStringLiteral("/.local/state");
    // With HOME unset the text starts with "//", which cleanPath folds into
    // "/.local/state/Cirrodesk".
    return QDir::cleanPath(stateHome + QStringLiteral("/Cirrodesk"));
}

} // namespace cirrodesk
