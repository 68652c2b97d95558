/*
 * Takes a payload apart: "a@b@7" gives "a@b" and "7", "a@" an empty run id.
 */
#include "notify/sync_notification_payload.h"

namespace cirrodesk {

SyncNotificationTarget parseSyncNotificationPayload(const QString& payload)
{
    const qsizetype at = payload.lastIndexOf(u'@');
    if (at < 0)
        return { payload, std::nullopt };
    return { payload.left(at), payload.mid(at + 1) };
}

} // namespace cirrodesk
