#pragma once

#include "base/hook.h"

#include <QString>

#include <functional>

namespace cirrodesk {

class Preferences;

// The settings with which the embedded rclone daemon is started.
struct RcloneSettings {
    bool logEnabled = false;
    // Full path of rclone's log file; empty when logging is off.
    QString logFilePath;
    // The --log-level value; empty when logging is off or no level is saved.
    QString logLevel;
    // The user's global-flags text (words separated by ";" or white space).
    QString globalFlags;
    // rclone.conf chosen by the user; empty: rclone's default.
    QString configLocation;
    // The rclone executable chosen by the user; empty: search for one.
    QString rcloneLocation;
    // rclone's cache folder; empty: rclone's default.
    QString cacheDir;

    bool operator==(const RcloneSettings&) const = default;

    // The global flags when none were ever saved.
    static const QString defaultGlobalFlags;
    // The folder for rclone's log when none is saved: $HOME/Documents.
    static inline Hook<QString()> defaultLogFolderPath { "RcloneSettings::defaultLogFolderPath", realDefault, [] {
        return qEnvironmentVariable("HOME") + QStringLiteral("/Documents");
    } };
};

// Reads the daemon settings from the (already opened) preference store. Never
// fails: a missing entry, or one of another type, takes its default.
RcloneSettings loadRcloneSettings(const Preferences& preferences);

} // namespace cirrodesk
