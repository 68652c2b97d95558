#pragma once

// What the wizard's mount steps ask about the machine rclone runs on: whether
// it is this machine, its name and operating system, whether it is Windows,
// the drive letter "Auto:" would take there, its home folder, and the text a
// mount's default volume label is made from.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

struct ConnectionInfo;

struct WizardMountHost {
    // rclone runs on this machine (also when no connection is selected).
    bool isLocal = true;
    // The connection's trimmed display name, else the host of its address,
    // else the whole address.
    QString name;
    // The connection's operating system, or "".
    QString os;
    bool operator==(const WizardMountHost&) const = default;
};

// The host record of a connection (none: no connection selected).
WizardMountHost wizardMountHostOf(const ConnectionInfo* connection, bool isLocal);
// The same for the selected connection.
WizardMountHost wizardMountHost();
// The selected connection's rclone host runs Windows (false without one).
bool wizardMountHostIsWindows();
// The rclone host's home folder when that host is not this machine, else
// none (also when the daemon's paths cannot be read).
QCoro::Task<std::optional<QString>> wizardMountHostHome();

// The file-system text a mount of remote/path is labelled from. An alias is
// followed to its target: a cloud target gives the target remote's mount fs
// with the target folder and the path joined by one "/", a local folder
// target that folder plus "/" and the path.
QString wizardVolumeLabelFs(const QString& remote, const QString& path);

} // namespace cirrodesk
