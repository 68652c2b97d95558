/*
 * Maps the awaited processor architecture to an executable name, with x86_64 for everything but
 * arm64.
 */
#include "daemon/rclone_executable.h"

#include "platform/macos_arch.h"

namespace cirrodesk {

QCoro::Task<QString> rcloneExecutableName()
{
    const MacOsArch arch = co_await getMacOsArch();
    co_return arch == MacOsArch::arm64 ? QStringLiteral("rclone_arm64") : QStringLiteral("rclone_x86_64");
}

} // namespace cirrodesk
