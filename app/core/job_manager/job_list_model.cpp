/*
 * Keeps the job and batch job rows it was given and turns those of one connection into a flat
 * table of ready entries. A change of rows, connection or expansion ends in rebuild(), which works
 * out next runs, places and labels once; data() then reads the stored entries together with the
 * selection and expansion state. That state is held by id, not by row, so it outlives a rebuild.
 */
#include "job_manager/job_list_model.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

namespace cirrodesk {

JobListModel::JobListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void JobListModel::setConnectionName(std::optional<QString> name)
{
    // The selection is left as it is, so selectedJob() can still answer with a job of the former
    // connection.
    _connection = std::move(name);
    rebuild();
}

void JobListModel::setRows(QList<Job> jobs, QList<JobManagerBatchRow> batches)
{
    _jobs = std::move(jobs);
    _batches = std::move(batches);
    rebuild();
}

void JobListModel::replaceJobs(QList<Job> jobs)
{
    _jobs = std::move(jobs);
    rebuild();
}

JobListModel::Entry JobListModel::entryOfJob(const Job& job) const
{
    Entry entry;
    entry.job = job;
    entry.hasChildren = !jobListChildIds(job).isEmpty();
    entry.child = jobListIsChild(job);
    const JobListSchedule schedule = jobListScheduleOf(job);
    entry.scheduleEnabled = schedule.enabled;
    // The next run is worked out here, not when a cell is drawn: it stays the same until the next
    // rebuild, and setNow() on its own does not change it.
    if (schedule.enabled)
        entry.nextRun = jobListNextRun(schedule.fields, _now);
    entry.place = jobListPlaceOf(job);
    entry.typeLabel = jobListTypeLabel(job.type.toOptional());
    return entry;
}

JobListModel::Entry JobListModel::entryOfBatch(const JobManagerBatchRow& batch) const
{
    Entry entry;
    entry.batch = true;
    entry.batchRow = batch;
    entry.scheduleEnabled = batch.scheduleEnabled == 1;
    if (entry.scheduleEnabled)
        entry.nextRun = jobListNextRun(batch.schedule, _now);
    // twoSided stays false for a batch job, so the details column shows the source alone; the step
    // labels are therefore stored there.
    entry.place.source = jobListBatchStepsText(batch.stepLabels);
    entry.place.tooltip = entry.place.source;
    entry.typeLabel = textsOf().batchJob();
    return entry;
}

void JobListModel::rebuild()
{
    QList<Entry> entries;
    for (const JobManagerBatchRow& batch : jobListBatchesOfConnection(_batches, _connection))
        entries.append(entryOfBatch(batch));
    for (const Job& job : jobListDisplayedJobs(_jobs, _connection, _expanded))
        entries.append(entryOfJob(job));

    // The same rows in the same order: refresh the cells in place, so a view
    // keeps its scroll position and its current row.
    bool sameRows = entries.size() == _entries.size();
    // Equal sizes are a precondition for reading _entries[i]. Rows count as the same when kind and
    // id agree; the kind is compared because a job and a batch job may have the same number. A
    // changed title or time still takes the in-place path.
    for (int i = 0; sameRows && i < entries.size(); ++i) {
        const Entry& a = entries[i];
        const Entry& b = _entries[i];
        sameRows = a.batch == b.batch && (a.batch ? a.batchRow.id == b.batchRow.id : a.job.id == b.job.id);
    }
    if (sameRows) {
        _entries = std::move(entries);
        // An empty table has no valid corner index, so no signal is sent. Otherwise no roles are
        // named, which tells views that all of them may have changed.
        if (!_entries.isEmpty())
            emit dataChanged(index(0, 0), index(int(_entries.size()) - 1, int(JobListColumn::count_) - 1));
        return;
    }
    // Rows were added, removed or moved. The swap happens between the two reset calls, so views
    // drop indexes that point into the old list.
    beginResetModel();
    _entries = std::move(entries);
    endResetModel();
}

int JobListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no child rows.
    return parent.isValid() ? 0 : int(_entries.size());
}

int JobListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(JobListColumn::count_);
}

QVariant JobListModel::displayText(const Entry& entry, JobListColumn column) const
{
    const AppLocalizations& t = textsOf();
    switch (column) {
    case JobListColumn::expand:
    case JobListColumn::history:
        return QString();
    case JobListColumn::name:
        if (entry.batch)
            return entry.batchRow.title.value_or(QStringLiteral("Untitled"));
        return entry.job.title.valueOr(QString());
    case JobListColumn::type:
        return entry.typeLabel;
    case JobListColumn::details:
        if (entry.place.twoSided)
            return entry.place.source + QStringLiteral(" \u2192 ") + entry.place.destination;
        return entry.place.source.isEmpty() ? entry.place.destination : entry.place.source;
    case JobListColumn::upcoming:
        if (!entry.scheduleEnabled)
            return t.unscheduled();
        // An enabled schedule without a next run reads differently by kind: a batch job shows the
        // scheduled word, a job the unscheduled one. The batch text also leaves out the year,
        // which its tooltip gives.
        if (entry.batch)
            return entry.nextRun ? entry.nextRun->toString(QStringLiteral("MM-dd HH:mm")) : t.scheduled();
        return entry.nextRun ? entry.nextRun->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : t.unscheduled();
    case JobListColumn::lastExecution:
        return entry.batch ? jobListBatchTimeCut(entry.batchRow.lastExecution)
                           : jobListTimeCut(entry.job.lastExecution.toOptional());
    case JobListColumn::created:
        return entry.batch ? jobListBatchTimeCut(entry.batchRow.created)
                           : jobListTimeCut(entry.job.created.toOptional());
    case JobListColumn::count_:
        break;
    }
    return QVariant();
}

QVariant JobListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _entries.size())
        return QVariant();
    const Entry& entry = _entries[index.row()];
    const auto column = JobListColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return displayText(entry, column);
    case Qt::AccessibleTextRole:
        // The history column shows only its glyph: it is read out by its header's word.
        return column == JobListColumn::history ? textsOf().history() : displayText(entry, column);
    case Qt::ToolTipRole:
        if (column == JobListColumn::name)
            return displayText(entry, column);
        if (column == JobListColumn::details)
            return entry.place.tooltip;
        if (column == JobListColumn::upcoming && entry.batch && entry.nextRun)
            return entry.nextRun->toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        if (column == JobListColumn::history && entry.batch)
            return textsOf().history();
        return QVariant();
    case Qt::TextAlignmentRole:
        if (column == JobListColumn::created || column == JobListColumn::history || column == JobListColumn::expand)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case isBatchRole:
        return entry.batch;
    case jobIdRole:
        // -1 stands for a job without an id, the same value that _selectedJobId uses for no
        // selection.
        return entry.batch ? entry.batchRow.id : entry.job.id.valueOr(-1);
    case hasChildrenRole:
        return entry.hasChildren;
    case expandedRole:
        return !entry.batch && entry.job.id.hasValue() && _expanded.contains(*entry.job.id);
    case childRole:
        return entry.child;
    case selectedRole:
        if (entry.batch)
            return _selectedBatchId && *_selectedBatchId == entry.batchRow.id;
        return entry.job.id.hasValue() && *entry.job.id == _selectedJobId;
    case scheduleEnabledRole:
        return entry.scheduleEnabled;
    case nextRunRole:
        return entry.nextRun ? QVariant(*entry.nextRun) : QVariant();
    case jobTypeRole:
        // -1 marks a batch job and 0 a job without a stored type, so the two stay apart.
        return entry.batch ? -1 : int(entry.job.type.valueOr(0));
    case sourceRemoteRole:
        return entry.job.srcRemote.hasValue() ? QVariant(*entry.job.srcRemote) : QVariant();
    case destinationRemoteRole:
        return entry.job.dstRemote.hasValue() ? QVariant(*entry.job.dstRemote) : QVariant();
    case placeSourceRole:
        return entry.place.source;
    case placeDestinationRole:
        return entry.place.destination;
    case twoSidedRole:
        return entry.place.twoSided;
    case subtitleRole:
        // The count and a fixed English word, for one step too.
        return entry.batch ? QString::number(entry.batchRow.stepLabels.size()) + QStringLiteral(" steps") : QString();
    default:
        return QVariant();
    }
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::TextAlignmentRole) {
        const auto column = JobListColumn(section);
        if (column == JobListColumn::created || column == JobListColumn::history)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    const AppLocalizations& t = textsOf();
    switch (JobListColumn(section)) {
    case JobListColumn::expand:
        return QString();
    case JobListColumn::name:
        return t.jobName();
    case JobListColumn::type:
        return t.jobType();
    case JobListColumn::details:
        return t.details();
    case JobListColumn::upcoming:
        return t.upcomingSchedule();
    case JobListColumn::lastExecution:
        return t.lastExecution();
    case JobListColumn::created:
        return t.createdAt();
    case JobListColumn::history:
        return t.history();
    case JobListColumn::count_:
        break;
    }
    return QVariant();
}

void JobListModel::clickRow(int row)
{
    if (row < 0 || row >= _entries.size())
        return;
    const Entry& entry = _entries[row];
    if (entry.batch) {
        selectBatchId(entry.batchRow.id);
        return;
    }
    // A click on a child also leaves the current selection in place instead of clearing it.
    if (entry.child)
        return;
    // A job without an id passes -1, which ends with neither a job nor a batch job selected.
    selectJobId(entry.job.id.valueOr(-1));
}

void JobListModel::selectJobId(qint64 id)
{
    _selectedJobId = id;
    // Clearing the other id keeps at most one of the two set; selectBatchId() does the same the
    // other way round.
    _selectedBatchId.reset();
    // The whole table is reported because the formerly selected row must be redrawn too. Naming
    // selectedRole alone spares views from reading the other roles again.
    if (!_entries.isEmpty())
        emit dataChanged(index(0, 0), index(int(_entries.size()) - 1, int(JobListColumn::count_) - 1), { selectedRole });
    emit selectionChanged();
}

void JobListModel::selectBatchId(qint64 id)
{
    _selectedBatchId = id;
    _selectedJobId = -1;
    if (!_entries.isEmpty())
        emit dataChanged(index(0, 0), index(int(_entries.size()) - 1, int(JobListColumn::count_) - 1), { selectedRole });
    emit selectionChanged();
}

void JobListModel::clearBatchSelection()
{
    _selectedBatchId.reset();
    emit selectionChanged();
}

std::optional<Job> JobListModel::selectedJob() const
{
    if (_selectedJobId == -1)
        return std::nullopt;
    // Searches all loaded jobs, not the listed rows, so a selected job is found even when its
    // connection is not shown. If a reload no longer holds the id, the answer is empty although
    // _selectedJobId stays.
    for (const Job& job : _jobs) {
        if (job.id.hasValue() && *job.id == _selectedJobId)
            return job;
    }
    return std::nullopt;
}

std::optional<JobManagerBatchRow> JobListModel::selectedBatch() const
{
    if (!_selectedBatchId)
        return std::nullopt;
    for (const JobManagerBatchRow& batch : _batches) {
        if (batch.id == *_selectedBatchId)
            return batch;
    }
    return std::nullopt;
}

void JobListModel::toggleExpansion(qint64 jobId)
{
    if (_expanded.contains(jobId))
        _expanded.remove(jobId);
    else
        _expanded.insert(jobId);
    // Child rows that appear or go change the row count and lead to a reset. For a job without
    // child rows the entries stay the same, and the in-place refresh still updates expandedRole.
    rebuild();
}

std::optional<Job> JobListModel::jobAt(int row) const
{
    // The bounds are tested before the entry is read. The kind test turns batch rows away, so for
    // one row at most one of jobAt() and batchAt() has an answer.
    if (row < 0 || row >= _entries.size() || _entries[row].batch)
        return std::nullopt;
    return _entries[row].job;
}

std::optional<JobManagerBatchRow> JobListModel::batchAt(int row) const
{
    if (row < 0 || row >= _entries.size() || !_entries[row].batch)
        return std::nullopt;
    return _entries[row].batchRow;
}

int JobListModel::rowOfJob(qint64 id) const
{
    // A child listed under two expanded parents has two rows, and the upper one is returned. Batch
    // rows are passed over because their ids may equal a job's.
    for (int i = 0; i < _entries.size(); ++i) {
        if (!_entries[i].batch && _entries[i].job.id.hasValue() && *_entries[i].job.id == id)
            return i;
    }
    return -1;
}

} // namespace cirrodesk
