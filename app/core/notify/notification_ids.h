#pragma once

// The ids of desktop notifications. Every window is a process of its own and
// all share one preferences file, so each process reserves blocks of 1000
// ids: "tovir.nextNotificationId" holds the first id no process has reserved
// yet, and a lock file next to the preferences keeps two processes from
// reserving at the same moment.

#include "base/alive_flag.h"
#include "base/single_flight.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace cirrodesk {

class Preferences;

class NotificationIds {
public:
    static constexpr qint64 blockSize = 1000;
    static constexpr qint64 maxId = 2147483647;

    // store: the preferences to reserve in (not owned; null: the
    // application's); lockPath: the lock file (empty: next to the store).
    explicit NotificationIds(Preferences* store = nullptr, QString lockPath = {});

    static NotificationIds& instance();

    // Reserves the next block; a caller that arrives while a reservation runs
    // shares it. A failure is logged and keeps the old block.
    QCoro::Task<void> reserve();
    // The next id of this process's block. With no id left in the block it
    // waits for the next reservation; when that fails it throws, and no id
    // outside a reserved block is ever given out.
    QCoro::Task<qint64> next();

    qint64 nextId() const { return _next; }
    qint64 blockEnd() const { return _end; }

    // How long a reservation waits for another process's lock.
    static inline std::chrono::milliseconds lockWait { std::chrono::seconds(10) };

private:
    QCoro::Task<void> reserveOnce();
    Preferences& store() const;

    Preferences* _store = nullptr;
    QString _lockPath;
    qint64 _next = 0;
    qint64 _end = 0;
    SingleFlight<void> _reservation;
    AliveFlag _alive;
};

} // namespace cirrodesk
