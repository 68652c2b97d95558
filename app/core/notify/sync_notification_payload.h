#pragma once

// Reading the payload of a job-completed desktop notification (built by
// syncNotificationPayload of the job runs): the transfer group's id string,
// "@" and its run id, which together name the stored run.

#include <QString>

#include <optional>

namespace cirrodesk {

struct SyncNotificationTarget {
    QString jobGroupId;
    std::optional<QString> runId;
};

// Splits at the last "@"; without one the whole text is the group id.
SyncNotificationTarget parseSyncNotificationPayload(const QString& payload);

} // namespace cirrodesk
