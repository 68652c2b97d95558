#pragma once

#include "base/hook.h"
#include "rc/job_group_type.h"
#include "jobs/retry_spec.h"
#include "jobs/speed_calculator.h"
#include "rc/transferred_item.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>

namespace cirrodesk {

struct JobStatus;
struct StatsItem;

enum class RetryAvailability { available, alreadyStarted, batchStep, noRecordedCall };

// True for the kinds whose rows show speed, time left and percentage.
bool jobGroupTypeShowsProgress(const QString& label);

// The named arguments of a new group.
struct JobGroupInfoOptions {
    qint64 initialErrors = 0;
    qint64 initialTotalBytes = 0;
    double initialTransferTime = 0.0;
    bool isDirectory = false;
    std::optional<qint64> jobManagerJobId;
    std::optional<QString> jobName;
    std::optional<RetrySpec> retrySpec;
    QString sessionId;
};

// The in-memory record of one rclone job of one daemon run: "job/<id>"
// together with the run's session id. Shared (std::shared_ptr) between the
// registry, the Transfers list, the monitor and the job's registrant, and
// changed in place on the event loop.
class JobGroupInfo {
public:
    using Options = JobGroupInfoOptions;

    JobGroupInfo(QString dstPath, QString dstRemote, QString jobGroupIdString, JobGroupType jobGroupType,
                 QString srcPath, QString srcRemote, QDateTime startTime, bool visible, Options options = {});

    QString jobGroupIdString;
    QString srcRemote;
    QString baseSrcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    JobGroupType jobGroupType;
    QDateTime startTime;
    bool visible;
    bool errorHandled = false;
    bool isExpanded = true;
    qint64 bytes = 0;
    double speed = 0;
    qint64 totalBytes = 0;
    // The largest totalBytes seen. rclone drops the unfinished rest of a
    // stopped transfer from its total, so after a cancel its total equals the
    // bytes moved; the planned total stays here.
    qint64 peakTotalBytes = 0;
    qint64 totalTransfers = 0;
    qint64 transfers = 0;
    // Files the job deleted or renamed besides what it transferred (a move
    // onto an identical file deletes its source and moves no byte). A delete
    // job counts its deletions in transfers.
    qint64 deletes = 0;
    qint64 renames = 0;
    std::optional<QString> normalizedDstFs;
    bool dstFsResolved = false;
    QSet<QString> backupCopyNames;
    double transferTime = 0;
    qint64 errors = 0;
    QString lastError;
    bool fatalError = false;
    bool retryError = false;
    bool failedByJobStatus = false;
    bool showErrorDialog = true;
    std::optional<QString> jobName;
    std::optional<qint64> jobManagerJobId;
    bool finished = false;
    std::optional<QDateTime> endTime;
    QString sessionId;
    bool isCancelJob = false;
    // Why the job was stopped when nobody at the screen stopped it (the
    // program quit); the run's history keeps it as its failure detail.
    std::optional<QString> endReason;
    bool matchesFilter = true;
    SpeedCalculator speedCalculator { 1 };
    bool isDirectory = false;
    std::optional<RetrySpec> retrySpec;
    bool retryStarted = false;
    TransferredItemMap items;
    QList<TransferredItem> transferringItems; // newest first
    std::optional<qint64> rawTransfers;
    std::optional<qint64> rawTotalTransfers;

    void updateStats(const StatsItem& stats);
    void addTransferredItem(const TransferredItem& item);
    void applyFinishedJobStatus(const JobStatus& status);
    void markFinished(const std::optional<QDateTime>& time = std::nullopt);
    void addBackupCopies(const QSet<QString>& names);
    void showSingleItemInSource();

    double currentSpeedBps() const { return speedCalculator.speed(); }
    // Whether the job changed anything: bytes, files (empty ones move no
    // byte), deletions or renames.
    bool changedAnything() const { return totalBytes > 0 || transfers > 0 || deletes > 0 || renames > 0; }
    // The total the job was working towards: a stopped job keeps the one it
    // had before the stop.
    qint64 plannedTotalBytes() const { return isCancelJob ? std::max(totalBytes, peakTotalBytes) : totalBytes; }
    QString srcRemotePathFormatted() const;
    QString dstRemotePathFormatted() const;
    QString transferTimeDisplay() const;
    bool isBatchStep() const;
    RetryAvailability retryAvailability() const;
    bool canRetry() const { return retryAvailability() == RetryAvailability::available; }

    // The clock; tests replace it.
    static inline Hook<QDateTime()> now { "JobGroupInfo::now", realDefault, [] { return QDateTime::currentDateTime(); } };
};

} // namespace cirrodesk
