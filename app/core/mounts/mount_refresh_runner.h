#pragma once

// Keeps the directory caches of mounted remotes fresh: every tick it looks at
// the saved mounts that are mounted and ask for a periodic refresh, finds
// their VFS in the daemon and asks rclone to re-read the directory tree of
// each one that is due. Slow and failing refreshes back off; mounts whose
// source has two VFS instances, and mounts that keep failing, get a warning
// that the mount manager shows.

#include "base/observable.h"
#include "mounts/mount.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace cirrodesk {

// Mount id to warning: "duplicate", or "failed:" followed by the last error.
using MountRefreshWarnings = QMap<qint64, QString>;

// Everything the runner reaches outside itself. defaults() gives the real
// database, daemon and clock; tests pass their own.
struct MountRefreshFunctions {
    std::function<QCoro::Task<QList<Mount>>()> readMounts;
    // The daemon's active VFS names; none when they cannot be had.
    std::function<QCoro::Task<std::optional<QStringList>>()> listActiveVfs;
    // A recursive refresh of one VFS: none on success, else the error text.
    std::function<QCoro::Task<std::optional<QString>>(QString fs)> refreshVfs;
    // rclone's normalised fs name of a source; none when it cannot be had.
    std::function<QCoro::Task<std::optional<QString>>(QString source)> fetchNormalizedFs;
    // The source text of a mount of this remote and path.
    std::function<QString(const QString& remoteName, const QString& remotePath)> prepareMountFs;
    std::function<QDateTime()> now;
    // Whether the mount is served by an rclone process of its own (such a
    // mount has no VFS in the daemon).
    std::function<bool(const Mount& mount)> isCliServed;

    static MountRefreshFunctions defaults();
};

class MountRefreshRunner : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultTick { std::chrono::seconds(15) };
    static constexpr std::chrono::seconds kRateLimitedDelay { 300 };

    explicit MountRefreshRunner(MountRefreshFunctions functions = MountRefreshFunctions::defaults(),
                                std::chrono::milliseconds tick = kDefaultTick, QObject* parent = nullptr);
    ~MountRefreshRunner() override;

    // The process-wide runner (made on first use), or the one a test
    // installed with setInstance (nullptr puts the process-wide one back).
    static MountRefreshRunner& instance();
    static void setInstance(MountRefreshRunner* runner);

    // Starts the periodic tick (the first one a whole period after the
    // start); does nothing while it runs.
    void start();
    void stop();
    bool isRunning() const { return _timer != nullptr; }
    std::chrono::milliseconds tickInterval() const { return _tick; }

    // One tick; a tick that comes while another still runs returns at once.
    // Never throws.
    QCoro::Task<void> tickForTest();
    bool isBusy() const { return _busy; }

    const MountRefreshWarnings& warnings() const { return _warnings.value(); }
    // Tells its listeners whenever a different warning map is published.
    ObservableNotifier& warningsNotifier() { return _warnings; }

    // When a refresh that took callDuration may run again: the larger of the
    // interval and twice the call; at least the rate-limit delay after a
    // rate-limited call.
    static std::chrono::milliseconds nextRefreshDelay(qint64 intervalSec, std::chrono::milliseconds callDuration,
                                                      bool rateLimited);
    // Whether an error text looks like a rate limit.
    static bool looksRateLimited(const QString& error);

    // When the mount may next be refreshed; none when it has no entry.
    std::optional<QDateTime> nextDue(qint64 id) const;
    int failureCount(qint64 id) const { return _failures.value(id, 0); }

private:
    struct FsEntry {
        std::optional<QString> fs;
        QString source;
    };
    static QCoro::Task<void> runTick(QPointer<MountRefreshRunner> self);
    static QCoro::Task<std::optional<QString>> fsOf(QPointer<MountRefreshRunner> self, Mount mount);
    void publish();

    MountRefreshFunctions _functions;
    std::chrono::milliseconds _tick;
    Observable<MountRefreshWarnings> _warnings;
    QHash<qint64, QDateTime> _nextDue;
    QHash<qint64, int> _failures;
    QHash<qint64, FsEntry> _fsCache;
    QHash<qint64, QString> _lastErrors;
    QSet<qint64> _duplicates;
    QTimer* _timer = nullptr;
    bool _busy = false;
};

} // namespace cirrodesk
