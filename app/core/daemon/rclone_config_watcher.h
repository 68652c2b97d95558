#pragma once

#include "base/hook.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace cirrodesk {

class AppLocalizations;

// What one outside change of rclone.conf came to: whether it took effect in
// the running daemon (its fs cache was cleared, or nothing needed clearing),
// and the mounted remotes that keep their old settings until mounted again
// (sorted).
struct RcloneConfigChangeNotice {
    bool tookEffect = false;
    QStringList remountRemotes;

    bool operator==(const RcloneConfigChangeNotice&) const = default;
};

// The content of the notice for a change.
struct ConfigChangeSnackBar {
    QString text;
    // Offers "Restart Now" (the change did not take effect).
    bool restartAction = false;
    // How long it stays; none: until the user acts on it or closes it.
    std::optional<std::chrono::milliseconds> duration;
};
ConfigChangeSnackBar buildConfigChangeSnackBar(const AppLocalizations& localizations,
                                               const RcloneConfigChangeNotice& notice);

// The daemon's configuration reduced to one text per remote: "key=value\n"
// per option in ascending key order, without the options rclone writes on its
// own ("token", which it refreshes; an sftp remote's "shell_type",
// "md5sum_command" and "sha1sum_command", which it finds out on the first
// connection). A remote whose entry is not a map gets "".
QMap<QString, QString> canonicalizeConfigRemotes(const nlohmann::ordered_json& dump);

// The remotes among `remotes` that back one of the mounts, given the mounts'
// fs strings ("name:path", "name,opt=v:path", "name{ab12}:path"); sorted,
// without duplicates.
QStringList mountedConfigRemotes(const QStringList& mountFsStrings, const QSet<QString>& remotes);

// Follows outside edits of the embedded daemon's rclone.conf: after each one
// it compares the daemon's view of the remotes before and after, clears the
// daemon's fs cache when existing remotes changed, reloads the remote list and
// tells the user. The application's own writes are announced beforehand
// (suppressFor) and are not reported. One per process, on the interface
// thread.
class RcloneConfigWatcher : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // Called for every change event of the watched file; removed is true when
    // the file is gone (deleted, or moved away before a replacement).
    using FileEventHandler = std::function<void(bool removed)>;

    // The installed watcher (AppServices, or a test's own), else the
    // process-wide one (made on first use). The first call also routes the
    // remote-control client's configuration writes and the connection
    // controller's selection changes to whichever watcher is current.
    static RcloneConfigWatcher& instance();
    static void setInstance(RcloneConfigWatcher* watcher);
    static void installHooks();

    RcloneConfigWatcher();
    ~RcloneConfigWatcher() override;

    // --- replaceable collaborators (read at the point of use) ----------------
    static inline Hook<Clock::time_point()> now { "RcloneConfigWatcher::now", realDefault };
    // Subscribes to change events of one file; destroying the answer cancels.
    static inline Hook<std::unique_ptr<QObject>(const QString& path, FileEventHandler onEvent)> watchFile { "RcloneConfigWatcher::watchFile", realDefault };
    static inline Hook<bool(const QString& path)> fileExists { "RcloneConfigWatcher::fileExists", realDefault };
    // config/paths of the selected connection ("" on failure).
    static inline Hook<QCoro::Task<QString>()> fetchConfigPath { "RcloneConfigWatcher::fetchConfigPath", realDefault };
    // config/dump of the selected connection; throws on failure.
    static inline Hook<QCoro::Task<nlohmann::ordered_json>()> fetchConfigDump { "RcloneConfigWatcher::fetchConfigDump", realDefault };
    // The fs strings of the selected connection's mounts (empty on failure).
    static inline Hook<QCoro::Task<QStringList>()> fetchMountList { "RcloneConfigWatcher::fetchMountList", realDefault };
    static inline Hook<void()> refreshRemoteList { "RcloneConfigWatcher::refreshRemoteList", realDefault };
    // fscache/clear; true when cleared.
    static inline Hook<QCoro::Task<bool>()> clearFsCache { "RcloneConfigWatcher::clearFsCache", realDefault };
    // Whether the selected connection is the embedded daemon.
    static inline Hook<bool()> embeddedSelected { "RcloneConfigWatcher::embeddedSelected", realDefault };
    // Shows the notice of an applied change on the main page.
    static inline Hook<void(const RcloneConfigChangeNotice&)> showNotice { "RcloneConfigWatcher::showNotice", realDefault };
    // The restart offered when a change could not take effect: the settings'
    // restart procedure with the current settings. Does nothing until the
    // settings dialog installs it.
    static inline Hook<QCoro::Task<void>()> restartDaemon { "RcloneConfigWatcher::restartDaemon", []() -> QCoro::Task<void> { co_return; } };
    // The rclone.conf to watch again after that restart.
    static inline Hook<QString()> configuredConfigLocation { "RcloneConfigWatcher::configuredConfigLocation", realDefault };

    static inline std::chrono::milliseconds checkDelay = std::chrono::seconds(2);
    static inline std::chrono::milliseconds startQuietPeriod = std::chrono::seconds(10);
    static inline std::chrono::milliseconds defaultSuppression = std::chrono::seconds(5);
    static inline std::chrono::milliseconds fileWaitInterval = std::chrono::seconds(2);

    // (Re)starts watching configPath; empty: the daemon is asked for it.
    QCoro::Task<void> start(QString configPath);
    void stop();
    // Changes before now + duration are not checked, and changes of
    // ownRemotes are ignored at the next check.
    void suppressFor(std::chrono::milliseconds duration = defaultSuppression, const QSet<QString>& ownRemotes = {});
    // After another connection was selected; keyChanged when its sign-in key
    // differs from the previous one.
    void connectionChanged(bool keyChanged);

    std::optional<QString> configPath() const { return _configPath; }
    bool waitingForConnection() const { return _waitingForConnection; }
    bool watching() const { return _subscription != nullptr; }
    bool waitingForFile() const { return _fileWaitTimer != nullptr; }
    std::optional<QMap<QString, QString>> knownStructure() const { return _knownStructure; }
    QSet<QString> ownRemotes() const { return _ownRemotes; }

    // The check a change leads to; the applied change, none when nothing was
    // reported.
    QCoro::Task<std::optional<RcloneConfigChangeNotice>> _checkAndNotify();
    QCoro::Task<RcloneConfigChangeNotice> _apply(QStringList changedExisting);

signals:
    // A deferred check has run (whether or not it reported anything).
    void checkFinished();
    // An outside change was applied; its notice is being shown.
    void changeApplied(const cirrodesk::RcloneConfigChangeNotice& notice);

private:
    void _attach(quint64 generation);
    void _onFileEvent(quint64 generation, bool removed);
    void _modified(quint64 generation);
    void _armCheck(quint64 generation);
    void _onCheckTimer(quint64 generation);
    QCoro::Task<void> _runCheck(quint64 generation);
    QCoro::Task<std::optional<QMap<QString, QString>>> _computeStructure();
    QCoro::Task<void> _learnStructure(quint64 generation);
    void _showNotice(const RcloneConfigChangeNotice& notice);
    QCoro::Task<void> _restartFromNotice();
    void _cancelSubscription();

    std::unique_ptr<QObject> _subscription;
    QPointer<QTimer> _checkTimer;
    QPointer<QTimer> _fileWaitTimer;
    std::optional<QString> _configPath;
    bool _waitingForConnection = false;
    quint64 _generation = 0;
    QSet<QString> _ownRemotes;
    QPointer<QObject> _currentNotice;
    Clock::time_point _suppressedUntil {};
    std::optional<QMap<QString, QString>> _knownStructure;
};

} // namespace cirrodesk
