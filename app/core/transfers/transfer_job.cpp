#include "transfers/transfer_job.h"

#include "base/filesize_formatter.h"
#include "db/db_record.h"
#include "jobs/job_group_manager.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "rc/rclone_path.h"
#include "base/duration_text.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace cirrodesk {

namespace {

const QString kTransferDelete = QStringLiteral("Delete");
const QString kTransferNewFolder = QStringLiteral("New Folder");
const QString kTransferRename = QStringLiteral("Rename");

bool transferIsDeleteLike(const QString& type)
{
    return type == kTransferDelete || type == kTransferNewFolder || type == kTransferRename;
}

QString transferCapitalised(const QString& text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// A stored path without the first character of a leading "//" or ":".
QString transferTidiedPath(const QString& path)
{
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1Char(':')))
        return path.mid(1);
    return path;
}

QString transferLastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    const qsizetype cut = std::max(slash, colon);
    return cut >= 0 ? trimmed.mid(cut + 1) : trimmed;
}

QString transferParentFolder(const QString& path)
{
    if (path == QLatin1String("/") || path == QLatin1String("."))
        return QString();
    return getParentPath(path);
}

qint64 transferGroupJobId(const JobGroupInfo& group)
{
    const QString id = group.jobGroupIdString;
    return id.mid(id.indexOf(QLatin1Char('/')) + 1).toLongLong();
}

int transferOwnErrorCount(const JobGroupInfo& group)
{
    int count = group.errors > 0 ? 1 : 0;
    for (const auto& item : group.transferringItems)
        count += item.hasError() ? 1 : 0;
    for (const auto& entry : group.items.entries())
        count += entry.second.hasError() ? 1 : 0;
    return count + int(std::max<qint64>(group.errors, 0));
}

TransferJob transferJobRow(const std::shared_ptr<JobGroupInfo>& group)
{
    TransferJob row;
    row.jobId = transferGroupJobId(*group);
    row.jobType = jobGroupTypeLabel(group->jobGroupType);
    row.srcRemotePath = group->srcRemote;
    row.dstRemotePath = group->dstRemote;
    row.bytes = group->bytes;
    // rclone's own total after a stop is only what was moved.
    row.totalBytes = group->plannedTotalBytes();
    row.speed = group->speed;
    // The smoothed speed needs a few seconds of samples and drops towards 0
    // once the bytes stop: a copy that moved bytes in less time, or one that
    // has ended, reads its average over the time it took instead of 0.
    if (row.speed <= 0 && group->bytes > 0 && group->transferTime > 0)
        row.speed = double(group->bytes) / group->transferTime;
    row.isExpanded = group->isExpanded;
    row.startTime = group->startTime;
    if (group->finished)
        row.endTime = group->endTime;
    row.error = group->errors >= 1 ? group->lastError : QString();
    row.totalFiles = group->totalTransfers;
    row.doneFiles = group->transfers;
    row.isFinish = group->finished;
    row.jobName = group->jobName.value_or(QString());
    row.sessionId = group->sessionId;
    row.listGroup = group;
    return row;
}

TransferJob transferFileRow(const std::shared_ptr<JobGroupInfo>& group, const TransferredItem& item, bool merged)
{
    TransferJob row;
    row.jobId = transferGroupJobId(*group);
    row.jobType = jobGroupTypeLabel(group->jobGroupType);
    row.srcRemotePath = group->srcRemote;
    row.dstRemotePath = group->dstRemote;
    row.bytes = item.bytes.value_or(0);
    row.totalBytes = item.size.value_or(0);
    row.name = item.name.value_or(QString());
    row.isChild = true;
    row.startTime = group->startTime;
    if (item.completed_at) {
        // Kept in the zone rclone gave: a conversion to local time on every
        // tick of every row costs a time-zone look-up each; the views convert
        // the times they show.
        if (const auto end = dbvalue::parseTime(*item.completed_at))
            row.endTime = *end;
    }
    row.error = item.error.value_or(QString());
    const bool checked = item.checked.value_or(false);
    row.totalFiles = checked ? 1 : 0;
    row.doneFiles = checked && !item.hasError() ? 1 : 0;
    row.isFinish = group->finished;
    row.isTransferred = merged && item.kind() == TransferredItemKind::transferred;
    row.isDeletion = item.kind() == TransferredItemKind::deleted;
    row.isProgressReport = !merged;
    row.sessionId = group->sessionId;
    row.listGroup = group;
    return row;
}

} // namespace

TransfersFilter transfersFilterFromIndex(int index)
{
    switch (index) {
    case 1:
        return TransfersFilter::running;
    case 2:
        return TransfersFilter::failedOrCanceled;
    case 3:
        return TransfersFilter::success;
    default:
        return TransfersFilter::all;
    }
}

bool transferStatusPasses(TransferJobStatus status, TransfersFilter filter)
{
    switch (filter) {
    case TransfersFilter::all:
        return true;
    case TransfersFilter::running:
        return status == TransferJobStatus::queued || status == TransferJobStatus::running;
    case TransfersFilter::failedOrCanceled:
        return status == TransferJobStatus::failed || status == TransferJobStatus::canceled;
    case TransfersFilter::success:
        return status == TransferJobStatus::successOperated || status == TransferJobStatus::successNoOperation;
    }
    return true;
}

QString TransferJobStatusInfo::statusExplain() const
{
    switch (status) {
    case TransferJobStatus::queued:
        return QStringLiteral("Waiting for available workers.");
    case TransferJobStatus::running:
        return QStringLiteral("Transferring... Time left is estimated from current speed.");
    case TransferJobStatus::successOperated:
        return QStringLiteral("Completed - changes applied.");
    case TransferJobStatus::successNoOperation:
        return QStringLiteral("Completed - no changes detected.");
    case TransferJobStatus::failed:
        return errorText.isEmpty() ? QStringLiteral("Transfer failed due to errors.") : errorText;
    case TransferJobStatus::canceled:
        return errorText.isEmpty() ? QStringLiteral("Stopped by user.") : errorText;
    }
    return QString();
}

QString TransferJobStatusInfo::displayLabel(const AppLocalizations& t) const
{
    if (label == u"Queued")
        return t.transferStatusQueued();
    if (label == u"Running")
        return t.running();
    if (label == u"Success")
        return t.success();
    if (label == u"No Changes")
        return t.transferStatusNoChanges();
    if (label == u"Failed")
        return t.failed();
    if (label == u"Canceled")
        return t.transferStatusCanceled();
    return label;
}

QString TransferJobStatusInfo::displayExplain(const AppLocalizations& t) const
{
    switch (status) {
    case TransferJobStatus::queued:
        return t.transferExplainQueued();
    case TransferJobStatus::running:
        return t.transferExplainRunning();
    case TransferJobStatus::successOperated:
        return t.transferExplainSuccess();
    case TransferJobStatus::successNoOperation:
        return t.transferExplainNoChanges();
    case TransferJobStatus::failed:
        return errorText.isEmpty() ? t.transferExplainFailed() : errorText;
    case TransferJobStatus::canceled:
        return errorText.isEmpty() ? t.transferExplainCanceled() : errorText;
    }
    return QString();
}

bool TransferJob::operator==(const TransferJob& other) const
{
    return jobId == other.jobId && jobType == other.jobType && srcRemotePath == other.srcRemotePath
        && dstRemotePath == other.dstRemotePath && bytes == other.bytes && totalBytes == other.totalBytes
        && speed == other.speed && name == other.name && isChild == other.isChild && isExpanded == other.isExpanded
        && startTime == other.startTime && endTime == other.endTime && error == other.error
        && totalFiles == other.totalFiles && doneFiles == other.doneFiles && isFinish == other.isFinish
        && jobName == other.jobName && isTransferred == other.isTransferred && isDeletion == other.isDeletion
        && isProgressReport == other.isProgressReport
        && sessionId == other.sessionId
        && listGroup == other.listGroup;
}

std::shared_ptr<JobGroupInfo> TransferJob::jobGroupInfo() const
{
    return JobGroupManager::instance().getJobGroupInfoNoWait(QStringLiteral("job/") + QString::number(jobId),
                                                             sessionId);
}

TransferJobStatusInfo TransferJob::statusInfo() const
{
    const JobGroupInfo* group = listGroup.get();
    TransferJobStatusInfo info;
    if (!isChild) {
        // The daemon runs every job it has given a number: a job row is never
        // waiting for workers, even before its first byte (it lists and
        // compares first).
        if (!isFinish)
            return { TransferJobStatus::running, QStringLiteral("Running"), false, QString() };
        // A job the program stopped as it quit says so; one stopped by hand
        // has no reason of its own.
        if (group && group->isCancelJob)
            return { TransferJobStatus::canceled, QStringLiteral("Canceled"), true,
                     group->endReason.value_or(QString()) };
        if (group && transferOwnErrorCount(*group) != 0) {
            const QString text = transferCapitalised(error.isEmpty() ? group->lastError : error);
            return { TransferJobStatus::failed, QStringLiteral("Failed"), true, text };
        }
        // Bytes alone do not tell: new empty files, deletions and renames
        // are changes too.
        const bool changed = totalBytes != 0 || (group ? group->changedAnything() : doneFiles > 0);
        if (!changed && !transferIsDeleteLike(jobType))
            return { TransferJobStatus::successNoOperation, QStringLiteral("No Changes"), false, QString() };
        return { TransferJobStatus::successOperated, QStringLiteral("Success"), false, QString() };
    }
    const bool hasError = !error.isEmpty();
    if (isTransferred && !hasError)
        return { TransferJobStatus::successOperated, QStringLiteral("Success"), false, QString() };
    // Once its job has ended, a file seen only in progress takes the job's
    // outcome: it is never left "Running".
    if (isProgressReport && !hasError && group && group->finished) {
        if (group->isCancelJob)
            return { TransferJobStatus::canceled, QStringLiteral("Canceled"), true,
                     group->endReason.value_or(QString()) };
        if (transferOwnErrorCount(*group) != 0)
            return { TransferJobStatus::failed, QStringLiteral("Failed"), true, QString() };
        return { TransferJobStatus::successOperated, QStringLiteral("Success"), false, QString() };
    }
    if (bytes < 1) {
        if (!group)
            return { TransferJobStatus::queued, QStringLiteral("Queued"), false, QString() };
        // A deleted file moves no bytes, yet the job changed it.
        if (group->finished && !hasError && isDeletion)
            return { TransferJobStatus::successOperated, QStringLiteral("Success"), false, QString() };
        if (group->finished && !hasError)
            return { TransferJobStatus::successNoOperation, QStringLiteral("No Changes"), false, QString() };
        if (hasError)
            return { TransferJobStatus::failed, QStringLiteral("Failed"), true, QString() };
        return { TransferJobStatus::queued, QStringLiteral("Queued"), false, QString() };
    }
    if (hasError) {
        const TransferJobStatus status =
            group && group->isCancelJob ? TransferJobStatus::canceled : TransferJobStatus::failed;
        return { status, transferCapitalised(error), true, QString() };
    }
    if (!isTransferred && (totalBytes < 1 || totalBytes != bytes))
        return { TransferJobStatus::running, QStringLiteral("Running"), false, QString() };
    if (speed == 0 && group && group->speed == 0) {
        const JobGroupType type = group->jobGroupType;
        if (type != JobGroupType::copy && type != JobGroupType::upload && type != JobGroupType::download
            && type != JobGroupType::delete_ && type != JobGroupType::newFolder)
            return { TransferJobStatus::successNoOperation, QStringLiteral("No Changes"), false, QString() };
    }
    return { TransferJobStatus::successOperated, QStringLiteral("Success"), false, QString() };
}

bool TransferJob::isCancelledJobRow() const
{
    return !isChild && listGroup && listGroup->isCancelJob;
}

bool TransferJob::sentWithEndedJob() const
{
    const JobGroupInfo* group = listGroup.get();
    return isChild && isProgressReport && error.isEmpty() && group && group->finished && !group->isCancelJob
        && transferOwnErrorCount(*group) == 0;
}

double TransferJob::progress() const
{
    const bool hasError = !error.isEmpty();
    if (isFinish && hasError)
        return 1.0;
    if (transferIsDeleteLike(jobType))
        return (isFinish && !hasError) || (isChild && bytes >= 1) ? 1.0 : 0.0;
    if (isChild && (isTransferred || sentWithEndedJob()) && !hasError)
        return 1.0;
    // A cancelled job ended without completing: its bar shows how far it came.
    const bool completed = isFinish && !hasError && !isCancelledJobRow();
    if (totalBytes == 0)
        return completed ? 1.0 : 0.0;
    const double ratio = double(bytes) / double(totalBytes);
    if (ratio >= 0.9999 && bytes < totalBytes)
        return 0.99;
    // A job still running is never drawn complete, even when its bytes are
    // all through (rclone still checks or finishes the last file).
    if (!isChild && !isFinish && ratio >= 1.0)
        return 0.99;
    return std::min(ratio, 1.0);
}

QString TransferJob::displayPercentage() const
{
    const bool hasError = !error.isEmpty();
    if ((isFinish && !hasError && !isCancelledJobRow()) || (isChild && (isTransferred || sentWithEndedJob()) && !hasError))
        return QStringLiteral("100%");
    if (totalBytes == 0)
        return QStringLiteral("0%");
    const double percent = std::clamp(double(bytes) / double(totalBytes) * 100.0, 0.0, 100.0);
    qint64 whole = qint64(std::round(percent));
    // Rounding must not make an unfinished transfer read 100 %: 99.99 % of a
    // running copy is 99 %.
    if (whole >= 100 && (bytes < totalBytes || (!isChild && !isFinish)))
        whole = 99;
    return QString::number(whole) + QLatin1Char('%');
}

QString TransferJob::transferSpeedText(double bytesPerSecond)
{
    const double speed = std::isfinite(bytesPerSecond) ? std::max(bytesPerSecond, 0.0) : 0.0;
    if (speed >= 1048576.0)
        return QString::number(speed / 1048576.0, 'f', 2) + QStringLiteral(" MB/s");
    if (speed >= 1024.0)
        return QString::number(speed / 1024.0, 'f', 2) + QStringLiteral(" kB/s");
    return QString::number(speed, 'f', 2) + QStringLiteral(" B/s");
}

double TransferJob::itemSpeed(const TransferredItem& item)
{
    if (!item.bytes || *item.bytes == 0 || !item.started_at || !item.completed_at)
        return 0.0;
    const auto start = dbvalue::parseTime(*item.started_at);
    const auto end = dbvalue::parseTime(*item.completed_at);
    if (!start || !end)
        return 0.0;
    const qint64 ms = start->msecsTo(*end);
    if (ms < 100)
        return 0.0;
    return double(*item.bytes) / (double(ms) / 1000.0);
}

QString TransferJob::remainingTime() const
{
    const qint64 left = totalBytes - bytes;
    qint64 seconds = 0;
    if (left >= 0 && speed > 0)
        seconds = qint64(std::floor(double(left) / speed));
    const auto group = listGroup;
    if (group && group->finished && left >= 1)
        return QStringLiteral("-");
    const qint64 hours = seconds / 3600;
    if (hours >= 8760)
        return QStringLiteral("∞");
    if (seconds == 0)
        return QStringLiteral("-");
    return formatDuration(std::chrono::seconds(seconds), DurationStyle::clock);
}

QString TransferJob::files() const
{
    if (doneFiles == 0 && totalFiles == 0)
        return QString();
    if (jobType == kTransferDelete)
        return QString::number(doneFiles);
    return QString::number(doneFiles) + QLatin1Char('/') + QString::number(totalFiles);
}

QString TransferJob::displaySize() const { return FileSizeFormatter::readableFileSize(double(totalBytes)); }

QString TransferJob::receivedSize() const
{
    if (isChild && error.isEmpty() && ((isTransferred && bytes == 0) || (sentWithEndedJob() && bytes < totalBytes)))
        return FileSizeFormatter::readableFileSize(double(totalBytes));
    return FileSizeFormatter::readableFileSize(double(bytes));
}

QString transferJobTypeText(const AppLocalizations& t, const QString& jobType)
{
    switch (jobGroupTypeFromLabel(jobType)) {
    case JobGroupType::copy:
        return t.copy();
    case JobGroupType::move:
        return t.move();
    case JobGroupType::download:
        return t.download();
    case JobGroupType::delete_:
        return t.delete_();
    case JobGroupType::sync:
        return t.sync();
    case JobGroupType::newFolder:
        return t.newFolder();
    case JobGroupType::rename:
        return t.rename();
    case JobGroupType::upload:
        return t.upload();
    case JobGroupType::none:
        break;
    }
    return jobType;
}

QString TransferJob::srcPathText() const
{
    const QString path = transferTidiedPath(srcRemotePath);
    if (!isChild)
        return path;
    if (jobType == QLatin1String("Upload"))
        return transferLastComponent(name);
    return removePrefix(path, name);
}

QString TransferJob::dstPathText() const
{
    const QString path = transferTidiedPath(dstRemotePath);
    if (jobType == QLatin1String("Download"))
        return isChild ? transferLastComponent(path) : transferParentFolder(path);
    if (isChild) {
        if (jobType == kTransferDelete)
            return textsOf().transferDstDelete();
        if (jobType == QLatin1String("Copy") || jobType == QLatin1String("Move") || jobType == QLatin1String("Upload"))
            return textsOf().transferDstNew();
        return removePrefix(path, name);
    }
    if (jobType == kTransferDelete) {
        const JobGroupInfo* group = listGroup.get();
        if (doneFiles != 1 && group && group->transferringItems.isEmpty() && group->items.isEmpty()
            && group->errors == 0)
            return textsOf().transferDstFolderDeleted();
        return textsOf().transferDstDelete();
    }
    return path;
}

RetryAvailability TransferJob::retryAvailability() const
{
    const auto group = jobGroupInfo();
    return group ? group->retryAvailability() : RetryAvailability::noRecordedCall;
}

QString TransferJob::formattedStartTime() const
{
    return startTime.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString TransferJob::fullJobName() const
{
    return jobName.isEmpty() ? QStringLiteral("#") + QString::number(jobId) : jobName;
}

QString TransferJob::jobCellName() const
{
    const QString full = fullJobName();
    return full.size() <= 20 ? full : full.left(17) + QStringLiteral("...");
}

QList<TransferJob> buildTransferRows(const QList<std::shared_ptr<JobGroupInfo>>& groups)
{
    QList<TransferJob> rows;
    rows.reserve(groups.size());
    struct FileEntry {
        TransferredItem item;
        bool merged = true;
    };
    for (const auto& group : groups) {
        if (!group || !group->visible)
            continue;
        std::vector<FileEntry> entries;
        const bool needEntries = group->isExpanded || !group->transferringItems.isEmpty();
        if (needEntries) {
            entries.reserve(group->items.entries().size() + group->transferringItems.size());
            for (const auto& entry : group->items.entries())
                entries.push_back({ entry.second, true });
            const QList<TransferredItem> inProgress = group->transferringItems; // newest first
            for (const TransferredItem& live : inProgress) {
                const QString liveName = live.name.value_or(QString());
                auto match = std::find_if(entries.begin(), entries.end(), [&](const FileEntry& e) {
                    return e.item.name.value_or(QString()) == liveName;
                });
                if (match == entries.end()) {
                    entries.insert(entries.begin(), { live, false });
                    continue;
                }
                if (match->item.kind() != TransferredItemKind::checked) {
                    // The file's final report has arrived.
                    const qsizetype at = group->transferringItems.indexOf(live);
                    if (at >= 0)
                        group->transferringItems.removeAt(at);
                } else {
                    *match = { live, false };
                }
            }
        }
        rows.append(transferJobRow(group));
        const qsizetype jobRowIndex = rows.size() - 1;
        if (!group->isExpanded)
            continue;
        double speedSum = 0;
        for (const FileEntry& entry : entries) {
            TransferJob file = transferFileRow(group, entry.item, entry.merged);
            file.speed = entries.size() == 1 ? group->speed : TransferJob::itemSpeed(entry.item);
            speedSum += file.speed;
            rows.append(std::move(file));
        }
        if (rows[jobRowIndex].speed == 0 && speedSum > 0 && !entries.empty())
            rows[jobRowIndex].speed = speedSum / double(entries.size());
    }
    return rows;
}

bool matchesTransferJob(const TransferJob& row, TransfersFilter filter)
{
    const JobGroupInfo* group = row.listGroup.get();
    if (!group)
        return !row.isChild;
    if (row.isChild)
        return group->matchesFilter && group->isExpanded;
    return filter == TransfersFilter::all || group->matchesFilter;
}

void applyTransfersFilter(const QList<std::shared_ptr<JobGroupInfo>>& groups, TransfersFilter filter)
{
    for (const auto& group : groups) {
        if (!group)
            continue;
        group->matchesFilter = transferStatusPasses(transferJobRow(group).statusInfo().status, filter);
    }
}

} // namespace cirrodesk
