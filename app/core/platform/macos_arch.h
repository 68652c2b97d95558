#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

// The processor architecture that selects the rclone executable shipped
// beside the application.
enum class MacOsArch { arm64, x86_64, unknown };

// The architecture for a machine hardware name as `uname -m` prints it:
// "arm64" and "aarch64" (Linux's name) are arm64, "x86_64" and "amd64" are
// x86_64, anything else is unknown.
MacOsArch macOsArchFromMachineName(const QString& machine);

// Asks `uname -m` through the platform layer. unknown when uname exits with a
// non-zero code or prints something else; throws when uname cannot be run or
// overruns its time limit.
struct MacOsArchProbe {
    static inline std::chrono::milliseconds unameTimeout = std::chrono::seconds(10);
};
QCoro::Task<MacOsArch> getMacOsArch();

} // namespace cirrodesk
