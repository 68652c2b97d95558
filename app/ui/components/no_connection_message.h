#pragma once

#include <QString>

namespace cirrodesk {

class AppLocalizations;

// The text of the main page's no-connection dialog: the connection hint when
// the rclone executable was found, else the missing-executable text and its
// hint after an empty line.
QString noConnectionMessage(const AppLocalizations& localizations, bool executableMissing);

} // namespace cirrodesk
