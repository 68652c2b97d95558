#pragma once

#include "mounts/mount.h"
#include "settings/settings_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QAbstractButton;
class QLabel;

namespace cirrodesk {

class GlobalFlagsWarning;
class LocationRow;
class SettingsCheckRow;
class SettingsDropdownField;
class TextInputRow;

// Everything about the application's own rclone daemon: executable,
// configuration file, global flags, cache folder, configuration password,
// logging, stopping with the app and compatible DNS; and the database and
// default transfer folders. The daemon's settings take effect at its next
// start: until it restarts, a warning compares them with the snapshot taken
// when the page opened.
class EmbeddedRclone : public QWidget {
    Q_OBJECT
public:
    explicit EmbeddedRclone(QWidget* parent = nullptr);

    bool restartRequired() const { return _restartRequired; }
    QWidget* restartWarning() const { return _warning; }
    QAbstractButton* restartButton() const { return _restart; }
    QAbstractButton* updateButton() const { return _update; }
    SettingsCheckRow* stopWithAppRow() const { return _stopWithApp; }
    SettingsCheckRow* compatDnsRow() const { return _compatDns; }
    SettingsCheckRow* loggingRow() const { return _logging; }
    LocationRow* rcloneLocationRow() const { return _rcloneLocation; }
    LocationRow* configLocationRow() const { return _configLocation; }
    LocationRow* databaseFolderRow() const { return _databaseFolder; }
    LocationRow* downloadFolderRow() const { return _downloadFolder; }
    LocationRow* uploadFolderRow() const { return _uploadFolder; }
    LocationRow* cacheFolderRow() const { return _cacheFolder; }
    LocationRow* logFolderRow() const { return _logFolder; }
    LocationRow* logFileNameRow() const { return _logFileName; }
    TextInputRow* globalFlagsRow() const { return _globalFlags; }
    TextInputRow* configPasswordRow() const { return _configPassword; }
    GlobalFlagsWarning* globalFlagsWarning() const { return _flagsWarning; }
    SettingsDropdownField* logLevelField() const { return _logLevel; }

    // The Restart button after its confirmation: restarts with the settings
    // the page last showed; on success they become the new snapshot and the
    // daemon's mounts that went down with it are mounted again.
    static QCoro::Task<void> restartConfirmed(QPointer<EmbeddedRclone> page, QList<Mount> mounts = {});
    // The daemon now runs with (or the settings are back at) state: it
    // becomes the snapshot, and every open page inside within's window
    // compares with it from now on, so a later change warns again.
    static void compareFrom(const SettingsState& state, QWidget* within);
    // Moves the database into folder; on failure says why and shows the
    // folder in force again.
    static QCoro::Task<void> relocateDatabase(QPointer<EmbeddedRclone> page, QString folder);

private:
    void rebuild();
    void updateFlagsWarning(const QString& flags);
    static QCoro::Task<void> askRestart(QPointer<EmbeddedRclone> page);

    SettingsState _shown;
    bool _restartRequired = false;
    QWidget* _warning = nullptr;
    QAbstractButton* _restart = nullptr;
    QAbstractButton* _update = nullptr;
    SettingsCheckRow* _stopWithApp = nullptr;
    SettingsCheckRow* _compatDns = nullptr;
    SettingsCheckRow* _logging = nullptr;
    LocationRow* _rcloneLocation = nullptr;
    LocationRow* _configLocation = nullptr;
    LocationRow* _databaseFolder = nullptr;
    LocationRow* _downloadFolder = nullptr;
    LocationRow* _uploadFolder = nullptr;
    LocationRow* _cacheFolder = nullptr;
    LocationRow* _logFolder = nullptr;
    LocationRow* _logFileName = nullptr;
    TextInputRow* _globalFlags = nullptr;
    TextInputRow* _configPassword = nullptr;
    GlobalFlagsWarning* _flagsWarning = nullptr;
    SettingsDropdownField* _logLevel = nullptr;
};

} // namespace cirrodesk
