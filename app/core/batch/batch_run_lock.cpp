#include "batch/batch_run_lock.h"

#include "base/dprint.h"
#include "db/job_database.h"

#include <QDir>
#include <QFile>
#include <QHash>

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

} // namespace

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
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        appLogError(QStringLiteral("Batch job lock: cannot open ") + path + QStringLiteral(": ")
                    + QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            appLogError(QStringLiteral("Batch job lock: cannot lock ") + path + QStringLiteral(": ")
                        + QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    batchLockDescriptors().insert(batchJobId, fd);
    return true;
}

void BatchRunLock::release(qint64 batchJobId)
{
    const auto it = batchLockDescriptors().find(batchJobId);
    if (it == batchLockDescriptors().end())
        return;
    ::flock(it.value(), LOCK_UN);
    ::close(it.value());
    batchLockDescriptors().erase(it);
}

bool BatchRunLock::isHeldElsewhere(qint64 batchJobId)
{
    if (holds(batchJobId))
        return false;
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
