#pragma once

// What the job manager does with saved jobs apart from its screens: running a
// job with its additional destinations, stopping a job's rclone jobs before a
// rerun, the title of a duplicate, and the job file it exports and imports.

#include "base/json_parse.h"
#include "db/job.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace cirrodesk {

// Starts the job and then each of its child jobs in order (each waited for,
// whether or not the parent started); when the parent started, shows the
// "Job ... started." notice. Answers whether the parent started; the job
// manager closes itself then.
QCoro::Task<bool> runJobWithChildren(Job job, QList<Job> childJobs, QPointer<QObject> window, bool withResync = false);

struct StopRunningJobsTiming {
    std::chrono::milliseconds interval { 300 };
    int maxWaits = 50;
};

// Stops every rclone job id at once and every tracked run of the jobs (also
// one between its rclone jobs), then checks the jobs' "running" rows until
// none is left (true) or the waits are used up (false).
QCoro::Task<bool> stopRunningJobs(std::function<QCoro::Task<bool>(qint64 rcloneJobId)> stop, QList<qint64> jobIds,
                                  QList<qint64> rcloneJobIds, StopRunningJobsTiming timing = {});

// The rclone job ids whose saved job (through jobIdOf) is among jobIds, in
// the order of rcloneJobIds.
QList<qint64> rcloneJobsRunning(const QList<qint64>& jobIds,
                                const std::function<std::optional<qint64>(qint64 rcloneJobId)>& jobIdOf,
                                const QList<qint64>& rcloneJobIds);

// "Backup" -> "Backup (1)", "Backup (3)" -> "Backup (4)", the first not taken.
QString duplicateJobTitle(const QString& title, const QStringList& takenTitles);

// "rclone_jobs_2025-03-07_14-05-09-123.json" for that local time.
QString defaultJobExportFileName(const QDateTime& time);

// Writes the jobs as one JSON array into this process's private temporary
// folder, under the given name (its last path component only) or the default
// name; answers the file's path, or "" on failure.
QCoro::Task<QString> exportJobsToTempFile(QList<Job> jobs, QString fileName = QString());

// A job file that cannot be imported; nothing of it was stored. what() is
// the reason for the log; shown() the same reason in the interface language,
// naming the job and the field, or empty when there is none to tell (the
// file could not be opened, the database failed).
class JobImportError : public std::runtime_error {
public:
    explicit JobImportError(const std::string& what, QString shown = QString())
        : std::runtime_error(what)
        , _shown(std::move(shown))
    {
    }
    const QString& shown() const { return _shown; }

private:
    QString _shown;
};

// The largest job file read, and how deep its JSON may nest; a job's
// configuration inside it is read under kStoredJsonLimits.
inline constexpr JsonLimits kJobFileJsonLimits { 16 * 1024 * 1024 };

// One object of a job file, checked and read.
struct JobImportEntry {
    Job job;
    qint64 oldId = -1;
    bool isChild = false;
    std::optional<QString> childList; // the parent's anotherAddTargetList as read
};

// The entries of a job file's bytes, in file order; throws JobImportError.
QList<JobImportEntry> readJobImportFile(const QByteArray& bytes);

// Imports a job file in one transaction: new ids, children linked to their
// new parents, parents' titles made unique, schedules switched off until the
// user turns them on again. Refuses a file with a job whose custom flags
// would make rclone run a program, or whose source or destination names an
// on-the-fly backend or gives a remote options of its own. A job without a
// connectionName gets connectionName (the connection selected in the window
// that imports; none leaves it without). Answers the stored rows (parents first,
// then children, each in file order); throws JobImportError.
QCoro::Task<QList<Job>> importJobsFromFile(QString path, std::optional<QString> connectionName = std::nullopt);

} // namespace cirrodesk
