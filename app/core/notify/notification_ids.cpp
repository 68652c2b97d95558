#include "notify/notification_ids.h"

#include "base/dprint.h"
#include "base/preferences.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLockFile>

#include <qcoro/qcorotimer.h>

namespace cirrodesk {

namespace {

const QString kNextNotificationIdKey = QStringLiteral("tovir.nextNotificationId");
// The longest step of the clock file times are taken from (one tick at the
// slowest kernel timer rate).
constexpr qint64 kFileTimeTickMs = 10;

} // namespace

NotificationIds::NotificationIds(Preferences* store, QString lockPath)
    : _store(store)
    , _lockPath(std::move(lockPath))
{
}

NotificationIds& NotificationIds::instance()
{
    static NotificationIds ids;
    return ids;
}

Preferences& NotificationIds::store() const { return _store ? *_store : Preferences::instance(); }

QCoro::Task<void> NotificationIds::reserve()
{
    return _reservation.run([this] { return reserveOnce(); });
}

QCoro::Task<void> NotificationIds::reserveOnce()
{
    const AliveToken alive = _alive.token();
    try {
        Preferences& preferences = store();
        const QString lockPath = _lockPath.isEmpty() ? preferences.filePath() + QStringLiteral(".notification-ids.lock")
                                                     : _lockPath;
        QLockFile lock(lockPath);
        // Another window holds the lock for a moment only; wait for it
        // without blocking the event loop.
        const auto deadline = std::chrono::steady_clock::now() + lockWait;
        while (!lock.tryLock(0)) {
            if (lock.error() == QLockFile::PermissionError || lock.error() == QLockFile::UnknownError)
                throw std::runtime_error("cannot create the lock file " + lockPath.toStdString());
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("another window holds the notification id lock");
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            if (!*alive)
                co_return;
        }
        preferences.reload();
        qint64 start = preferences.getInt(kNextNotificationIdKey).value_or(0);
        if (start < 0 || start > maxId - blockSize)
            start = 0;
        if (!preferences.setInt(kNextNotificationIdKey, start + blockSize))
            throw std::runtime_error("the preferences did not take the next notification id");
        // Another window's store sees that the file changed only by its size
        // or its modification time in milliseconds, and file times come from
        // a clock that moves a few milliseconds at a time. The next block,
        // taken within the same tick and written with as many digits, would
        // look unchanged to a window that wrote last in that tick, and that
        // window would hand out this block again. So the lock is kept until
        // the clock has moved past this write's time.
        // A file time ahead of this clock (a clock set back) is not waited out.
        const qint64 written = QFileInfo(preferences.filePath()).lastModified().toMSecsSinceEpoch();
        const QDeadlineTimer patience(5 * kFileTimeTickMs);
        while (!patience.hasExpired() && QDateTime::currentMSecsSinceEpoch() <= written + kFileTimeTickMs)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        lock.unlock();
        if (!*alive)
            co_return;
        if (_next < start || _next >= start + blockSize)
            _next = start;
        _end = start + blockSize;
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("Could not reserve notification ids: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<qint64> NotificationIds::next()
{
    // Another window may hold the ids just past this block, so an id is only
    // ever taken from a block this process reserved; callers that arrive
    // while a reservation runs wait for it together.
    const AliveToken alive = _alive.token();
    while (_next >= _end) {
        co_await reserve();
        if (!*alive)
            throw std::runtime_error("the notification ids went away");
        if (_next >= _end)
            throw std::runtime_error("no notification id could be reserved");
    }
    co_return _next++;
}

} // namespace cirrodesk
