#pragma once

// The job manager's list as a table model: the batch jobs of the window's
// connection first, then its parent jobs, each followed by its child jobs
// while expanded. It keeps the selection (one job or one batch job) and the
// expanded parents; the window feeds it the rows it read.

#include "job_manager/job_list_entries.h"

#include <QAbstractTableModel>

#include <optional>

namespace cirrodesk {

enum class JobListColumn { expand, name, type, details, upcoming, lastExecution, created, history, count_ };

class JobListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        isBatchRole = Qt::UserRole + 1,
        jobIdRole,          // qint64: the job's or batch job's id
        hasChildrenRole,    // bool: the job lists at least one child id
        expandedRole,       // bool
        childRole,          // bool: a child job's row
        selectedRole,       // bool
        scheduleEnabledRole,// bool
        nextRunRole,        // QDateTime or invalid
        jobTypeRole,        // int
        sourceRemoteRole,   // QString or null
        destinationRemoteRole,
        placeSourceRole,    // QString
        placeDestinationRole,
        twoSidedRole,       // bool
        subtitleRole,       // QString: the batch's "N steps"
    };

    explicit JobListModel(QObject* parent = nullptr);

    // The connection whose rows are listed (its display name; none when no
    // connection is selected).
    void setConnectionName(std::optional<QString> name);
    std::optional<QString> connectionName() const { return _connection; }

    // All job rows and all batch job rows of every connection, as read.
    void setRows(QList<Job> jobs, QList<JobManagerBatchRow> batches);
    // New job rows after a run ended; the batch rows stay.
    void replaceJobs(QList<Job> jobs);
    const QList<Job>& allJobs() const { return _jobs; }
    const QList<JobManagerBatchRow>& allBatches() const { return _batches; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Selection. A click on a child job's row selects nothing.
    void clickRow(int row);
    void selectJobId(qint64 id);
    void selectBatchId(qint64 id);
    qint64 selectedJobId() const { return _selectedJobId; }
    std::optional<qint64> selectedBatchId() const { return _selectedBatchId; }
    void clearBatchSelection();
    // The first loaded job (of any connection) with the selected id.
    std::optional<Job> selectedJob() const;
    std::optional<JobManagerBatchRow> selectedBatch() const;

    // Shows or hides the job's child rows.
    void toggleExpansion(qint64 jobId);
    bool isExpanded(qint64 jobId) const { return _expanded.contains(jobId); }

    // The row's job or batch job.
    std::optional<Job> jobAt(int row) const;
    std::optional<JobManagerBatchRow> batchAt(int row) const;
    // The row of the job with that id; -1 when it is not listed.
    int rowOfJob(qint64 id) const;

    // The clock for next-run times; tests set it.
    void setNow(std::optional<QDateTime> now) { _now = std::move(now); }

signals:
    void selectionChanged();

private:
    struct Entry {
        bool batch = false;
        Job job;
        JobManagerBatchRow batchRow;
        bool hasChildren = false;
        bool child = false;
        bool scheduleEnabled = false;
        std::optional<QDateTime> nextRun;
        JobListPlace place;
        QString typeLabel;
    };
    Entry entryOfJob(const Job& job) const;
    Entry entryOfBatch(const JobManagerBatchRow& batch) const;
    void rebuild();
    QVariant displayText(const Entry& entry, JobListColumn column) const;

    std::optional<QString> _connection;
    QList<Job> _jobs;
    QList<JobManagerBatchRow> _batches;
    QList<Entry> _entries;
    QSet<qint64> _expanded;
    qint64 _selectedJobId = -1;
    std::optional<qint64> _selectedBatchId;
    std::optional<QDateTime> _now;
};

} // namespace cirrodesk
