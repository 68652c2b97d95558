#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace cirrodesk {

// The name of the rclone executable shipped beside the application for this
// machine: "rclone_arm64" on arm64, otherwise (unknown included)
// "rclone_x86_64".
QCoro::Task<QString> rcloneExecutableName();

} // namespace cirrodesk
