#pragma once

#include "base/observable.h"

#include <QPointer>
#include <QString>

#include <optional>

namespace cirrodesk {

// The progress of a library sync as the status line and the sign-in wizard
// show it. Immutable: every change publishes a new value.
struct ICloudSyncState {
    bool isSyncing = false;
    qint64 fetched = 0;          // photos stored so far in this sync
    qint64 total = -1;           // photos expected; -1 without a count
    std::optional<QString> message; // status text of the last step

    bool operator==(const ICloudSyncState&) const = default;
};

using ICloudSyncStateHolder = Observable<ICloudSyncState>;

// Writes whole sync states to the holder, for a sync driven step by step
// (the sign-in wizard's first sync). Each operation returns the state it
// wrote; without a holder nothing is written and the state it would have
// written is returned.
struct ICloudSyncProgress {
    QPointer<ICloudSyncStateHolder> controller;

    ICloudSyncState begin();
    ICloudSyncState setTotal(qint64 total);
    ICloudSyncState setFetched(qint64 fetched);
    ICloudSyncState complete();
    ICloudSyncState fail(const QString& error);
    // Only while the current state says a sync runs; otherwise the current
    // state stays and is returned.
    ICloudSyncState abandon();

    ICloudSyncState _current() const;

private:
    ICloudSyncState write(ICloudSyncState state);
};

} // namespace cirrodesk
