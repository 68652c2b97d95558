#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

// Owner of the embedded rclone daemon. This part finds the rclone executable.
class EmbeddedRcloneManager {
public:
    using ExistsTest = std::function<QCoro::Task<bool>(QString)>;

    // The folder of the running application executable (where the bundled
    // rclone lies).
    static inline std::function<QString()> applicationFolder;
    // The fixed places looked at before the search path.
    static inline QStringList systemRcloneLocations { QStringLiteral("/usr/bin/rclone"),
                                                      QStringLiteral("/usr/local/bin/rclone") };

    // The absolute path of an existing rclone executable for savedPath (the
    // user's choice, may be empty), or the empty text when none was found.
    // Only a failure to run `uname` (ProcessStartException, time-out) is
    // passed on; the daemon start treats it like any unexpected error.
    static QCoro::Task<QString> getRcloneExecutablePath(QString savedPath);

    // The search order, first match wins: savedPath when a file exists there;
    // appFolder/executableName; an rclone of the system (_searchSystemRclone).
    // The last two only when executableName is not empty.
    static QCoro::Task<QString> resolveRclonePath(QString appFolder, QString executableName, ExistsTest exists,
                                                   QString savedPath);

    // An rclone at one of systemRcloneLocations, else on the search path
    // (looked up without a shell), when a file exists there.
    static QCoro::Task<std::optional<QString>> _searchSystemRclone();

    // True for a regular file or a link to one; folders fail, execute
    // permission plays no part.
    static QCoro::Task<bool> fileExists(QString path);
};

} // namespace cirrodesk
