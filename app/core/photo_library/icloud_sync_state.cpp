/*
 * Publishes a sync's progress as whole values: an operation builds a complete state, taking over
 * from the holder's current one only what must survive, and sends it through write().
 */
#include "photo_library/icloud_sync_state.h"

namespace cirrodesk {

ICloudSyncState ICloudSyncProgress::_current() const
{
    return controller ? controller->value() : ICloudSyncState {};
}

ICloudSyncState ICloudSyncProgress::write(ICloudSyncState state)
{
    if (controller)
        controller->set(state);
    return state;
}

ICloudSyncState ICloudSyncProgress::begin()
{
    return write({ true, 0, -1, std::nullopt });
}

ICloudSyncState ICloudSyncProgress::setTotal(qint64 total)
{
    // Keeps the other count, as setFetched does, so the two may come in either order; without a
    // holder that other count is the default, 0 or -1.
    return write({ true, _current().fetched, total, std::nullopt });
}

ICloudSyncState ICloudSyncProgress::setFetched(qint64 fetched)
{
    return write({ true, fetched, _current().total, std::nullopt });
}

ICloudSyncState ICloudSyncProgress::complete()
{
    const ICloudSyncState now = _current();
    return write({ false, now.fetched, now.total, QStringLiteral("Sync complete") });
}

ICloudSyncState ICloudSyncProgress::fail(const QString& error)
{
    return write({ false, 0, -1, QStringLiteral("Sync failed: ") + error });
}

ICloudSyncState ICloudSyncProgress::abandon()
{
    // A message left by complete() or fail() survives, since isSyncing is false by then.
    const ICloudSyncState now = _current();
    if (!now.isSyncing)
        return now;
    return write({ false, 0, -1, std::nullopt });
}

} // namespace cirrodesk
