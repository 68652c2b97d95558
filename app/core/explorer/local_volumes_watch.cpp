/*
 * Turns bursts of folder changes into single reads of the mounted volumes. A change in a watched
 * folder restarts a single-shot timer, whose timeout runs refresh(); that reads through
 * listVolumes and emits volumesRead. refresh() can also be called directly, without start().
 */
#include "explorer/local_volumes_watch.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "platform/platform.h"

#include <QFileSystemWatcher>
#include <QPointer>

namespace cirrodesk {

LocalVolumesWatch::LocalVolumesWatch(QObject* parent)
    : QObject(parent)
{
    listVolumes = [] { return Platform::instance().mountedVolumes(); };
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this,
            [this] { runDetached(refresh(), QStringLiteral("Reading the local volumes")); });
}

void LocalVolumesWatch::start(const QStringList& folders)
{
    if (_watcher)
        return;
    _watcher = new QFileSystemWatcher(this);
    for (const QString& folder : folders) {
        if (!_watcher->addPath(folder))
            appLogError(QStringLiteral("Failed to watch ") + folder + QStringLiteral(": it cannot be watched"));
    }
    connect(_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { scheduleRefresh(); });
}

QStringList LocalVolumesWatch::watchedFolders() const
{
    return _watcher ? _watcher->directories() : QStringList();
}

void LocalVolumesWatch::stop()
{
    _timer.stop();
    delete _watcher;
    _watcher = nullptr;
}

void LocalVolumesWatch::scheduleRefresh()
{
    // Starting a running QTimer begins its interval anew: with a delay of one second, changes at
    // 0, 400 and 900 ms give one read at 1900 ms.
    _timer.start(settleDelay);
}

QCoro::Task<void> LocalVolumesWatch::refresh()
{
    if (_running) {
        _again = true;
        co_return;
    }
    // The object may be deleted while the read is suspended, so self is checked after the co_await
    // before a member is touched.
    QPointer<LocalVolumesWatch> self(this);
    _running = true;
    do {
        // Cleared before the read, so a request made during it sets the flag again; several such
        // requests still give one more round.
        self->_again = false;
        if (self->wanted && !self->wanted())
            break;
        try {
            const QList<LocalVolume> volumes = co_await self->listVolumes();
            if (!self)
                co_return;
            ++self->_completedReads;
            emit self->volumesRead(volumes);
        } catch (const std::exception& error) {
            appLogError(QStringLiteral("Failed to update mounted volumes: ") + QString::fromUtf8(error.what()));
        }
        if (!self)
            co_return;
    } while (self->_again);
    self->_running = false;
}

} // namespace cirrodesk
