/*
 * Holds one process-wide copy of the settings the rclone daemon reads at its start, compares later
 * settings with it and writes it back. take() fills the object behind current() from a
 * SettingsState, checkSettingsChanged() compares another state with it, and
 * restoreSettingsForRclone() passes the copy to a SettingsController. After clear() the comparison
 * finds no difference and the restore does nothing. The comparison returns its answer without
 * touching rcloneSettingsChanged, which this code only resets.
 */
#include "settings/rclone_settings_snapshot.h"

#include "base/detached_task.h"
#include "settings/settings_controller.h"

namespace cirrodesk {

bool RcloneSettingsSnapshot::isTaken() const
{
    // Each optional is tested for holding a value, not for the value itself: a held empty path or
    // a held false in rcloneLogEnabled still counts as taken.
    return localRcloneLocation && localRcloneConfigLocation && defaultDownloadFolder && defaultUploadFolder
        && rcloneGlobalFlags && rcloneCacheDir && rcloneConfigPassword && rcloneLogEnabled && rcloneLogFolder
        && rcloneLogFileName && rcloneLogLevel;
}

RcloneSettingsSnapshot& RcloneSettingsSnapshot::current()
{
    static RcloneSettingsSnapshot snapshot;
    return snapshot;
}

void RcloneSettingsSnapshot::take(const SettingsState& state)
{
    // A reference, so the assignments below land in the shared object and not in a local copy.
    RcloneSettingsSnapshot& s = current();
    s.localRcloneLocation = state.localRcloneLocation();
    s.localRcloneConfigLocation = state.localRcloneConfigLocation();
    s.defaultDownloadFolder = state.defaultDownloadFolder();
    s.defaultUploadFolder = state.defaultUploadFolder();
    s.rcloneGlobalFlags = state.rcloneGlobalFlags();
    s.rcloneCacheDir = state.rcloneCacheDir();
    s.rcloneConfigPassword = state.rcloneConfigPassword();
    s.rcloneLogEnabled = state.rcloneLogEnabled();
    s.rcloneLogFolder = state.rcloneLogFolder();
    s.rcloneLogFileName = state.rcloneLogFileName();
    s.rcloneLogLevel = state.rcloneLogLevel();
    s.compatDnsMode = state.compatDnsMode();
}

void RcloneSettingsSnapshot::clear()
{
    rcloneSettingsChanged = false;
    // The fresh object empties every optional; the flag is static, not part of the object, and so
    // needs its own reset above.
    current() = RcloneSettingsSnapshot {};
}

namespace {

template <typename T>
bool snapshotValueDiffers(const std::optional<T>& held, const T& value)
{
    // An empty optional gives false before it is dereferenced. With info held, a current notice
    // gives true and a current info gives false.
    return held && *held != value;
}

} // namespace

bool checkSettingsChanged(const SettingsState& state)
{
    const RcloneSettingsSnapshot& s = RcloneSettingsSnapshot::current();
    return snapshotValueDiffers(s.localRcloneLocation, state.localRcloneLocation())
        || snapshotValueDiffers(s.localRcloneConfigLocation, state.localRcloneConfigLocation())
        || snapshotValueDiffers(s.defaultDownloadFolder, state.defaultDownloadFolder())
        || snapshotValueDiffers(s.defaultUploadFolder, state.defaultUploadFolder())
        || snapshotValueDiffers(s.rcloneGlobalFlags, state.rcloneGlobalFlags())
        || snapshotValueDiffers(s.rcloneCacheDir, state.rcloneCacheDir())
        || snapshotValueDiffers(s.rcloneConfigPassword, state.rcloneConfigPassword())
        || snapshotValueDiffers(s.rcloneLogEnabled, state.rcloneLogEnabled())
        || snapshotValueDiffers(s.rcloneLogFolder, state.rcloneLogFolder())
        || snapshotValueDiffers(s.rcloneLogFileName, state.rcloneLogFileName())
        || snapshotValueDiffers(s.rcloneLogLevel, state.rcloneLogLevel())
        || snapshotValueDiffers(s.compatDnsMode, state.compatDnsMode());
}

void restoreSettingsForRclone(SettingsController& controller)
{
    // Taken by value: each update below may emit changed(), and a listener that calls take() or
    // clear() must not alter the values still to be written.
    const RcloneSettingsSnapshot s = RcloneSettingsSnapshot::current();
    if (!s.isTaken())
        return;
    controller.updateLocalRcloneLocation(*s.localRcloneLocation);
    controller.updateLocalRcloneConfigLocation(*s.localRcloneConfigLocation);
    controller.updateDefaultDownloadFolder(*s.defaultDownloadFolder);
    controller.updateDefaultUploadFolder(*s.defaultUploadFolder);
    controller.updateRcloneGlobalFlags(*s.rcloneGlobalFlags);
    controller.updateRcloneCacheDir(*s.rcloneCacheDir);
    controller.updateRcloneConfigPassword(*s.rcloneConfigPassword);
    controller.updateRcloneLogEnabled(*s.rcloneLogEnabled);
    controller.updateRcloneLogFolder(*s.rcloneLogFolder);
    controller.updateRcloneLogFileName(*s.rcloneLogFileName);
    controller.updateRcloneLogLevel(*s.rcloneLogLevel);
    // This update is a coroutine, unlike the others, so its task is handed to runDetached. The
    // comparison avoids starting a task when the mode is already in force.
    if (s.compatDnsMode && *s.compatDnsMode != controller.state().compatDnsMode())
        runDetached(controller.updateCompatDnsMode(*s.compatDnsMode), QStringLiteral("Restoring the compatible DNS mode"));
}

} // namespace cirrodesk
