/*
 * Declares coroutines that report failure through their return value, so callers check the result
 * and need no try block; the item types are only forward-declared, so code that uses a result must
 * include that type's header.
 */
#pragma once

// Job status, statistics and bandwidth of the remote-control client
// (api_job_status.cpp).

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

struct JobStatus;
struct StatsItem;
struct TransferredItem;

namespace API {

QCoro::Task<bool> cancelJob(std::optional<qint64> jobId);
QCoro::Task<JobStatus> getJobStatus(qint64 jobId);
QCoro::Task<StatsItem> coreStatsJob(qint64 jobId);
// The callback may be null and is then skipped.
QCoro::Task<QList<TransferredItem>> fetchTransferredJob(qint64 jobId, QSet<QString> destinations = {},
                                                        std::function<void(const QSet<QString>&)> onBackupCopies
                                                        = nullptr);
QCoro::Task<std::optional<QString>> setBwLimitRate(QString rate);
QCoro::Task<std::optional<QString>> getBwLimitRate();

} // namespace API

} // namespace cirrodesk
