/*
 * Maps a machine hardware name, asked for through the platform layer, to an architecture by exact,
 * case-sensitive comparison.
 */
#include "platform/macos_arch.h"

#include "platform/platform.h"

namespace cirrodesk {

MacOsArch macOsArchFromMachineName(const QString& machine)
{
    if (machine == QLatin1String("arm64") || machine == QLatin1String("aarch64"))
        return MacOsArch::arm64;
    if (machine == QLatin1String("x86_64") || machine == QLatin1String("amd64"))
        return MacOsArch::x86_64;
    return MacOsArch::unknown;
}

QCoro::Task<MacOsArch> getMacOsArch()
{
    // No value becomes unknown below, while an exception from the query passes on to whoever
    // awaits this task.
    const std::optional<QString> machine = co_await Platform::instance().machineHardwareName(MacOsArchProbe::unameTimeout);
    co_return machine ? macOsArchFromMachineName(*machine) : MacOsArch::unknown;
}

} // namespace cirrodesk
