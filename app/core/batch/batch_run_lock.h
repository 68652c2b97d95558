#pragma once

// The claim of a batch job across the window processes of one user: an
// exclusive lock on one file per batch job id, beside the jobs database that
// all windows share. The lock belongs to an open file of this process, so the
// system drops it when the process ends, however it ends; a crashed window
// never leaves a batch job claimed.
//
// Beside the lock, a batch job's running shell commands leave a record of
// their process groups. A window that dies cannot end them itself, so the
// next process that takes the claim ends the groups it finds recorded
// before the batch job runs again; the main window ends, when it starts, the
// groups of every batch job that nobody holds.

#include <QString>

namespace cirrodesk {

class BatchRunLock {
public:
    BatchRunLock() = delete;

    // True when this process now holds the batch job's lock; false when a
    // process (this one included) holds it already, or the lock file cannot
    // be opened (then the reason is logged). A new holder first kills the
    // recorded process groups that still run and drops their records.
    static bool acquire(qint64 batchJobId);
    // Lets go of the lock this process holds; nothing when it holds none.
    static void release(qint64 batchJobId);
    // Whether this process holds the batch job's lock.
    static bool holds(qint64 batchJobId);
    // Whether another process holds it now (false when this one does).
    static bool isHeldElsewhere(qint64 batchJobId);

    // The variable of a recorded command's environment whose value tells its
    // group from an unrelated one that got the same id later.
    static QString processGroupMarkVariable();
    // Records the process group of a command the batch job runs now, with
    // the mark its environment carries; forgetProcessGroup drops the record
    // when the command has ended.
    static void recordProcessGroup(qint64 batchJobId, qint64 groupId, const QString& mark);
    static void forgetProcessGroup(qint64 batchJobId, qint64 groupId);
    // Kills the recorded process groups of every batch job whose lock no
    // process holds (their runs died with a window that was killed) and
    // drops those records; groups of a batch job that runs now stay.
    static void endLeftoverGroupsOfFreeBatchJobs();

    // The folder of the lock files: "batch_locks" in the database folder.
    static QString folder();
    // Replaces the folder (tests).
    static inline QString folderOverride;
};

} // namespace cirrodesk
