#pragma once

#include "base/hook.h"

#include <QPointer>

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>


namespace cirrodesk {

// The settings the log file follows. The settings controller wires them to
// its state; the defaults are the settings' defaults.
struct LogSettings {
    static inline Hook<bool()> saveAppLogToFile { "LogSettings::saveAppLogToFile", [] { return false; } };
    // The rclone daemon's log folder setting (may be blank).
    static inline Hook<QString()> rcloneLogFolder { "LogSettings::rcloneLogFolder", [] { return QString(); } };
    // The default folder of the application log: the application's state
    // folder (platform/home_dir.h).
    static Hook<QString()> defaultLogFolder;
};

// The folder of the application log: the rclone log folder when the user set
// one other than rclone's default log folder, else the default folder.
QString appLogFolder();
// The log file of this window process in that folder.
QString appLogFilePath();
// Switches the log file on, off or to its folder as the settings say. The
// settings controller calls it after loading the settings and after each
// change of saveAppLogToFile. Never fails.
QCoro::Task<> applyAppLogFileSetting();

// How a log location is shown in the file manager: the platform action
// ("ShowItems" shows the file selected in its folder, "ShowFolders" opens the
// folder) and its arguments.
struct RevealCommand {
    QString executable;
    QStringList arguments;
    // The executable, a blank and the arguments joined by blanks.
    QString text() const;
    bool operator==(const RevealCommand&) const = default;
};

// None when the folder does not exist; the file selected when it exists and
// its trimmed name is not empty; otherwise the folder.
std::optional<RevealCommand> revealLogCommand(bool fileExists, const QString& fileName, const QString& folder,
                                              bool folderExists);
// Shows the rclone log location in the file manager; a missing folder is
// explained in an alert over context (when still shown). Raises nothing.
void revealLogLocation(QPointer<QObject> context, const QString& folder, const QString& fileName);

} // namespace cirrodesk
