#pragma once

#include "settings/settings_state.h"

#include <QString>

#include <optional>

namespace cirrodesk {

class SettingsController;

// The twelve daemon settings as the Embedded Rclone page found them when it
// opened. They only take effect when the daemon restarts, so the page and the
// settings dialog compare the current settings with them (restart warning,
// question on leaving the tab) and "Discard Changes" writes them back. One
// per process; it outlives the dialog. Interface thread only. The
// configuration password is held in memory only.
struct RcloneSettingsSnapshot {
    std::optional<QString> localRcloneLocation;
    std::optional<QString> localRcloneConfigLocation;
    std::optional<QString> defaultDownloadFolder;
    std::optional<QString> defaultUploadFolder;
    std::optional<QString> rcloneGlobalFlags;
    std::optional<QString> rcloneCacheDir;
    std::optional<QString> rcloneConfigPassword;
    std::optional<bool> rcloneLogEnabled;
    std::optional<QString> rcloneLogFolder;
    std::optional<QString> rcloneLogFileName;
    std::optional<RcloneLogLevel> rcloneLogLevel;
    std::optional<bool> compatDnsMode;

    // Values 1 to 11 are held (the compatible-DNS mode may be missing).
    bool isTaken() const;

    // The process's snapshot and its flag: the settings differ from it.
    static RcloneSettingsSnapshot& current();
    static inline bool rcloneSettingsChanged = false;

    // Copies the twelve values of state.
    static void take(const SettingsState& state);
    // Clears the flag and empties all twelve values.
    static void clear();
};

// Whether state differs from the snapshot in one of its held daemon settings;
// the compatible-DNS mode counts only when the snapshot holds it.
bool checkSettingsChanged(const SettingsState& state);
// Writes the snapshot back through the controller's updates (an update with
// the value in force does nothing); the compatible-DNS mode only when held.
// Needs a taken snapshot; does nothing without one.
void restoreSettingsForRclone(SettingsController& controller);

} // namespace cirrodesk
