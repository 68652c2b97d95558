/*
 * Folds rclone's statistics and final job status into one job's record, which the display and
 * retry queries then read. Each updateStats call replaces the counters and passes the files in
 * flight to addTransferredItem, which keeps one entry per name. Raw transfer counts are kept
 * beside the displayed ones, so that addBackupCopies can correct them whenever the names of backup
 * copies arrive. applyFinishedJobStatus and markFinished close the record without overwriting an
 * error or end time already there.
 */
#include "jobs/job_group_info.h"

#include "base/duration_text.h"
#include "rc/job_status.h"
#include "rc/stats_item.h"
#include "rc/rclone_path.h"

#include <algorithm>

namespace cirrodesk {

namespace {

// A remote with a path gets a colon between them: "gdrive" and "docs" give "gdrive:docs". Without
// a path no colon is added, and a local remote is joined to its path as it stands, so it must
// already end in its separator.
QString joinFsPath(const QString& remote, const QString& path)
{
    if (remote.isEmpty() && path.isEmpty())
        return QString();
    if (path.isEmpty())
        return remote;
    if (isLocalFs(remote))
        return remote + path;
    return remote + QLatin1Char(':') + path;
}

} // namespace

bool jobGroupTypeShowsProgress(const QString& label)
{
    static const QStringList labels { QStringLiteral("Copy"), QStringLiteral("Move"), QStringLiteral("Download"),
                                      QStringLiteral("Upload"), QStringLiteral("Sync") };
    return labels.contains(label);
}

// Members are initialised in the order the class declares them. srcRemote must stay declared
// before baseSrcRemote, because the first copies the parameter and the second moves it away.
JobGroupInfo::JobGroupInfo(QString dstPath_, QString dstRemote_, QString jobGroupIdString_, JobGroupType type,
                           QString srcPath_, QString srcRemote_, QDateTime startTime_, bool visible_, Options options)
    : jobGroupIdString(std::move(jobGroupIdString_))
    , srcRemote(srcRemote_)
    , baseSrcRemote(std::move(srcRemote_))
    , srcPath(std::move(srcPath_))
    , dstRemote(std::move(dstRemote_))
    , dstPath(std::move(dstPath_))
    , jobGroupType(type)
    , startTime(std::move(startTime_))
    , visible(visible_)
    , totalBytes(options.initialTotalBytes)
    , totalTransfers(type == JobGroupType::copy && !options.isDirectory ? 1 : 0)
    , transferTime(options.initialTransferTime)
    , errors(options.initialErrors)
    , jobName(std::move(options.jobName))
    , jobManagerJobId(options.jobManagerJobId)
    , sessionId(std::move(options.sessionId))
    , isDirectory(options.isDirectory)
    , retrySpec(std::move(options.retrySpec))
{
    speedCalculator.start(startTime);
}

void JobGroupInfo::updateStats(const StatsItem& stats)
{
    // A missing byte count resets to 0, while the totals and error fields below keep their last
    // value when rclone leaves them out.
    bytes = stats.bytes.value_or(0);
    speedCalculator.update(bytes);
    speed = speedCalculator.speed();
    if (stats.totalBytes)
        totalBytes = *stats.totalBytes;
    if (stats.errors)
        errors = *stats.errors;
    if (stats.fatalError)
        fatalError = *stats.fatalError;
    if (stats.retryError)
        retryError = *stats.retryError;
    if (stats.totalTransfers) {
        // The raw count is stored before backup copies are taken off: 10 reported with 3 known
        // backup names shows 7, and never less than 0.
        rawTotalTransfers = *stats.totalTransfers;
        totalTransfers = std::max<qint64>(0, *stats.totalTransfers - backupCopyNames.size());
    }
    // Without a positive transfer time, an unfinished job uses rclone's elapsed time. A complete
    // one falls back to the clock only while no time is recorded, so later updates do not make its
    // duration grow.
    if (stats.transferTime && *stats.transferTime > 0) {
        transferTime = *stats.transferTime;
    } else {
        const bool complete = stats.bytes && stats.totalBytes && *stats.totalBytes >= 1 && *stats.bytes == *stats.totalBytes;
        if (!complete && stats.elapsedTime) {
            transferTime = *stats.elapsedTime;
        } else if (complete && transferTime <= 0) {
            const QDateTime current = now();
            if (current > startTime)
                transferTime = double(startTime.msecsTo(current)) / 1000.0;
        }
    }
    if (stats.transferring) {
        const QString instant = now().toString(Qt::ISODateWithMs);
        for (const TransferringItem& entry : *stats.transferring) {
            TransferredItem item;
            item.name = entry.name;
            item.size = entry.size;
            item.bytes = entry.bytes;
            item.group = entry.group;
            item.error = QString();
            item.checked = false;
            // Both times start as this instant; for a name already listed, addTransferredItem
            // restores the first start time, so only the completion time moves on.
            item.started_at = instant;
            item.completed_at = instant;
            addTransferredItem(item);
        }
    }
    // A delete job shows deleted files as transfers and deleted directories as totalBytes,
    // replacing the byte total set above. The peak is therefore taken after this branch.
    if (jobGroupType == JobGroupType::delete_) {
        transfers = stats.deletes.value_or(0);
        totalBytes = stats.deletedDirs.value_or(0);
    } else {
        rawTransfers = stats.transfers.value_or(0);
        transfers = std::max<qint64>(0, *rawTransfers - backupCopyNames.size());
        deletes = stats.deletes.value_or(deletes);
        renames = stats.renames.value_or(renames);
    }
    peakTotalBytes = std::max(peakTotalBytes, totalBytes);
}

void JobGroupInfo::addTransferredItem(const TransferredItem& item)
{
    if (!item.name || item.name->isEmpty())
        return;
    // A file that already has a final entry other than a check must not reappear as in flight when
    // late statistics still name it.
    if (const TransferredItem* final = items.find(*item.name); final && final->kind() != TransferredItemKind::checked)
        return;
    for (TransferredItem& entry : transferringItems) {
        if (entry.name == item.name) {
            const auto startedAt = entry.started_at;
            entry = item;
            entry.started_at = startedAt;
            entry.completed_at = now().toString(Qt::ISODateWithMs);
            return;
        }
    }
    transferringItems.prepend(item);
}

void JobGroupInfo::applyFinishedJobStatus(const JobStatus& status)
{
    if (isCancelJob)
        return;
    const QString errorText = status.error.value_or(QString());
    // A status with neither a success flag nor an error text counts as no failure.
    const bool failed = (status.success.has_value() && !*status.success) || !errorText.isEmpty();
    if (!failed)
        return;
    // Errors already counted from the statistics stand; the flag marks a count that comes from the
    // job status alone.
    if (errors == 0) {
        errors = 1;
        failedByJobStatus = true;
    }
    if (lastError.isEmpty())
        lastError = errorText.isEmpty() ? QStringLiteral("Error") : errorText;
}

void JobGroupInfo::markFinished(const std::optional<QDateTime>& time)
{
    finished = true;
    // The first end time wins, so a second call cannot move it.
    if (!endTime)
        endTime = time ? *time : now();
}

void JobGroupInfo::addBackupCopies(const QSet<QString>& names)
{
    // The set counts a repeated name once, and both totals are worked out again from the raw
    // counts, so repeated calls never subtract the same copy twice.
    backupCopyNames.unite(names);
    if (rawTransfers)
        transfers = std::max<qint64>(0, *rawTransfers - backupCopyNames.size());
    if (rawTotalTransfers)
        totalTransfers = std::max<qint64>(0, *rawTotalTransfers - backupCopyNames.size());
}

void JobGroupInfo::showSingleItemInSource()
{
    const bool single = (jobGroupType == JobGroupType::copy && !isDirectory) || jobGroupType == JobGroupType::upload
        || jobGroupType == JobGroupType::download;
    if (!single)
        return;
    QString path = srcPath;
    // With a trailing slash the last section would be empty and no name would be found.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString last = path.section(QLatin1Char('/'), -1);
    if (last.isEmpty())
        return;
    // Building on baseSrcRemote keeps repeated calls from appending the name twice: "/data" with
    // the path "a/b.txt/" gives "/data/b.txt".
    srcRemote = baseSrcRemote.endsWith(QLatin1Char('/')) ? baseSrcRemote + last : baseSrcRemote + QLatin1Char('/') + last;
}

QString JobGroupInfo::srcRemotePathFormatted() const { return joinFsPath(srcRemote, srcPath); }
QString JobGroupInfo::dstRemotePathFormatted() const { return joinFsPath(dstRemote, dstPath); }

QString JobGroupInfo::transferTimeDisplay() const
{
    // Not a number, or not after the start: nothing has passed yet.
    const double seconds = transferTime > 0 ? transferTime : 0.0;
    return formatDuration(durationFromSeconds(seconds), DurationStyle::clock);
}

bool JobGroupInfo::isBatchStep() const { return jobName && jobName->startsWith(QLatin1String("Batch: ")); }

RetryAvailability JobGroupInfo::retryAvailability() const
{
    // The order decides the answer: a batch step or a retry already started is refused even when a
    // job id or a retry spec is there.
    if (isBatchStep())
        return RetryAvailability::batchStep;
    if (retryStarted)
        return RetryAvailability::alreadyStarted;
    if ((jobManagerJobId && *jobManagerJobId > 0) || retrySpec)
        return RetryAvailability::available;
    if (jobGroupType == JobGroupType::rename || jobGroupType == JobGroupType::newFolder)
        return RetryAvailability::available;
    return RetryAvailability::noRecordedCall;
}

} // namespace cirrodesk
