#pragma once

// Keeps the volumes of the local disk tab current: it watches the folders
// into which the system mounts volumes, and after a burst of changes has
// settled it reads the mounted volumes again and reports them. One read runs
// at a time; a read asked for while one runs is not lost but runs once more
// after it, so a volume mounted during a read still shows up.

#include "platform/local_volumes.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QFileSystemWatcher;

namespace cirrodesk {

class LocalVolumesWatch : public QObject {
    Q_OBJECT
public:
    explicit LocalVolumesWatch(QObject* parent = nullptr);

    // The quiet time after the last change before the volumes are read.
    static inline std::chrono::milliseconds settleDelay { std::chrono::seconds(1) };

    // Reads the mounted volumes (the platform's by default).
    std::function<QCoro::Task<QList<LocalVolume>>()> listVolumes;
    // Whether volumes are wanted at all (the selected connection's daemon
    // runs here); asked at every read. Always by default.
    std::function<bool()> wanted;

    // Starts watching the folders (once; later calls add none). Folders that
    // cannot be watched are logged and left out.
    void start(const QStringList& folders);
    bool watching() const { return _watcher != nullptr; }
    QStringList watchedFolders() const;
    void stop();

    // Restarts the settle timer: a burst of changes gives one read.
    void scheduleRefresh();
    bool refreshPending() const { return _timer.isActive(); }
    // Reads the volumes and reports them; while one read runs, another is
    // queued to run right after it.
    QCoro::Task<void> refresh();
    bool refreshing() const { return _running; }
    int completedReads() const { return _completedReads; }

signals:
    // The volumes mounted now, after each read.
    void volumesRead(QList<LocalVolume> volumes);

private:
    QFileSystemWatcher* _watcher = nullptr;
    QTimer _timer;
    bool _running = false;
    bool _again = false;
    int _completedReads = 0;
};

} // namespace cirrodesk
