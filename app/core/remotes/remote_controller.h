#pragma once

// Remote helpers of the explorer and the remote form: whether a remote name is
// taken, and an alias remote for a folder.

#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

class RemoteController {
public:
    RemoteController() = delete;

    // Some remote of the remote list has exactly this name.
    static bool remoteNameExists(const QString& name);

    // Creates an alias named aliasName (blanks become "_") that points at path
    // on remote ("" or a name ending in "/" for a local root); true when
    // rclone created it. False for a taken name, a backend list without
    // "alias" or a refused creation.
    static QCoro::Task<bool> createAlias(QString aliasName, QString path, QString remote);
};

} // namespace cirrodesk
