#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// Mounts served by an rclone process of their own, and the system's own
// unmount of a mount folder.
class CMount {
public:
    CMount() = delete;

    // The plain system unmount of mountPoint through the platform; true when
    // it succeeded. Bounded: a tool that does not end in time counts as failed.
    static QCoro::Task<bool> unmountLocalDir(QString mountPoint);
};

} // namespace cirrodesk
