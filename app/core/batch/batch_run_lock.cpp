/*
 * Claims batch jobs across processes with flock on one file per job, and cleans up shell commands
 * that a dead holder left running. acquire locks the file, keeps its descriptor in a map shared by
 * the functions here, then kills the process groups recorded for that job; release unlocks, closes
 * and drops the entry. recordProcessGroup and forgetProcessGroup write and delete the small files
 * that this clean-up reads. The map answers for this process and the file lock for the others, so
 * holds is a plain lookup while isHeldElsewhere has to try the lock.
 */
#include "batch/batch_run_lock.h"

#include "base/dprint.h"
#include "base/process_util.h"
#include "db/job_database.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cirrodesk {

namespace {

// Batch job id -> descriptor of the open lock file.
QHash<qint64, int>& batchLockDescriptors()
{
    static QHash<qint64, int> descriptors;
    return descriptors;
}

// "batch_<id>_group_<group id>": one record per running command.
QString batchGroupRecordPrefix(qint64 batchJobId)
{
    return QStringLiteral("batch_%1_group_").arg(batchJobId);
}

// Kills what is left of the groups recorded for the batch job by a holder
// that is gone, and drops the records.
void endLeftoverBatchGroups(qint64 batchJobId)
{
    const QDir dir(BatchRunLock::folder());
    const QString prefix = batchGroupRecordPrefix(batchJobId);
    // The underscore after the id keeps job 7 from picking up the records of job 70. In
    // "batch_7_group_4321" the prefix is 14 characters long and the rest gives group 4321.
    for (const QString& name : dir.entryList({ prefix + u'*' }, QDir::Files)) {
        bool ok = false;
        const qint64 group = name.mid(prefix.size()).toLongLong(&ok);
        QFile record(dir.filePath(name));
        if (ok && record.open(QIODevice::ReadOnly)) {
            const QString mark = QString::fromUtf8(record.readAll()).trimmed();
            record.close();
            // The system reuses group ids, so the number alone is not enough to kill by; a record
            // with an empty mark is dropped without a kill.
            if (!mark.isEmpty() && killMarkedProcessGroup(group, BatchRunLock::processGroupMarkVariable(), mark))
                appLogWarning(QStringLiteral("Batch job %1: ended the process group %2 that an earlier run left running")
                                  .arg(batchJobId)
                                  .arg(group));
        }
        record.remove();
    }
}

} // namespace

QString BatchRunLock::processGroupMarkVariable()
{
    return QStringLiteral("CIRRODESK_BATCH_STEP_MARK");
}

void BatchRunLock::recordProcessGroup(qint64 batchJobId, qint64 groupId, const QString& mark)
{
    const QString dir = folder();
    QFile record(dir + u'/' + batchGroupRecordPrefix(batchJobId) + QString::number(groupId));
    // The checks stop at the first failure, which is logged but not reported to the caller.
    // Without a readable record a later clean-up cannot end the group.
    if (!QDir().mkpath(dir) || !record.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || record.write(mark.toUtf8()) < 0) {
        appLogError(QStringLiteral("Batch job lock: cannot record the process group in ") + record.fileName() + QStringLiteral(": ")
                    + record.errorString());
    }
}

void BatchRunLock::endLeftoverGroupsOfFreeBatchJobs()
{
    static const QRegularExpression recordName(QStringLiteral("^batch_(\\d+)_group_\\d+$"));
    QString dir;
    try {
        dir = folder();
    } catch (const std::exception& error) {
        // Without the database folder there are no records to read either.
        appLogWarning(QStringLiteral("Batch job lock: the leftover commands of earlier runs were not looked for: ")
                      + QString::fromUtf8(error.what()));
        return;
    }
    QSet<qint64> batchJobIds;
    for (const QString& name : QDir(dir).entryList({ QStringLiteral("batch_*_group_*") }, QDir::Files)) {
        const QRegularExpressionMatch match = recordName.match(name);
        if (match.hasMatch())
            batchJobIds.insert(match.captured(1).toLongLong());
    }
    for (const qint64 batchJobId : std::as_const(batchJobIds)) {
        // Taking the lock ends what its last holder left behind; a batch job
        // that another window (or this one) runs is not touched.
        if (!holds(batchJobId) && acquire(batchJobId))
            release(batchJobId);
    }
}

void BatchRunLock::forgetProcessGroup(qint64 batchJobId, qint64 groupId)
{
    QFile::remove(folder() + u'/' + batchGroupRecordPrefix(batchJobId) + QString::number(groupId));
}

QString BatchRunLock::folder()
{
    if (!folderOverride.isEmpty())
        return folderOverride;
    return JobDatabase::getDatabasePath() + QStringLiteral("/batch_locks");
}

bool BatchRunLock::acquire(qint64 batchJobId)
{
    if (batchLockDescriptors().contains(batchJobId))
        return false;
    const QString dir = folder();
    if (!QDir().mkpath(dir)) {
        appLogError(QStringLiteral("Batch job lock: cannot create the folder ") + dir);
        return false;
    }
    const QString path = dir + QStringLiteral("/batch_%1.lock").arg(batchJobId);
    const QByteArray name = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor out of programs this process starts; a command that inherited
    // it would keep the lock after this process died.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        appLogError(QStringLiteral("Batch job lock: cannot open ") + path + QStringLiteral(": ")
                    + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may change errno. EWOULDBLOCK just means that somebody else
        // holds the lock, so it is not logged.
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            appLogError(QStringLiteral("Batch job lock: cannot lock ") + path + QStringLiteral(": ")
                        + QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    batchLockDescriptors().insert(batchJobId, fd);
    // Only once the lock is won: before that, the records may belong to the running commands of a
    // live holder.
    endLeftoverBatchGroups(batchJobId);
    return true;
}

void BatchRunLock::release(qint64 batchJobId)
{
    const auto it = batchLockDescriptors().find(batchJobId);
    if (it == batchLockDescriptors().end())
        return;
    ::flock(it.value(), LOCK_UN);
    ::close(it.value());
    // The lock file stays on disk. Were it deleted, one process could hold the old file while
    // another locks a new one of the same name.
    batchLockDescriptors().erase(it);
}

bool BatchRunLock::isHeldElsewhere(qint64 batchJobId)
{
    if (holds(batchJobId))
        return false;
    // Asking means trying, so a free job goes through a full acquire, leftover clean-up included,
    // and is released at once. A refusal counts as held only if the lock file exists; when the
    // folder could not be created the answer is false.
    if (!acquire(batchJobId))
        return QFile::exists(folder() + QStringLiteral("/batch_%1.lock").arg(batchJobId));
    release(batchJobId);
    return false;
}

bool BatchRunLock::holds(qint64 batchJobId)
{
    return batchLockDescriptors().contains(batchJobId);
}

} // namespace cirrodesk
