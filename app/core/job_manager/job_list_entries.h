#pragma once

// What the job manager's list shows of the saved jobs and batch jobs of one
// connection: which rows are listed, in what order, and the texts of their
// cells. Pure functions over the loaded rows; the window and its model call
// them.

#include "batch/batch_job.h"
#include "db/job.h"
#include "jobs/cron_fields.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace cirrodesk {

// What the list reads of one batch job (the batch part fills it in).
struct JobManagerBatchRow {
    qint64 id = 0;
    std::optional<QString> title;
    // The labels of its steps in step order ("Copy Folder", "Sync", ...).
    QStringList stepLabels;
    std::optional<QString> created;
    std::optional<QString> lastExecution;
    std::optional<QString> connectionName;
    int scheduleEnabled = 0;
    CronFieldTexts schedule;
    bool operator==(const JobManagerBatchRow&) const = default;
};

// True for a child job (isChildJob "true").
bool jobListIsChild(const Job& job);
// The list's view of a stored batch job: its steps' labels in step order
// (none when its steps cannot be read), its schedule fields as stored.
JobManagerBatchRow jobManagerBatchRowOf(const BatchJob& batch);
// The ids of anotherAddTargetList; empty when it is absent, empty or not a
// JSON array of integers.
QList<qint64> jobListChildIds(const Job& job);
// The rows of the child ids among all rows, in list order; ids without a row
// are skipped.
QList<Job> jobListChildrenAmong(const Job& job, const QList<Job>& all);
// A parent job whose connection name is the connection's (an absent name
// equals an absent connection).
bool jobListIsParentOfConnection(const Job& job, const std::optional<QString>& connectionName);
// The listed jobs: every parent of the connection in stored order, each
// followed by its children when its id is expanded.
QList<Job> jobListDisplayedJobs(const QList<Job>& all, const std::optional<QString>& connectionName,
                                const QSet<qint64>& expandedIds);
// The batch jobs of the connection, in stored order.
QList<JobManagerBatchRow> jobListBatchesOfConnection(const QList<JobManagerBatchRow>& all,
                                                     const std::optional<QString>& connectionName);

// "gdrive:Photos"; a remote ending in ":/" loses it ("C:/" gives "C:...");
// empty without a remote.
QString jobListEndpointText(const std::optional<QString>& remote, const std::optional<QString>& path);
QString jobListSourceText(const Job& job);
QString jobListDestinationText(const Job& job);

// The place cell's text(s): for two-sided types both texts, else one.
struct JobListPlace {
    QString source;
    QString destination;
    bool twoSided = false;
    QString tooltip;
};
JobListPlace jobListPlaceOf(const Job& job);

// The type label of the list ("Bi-sync" for bisync); empty for other types.
QString jobListTypeLabel(std::optional<qint64> type);
// "MM-dd HH:mm" cut from a stored "yyyy-MM-dd HH:mm:ss"; empty when the text
// is absent or shorter than eight characters.
QString jobListTimeCut(const std::optional<QString>& stored);
// The batch rows' cut: characters 6 to 16 when there are at least 16.
QString jobListBatchTimeCut(const std::optional<QString>& stored);

// The schedule a job's configJson holds: enabled only when
// enableScheduling is true; missing fields are empty.
struct JobListSchedule {
    bool enabled = false;
    CronFieldTexts fields;
};
JobListSchedule jobListScheduleOf(const Job& job);
// The first run from now on (one month wanted, at most one time).
std::optional<QDateTime> jobListNextRun(const CronFieldTexts& fields,
                                        const std::optional<QDateTime>& now = std::nullopt);

// Each label once, in the order of first appearance, joined by ", ".
QString jobListBatchStepsText(const QStringList& stepLabels);

} // namespace cirrodesk
