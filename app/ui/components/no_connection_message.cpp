/*
 * Only picks and joins localized text: the caller decides whether the executable is missing, and
 * nothing is shown from here.
 */
#include "ui/components/no_connection_message.h"

#include "l10n/app_localizations.h"

namespace cirrodesk {

QString noConnectionMessage(const AppLocalizations& l, bool executableMissing)
{
    if (!executableMissing)
        return l.noValidConnection();
    return l.rcloneExecutableNotFound() + QStringLiteral("\n\n") + l.rcloneExecutableNotFoundHint();
}

} // namespace cirrodesk
