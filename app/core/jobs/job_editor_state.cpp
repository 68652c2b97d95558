/*
 * Holds the logic behind the job editor: which steps are shown, how the form becomes job rows, and
 * how stored rows fill the form again. For saving, saveRequest builds the configuration text once,
 * derives the parent and child rows from it, and saveJobWithChildren writes them in one
 * transaction. jobsToRun builds similar rows for a run without storing them. Loading goes the
 * other way, through applySavedJob for the job itself and loadJobDestinations for its children.
 * The JSON list of child ids in the parent row is what ties the saving and loading sides together.
 */
#include "jobs/job_editor_state.h"

#include "base/json_parse.h"
#include "db/db_record.h"
#include "jobs/backup_versions.h"
#include "db/job_database.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "rc/rclone_path.h"

#include <QRegularExpression>
#include <QSqlDatabase>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

namespace {

const QString kJobEditorJobTable = QStringLiteral("job");
const QString kJobEditorHistoryTable = QStringLiteral("history");

JobEditorKind jobEditorKindOf(JobDialogType type)
{
    switch (type) {
    case JobDialogType::sync:
        return JobEditorKind::sync;
    case JobDialogType::copy:
        return JobEditorKind::copy;
    case JobDialogType::move:
        break;
    }
    return JobEditorKind::move;
}

// An absent value becomes a field built from nullopt, so a remote that was not chosen is told
// apart from an empty text.
DbField<QString> jobEditorOptionalColumn(const std::optional<QString>& value)
{
    return value ? DbField<QString>(*value) : DbField<QString>(std::nullopt);
}

// Remote paths pass through unchanged; the leading slash belongs to local paths.
QString jobEditorLocalPath(const QString& remote, const QString& path)
{
    return isLocalFs(remote) ? addLeadingSlash(path) : path;
}

} // namespace

QString toString(JobDialogMode mode)
{
    switch (mode) {
    case JobDialogMode::add:
        return QStringLiteral("JobDialogMode.add");
    case JobDialogMode::edit:
        return QStringLiteral("JobDialogMode.edit");
    case JobDialogMode::oneTime:
        break;
    }
    return QStringLiteral("JobDialogMode.oneTime");
}

QString toString(JobDialogType type)
{
    switch (type) {
    case JobDialogType::sync:
        return QStringLiteral("JobDialogType.sync");
    case JobDialogType::copy:
        return QStringLiteral("JobDialogType.copy");
    case JobDialogType::move:
        break;
    }
    return QStringLiteral("JobDialogType.move");
}

// Sync, bisync, a missing code and codes the editor has no kind for all open as a sync. Whether it
// is two-way is not told here but by the form's syncDirection.
JobDialogType jobDialogTypeOfJob(std::optional<qint64> typeCode)
{
    if (typeCode == int(JobTypeCode::copy))
        return JobDialogType::copy;
    if (typeCode == int(JobTypeCode::move))
        return JobDialogType::move;
    return JobDialogType::sync;
}

// --- steps -------------------------------------------------------------------

JobEditorState::JobEditorState(JobDialogMode mode, JobDialogType type)
    : _mode(mode)
    , _type(type)
{
    // A one-time job starts at the storage step and ends at the filters, because it is neither
    // named nor scheduled.
    if (_mode == JobDialogMode::oneTime) {
        _lastStep = kFiltersStep;
        _currentStep = kStorageStep;
        _completed[kStorageStep] = true;
    }
}

QList<int> JobEditorState::stepsOf(JobDialogType type)
{
    // A move has no advanced and no filters step, so step numbers are not consecutive for it.
    // Moving back and forth therefore goes by position in this list and not by adding or
    // subtracting 1.
    if (type == JobDialogType::move)
        return { kJobSetupStep, kStorageStep, kSchedulingStep };
    return { kJobSetupStep, kStorageStep, kAdvancedStep, kFiltersStep, kSchedulingStep };
}

QList<int> JobEditorState::shownSteps() const
{
    QList<int> steps = activeSteps();
    if (_mode == JobDialogMode::oneTime) {
        steps.removeAll(kJobSetupStep);
        steps.removeAll(kSchedulingStep);
    }
    return steps;
}

void JobEditorState::goToStep(int step)
{
    // The bounds check comes before step is used as an index into _completed; a number out of
    // range changes nothing.
    if (step < 0 || step > kSchedulingStep)
        return;
    _currentStep = step;
    _completed[step] = true;
}

void JobEditorState::goNext()
{
    const QList<int> steps = activeSteps();
    const qsizetype position = steps.indexOf(_currentStep);
    // Nothing happens on the last step, or when the current step does not belong to the active
    // ones (indexOf gives -1).
    if (position < 0 || position + 1 >= steps.size())
        return;
    _completed[_currentStep] = true;
    _currentStep = steps[position + 1];
}

void JobEditorState::goPrevious()
{
    if (!canGoPrevious())
        return;
    const QList<int> steps = activeSteps();
    const qsizetype position = steps.indexOf(_currentStep);
    if (position > 0)
        _currentStep = steps[position - 1];
}

bool JobEditorState::canGoPrevious() const
{
    // A one-time job must not go back past the storage step, since the setup step before it is
    // hidden.
    return _currentStep > (_mode == JobDialogMode::oneTime ? kStorageStep : kJobSetupStep);
}

bool JobEditorState::dryRunEnabled() const
{
    // Needs at least one shown step behind the current one. In a one-time sync the storage step
    // has index 0 and gives false, the advanced step has index 1 and gives true; a step that is
    // not shown has index -1 and gives false.
    return shownSteps().indexOf(_currentStep) >= 1;
}

void JobEditorState::setType(JobDialogType type)
{
    _type = type;
    const QList<int> steps = stepsOf(type);
    _lastStep = int(steps.size()) - 1;
    // The new kind may lack the step the user stands on: switching to a move while on the filters
    // step leads back to the first step.
    if (!steps.contains(_currentStep))
        _currentStep = steps.first();
}

// --- rows --------------------------------------------------------------------

int JobEditorState::typeCode() const
{
    return jobTypeValue(jobEditorKindOf(_type), form.syncDirection);
}

// Reports the first problem found, or none when backups are off or do not apply to this job. The
// main destination is checked with the folder from the form, the additional ones with the default
// folder beside them, because configJsonForChildTarget gives them that one.
std::optional<BackupSettingsProblem> JobEditorState::backupSettingsProblem() const
{
    if (!form.backupEnabled || !backupApplies())
        return std::nullopt;
    const QString folder = form.backupDirPath.trimmed();
    if (folder.isEmpty())
        return BackupSettingsProblem::rootDestination;
    if (backupPathOverlapsDestination(folder, form.targetPath))
        return BackupSettingsProblem::overlapsDestination;
    for (const JobDestination& destination : usedDestinations()) {
        // An empty default path means there is no place beside this destination for a backup
        // folder.
        if (defaultBackupDirPath(destination.path, name).isEmpty())
            return BackupSettingsProblem::rootDestination;
    }
    return std::nullopt;
}

// Rows whose remote is blank are unfinished entries of the editor and are left out, for saving,
// for running and for the backup check alike.
QList<JobDestination> JobEditorState::usedDestinations() const
{
    QList<JobDestination> used;
    for (const JobDestination& destination : destinations) {
        if (!destination.remote.trimmed().isEmpty())
            used.append(destination);
    }
    return used;
}

QString JobEditorState::buildConfigJson()
{
    // The preset has to be set before the build, which writes it out. In advanced mode it is
    // cleared, so that a preset loaded earlier does not survive next to the cron fields.
    form.schedulePreset = scheduleSimple ? std::optional<nlohmann::ordered_json>(schedulePreset.toJson()) : std::nullopt;
    return buildJobConfigJson(form);
}

bool JobEditorState::remoteMissing() const
{
    return !jobRemotesGiven(jobEditorOptionalColumn(form.source), jobEditorOptionalColumn(form.target));
}

// Fills what parent and child rows have in common. Callers add id, title and times, and for a
// child they also replace the destination, the configuration and the isChildJob text.
Job JobEditorState::baseRow(const QString& configJson) const
{
    Job row;
    row.type = qint64(typeCode());
    row.srcRemote = jobEditorOptionalColumn(form.source);
    row.srcPath = form.sourcePath;
    row.dstRemote = jobEditorOptionalColumn(form.target);
    row.dstPath = form.targetPath;
    row.configJson = configJson;
    row.isChildJob = QStringLiteral("false");
    return row;
}

JobSaveRequest JobEditorState::saveRequest(std::optional<qint64> editedId, const QString& saveTime,
                                           const std::optional<QString>& connectionName)
{
    // Built once and before the rows, since building also updates the form; the children's texts
    // are derived from this one.
    const QString config = buildConfigJson();
    const QString title = name.trimmed();
    JobSaveRequest request;
    request.job = baseRow(config);
    // Without an edited id the field stays unset, which is how saveJobWithChildren knows to insert
    // a row and not update one.
    if (editedId)
        request.job.id = *editedId;
    request.job.title = title;
    request.job.lastUpdated = saveTime;
    request.job.created = saveTime;
    request.job.connectionName = jobEditorOptionalColumn(connectionName);
    // A move job records no list of children, so children written for it
    // would never be found again: its save drops the destinations that
    // were added under another kind.
    request.listsChildren = _type != JobDialogType::move;
    if (!request.listsChildren)
        return request;
    for (const JobDestination& destination : usedDestinations()) {
        Job child = baseRow(configJsonForChildTarget(config, destination.path, name));
        child.title = title;
        child.lastUpdated = saveTime;
        child.created = saveTime;
        child.dstRemote = destination.remote;
        child.dstPath = destination.path;
        child.isChildJob = QStringLiteral("true");
        child.connectionName = jobEditorOptionalColumn(connectionName);
        // The old job id travels along so that saving can move the history of the replaced row to
        // the new one.
        request.children.append({ child, destination.jobId });
    }
    return request;
}

std::pair<Job, QList<Job>> JobEditorState::jobsToRun(const QDateTime& startTime)
{
    const QString config = buildConfigJson();
    const QString iso = dbvalue::isoLocal(startTime);
    Job job = baseRow(config);
    // These rows are built for a run and not stored by this method, so parent and children carry
    // -1 in place of a table id.
    job.id = -1;
    job.title = QStringLiteral("Job_") + iso;
    job.lastUpdated = iso;
    job.created = iso;
    QList<Job> children;
    // Matches saveRequest: destinations added under another kind do not take part in a move.
    if (_type == JobDialogType::move)
        return { job, children };
    const QString plain = startTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const JobDestination& destination : usedDestinations()) {
        Job child = baseRow(configJsonForChildTarget(config, destination.path, name));
        child.id = -1;
        child.title = QStringLiteral("Job_") + plain;
        child.lastUpdated = plain;
        child.created = plain;
        child.dstRemote = destination.remote;
        child.dstPath = destination.path;
        child.isChildJob = QStringLiteral("true");
        children.append(child);
    }
    return { job, children };
}

// --- loading -------------------------------------------------------------------

void JobEditorState::applySavedJob(const Job& job)
{
    // The return value is not needed: a null text leaves the form as it is, and the remotes and
    // paths are then taken from the row below.
    loadJobConfigJson(job.configJson.toOptional(), form);
    if (form.schedulePreset) {
        try {
            if (const std::optional<SchedulePreset> preset = SchedulePreset::fromJson(&*form.schedulePreset)) {
                schedulePreset = *preset;
                // Simple mode is switched on after a preset was recognised; otherwise both
                // scheduling members keep their values.
                scheduleSimple = true;
            }
        } catch (const nlohmann::json::exception& error) {
            // Callers get the same exception type as for other wrong values in the configuration.
            throw JobConfigError(std::string("job configuration: \"schedulePreset\": ") + error.what());
        }
    }
    const auto [srcRemote, srcPath] = resolveJobStorageSide(form.sourcePath, form.source.value_or(QString()),
                                                            job.srcPath.valueOr(QString()), job.srcRemote.valueOr(QString()));
    // The source stays null if it was null and the row names none either, which keeps "not chosen
    // yet" distinct from an empty text.
    if (!srcRemote.isEmpty() || form.source)
        form.source = srcRemote;
    form.sourcePath = srcPath;
    const auto [dstRemote, dstPath] = resolveJobStorageSide(form.targetPath, form.target.value_or(QString()),
                                                            job.dstPath.valueOr(QString()), job.dstRemote.valueOr(QString()));
    if (!dstRemote.isEmpty() || form.target)
        form.target = dstRemote;
    form.targetPath = dstPath;
    name = job.title.valueOr(QString());
}

void JobEditorState::applyExplorerFolders(const std::pair<QString, QString>& first,
                                          const std::pair<QString, QString>& second)
{
    form.source = first.first.isEmpty() ? std::nullopt : std::optional<QString>(deleteColonInString(first.first));
    // Without a second folder the target takes the source's remote, so form.source has to be
    // assigned first.
    form.target = second.first.isEmpty() ? form.source : std::optional<QString>(deleteColonInString(second.first));
    form.sourcePath = jobEditorLocalPath(first.first, first.second);
    form.targetPath = jobEditorLocalPath(second.first, second.second);
}

QCoro::Task<QList<JobDestination>> loadJobDestinations(Job job)
{
    QList<JobDestination> destinations;
    if (!job.anotherAddTargetList.hasValue())
        co_return destinations;
    const nlohmann::ordered_json list = readOutsideJsonOrDiscarded(*job.anotherAddTargetList, kStoredJsonLimits);
    if (!list.is_array())
        co_return destinations;
    for (const auto& element : list) {
        // The first entry that is no integer ends the reading: [4, 7, "x", 9] gives the children 4
        // and 7.
        if (!element.is_number_integer())
            break;
        const qint64 id = element.get<qint64>();
        const Job child = co_await Job::get(id);
        if (!child.id.hasValue())
            continue; // the row went; the next save writes the rest only
        destinations.append({ child.dstRemote.valueOr(QString()), child.dstPath.valueOr(QString()), id });
    }
    co_return destinations;
}

// Returns the tidied text, or an empty one as soon as a single item does not fit. The accepted
// items are a number, a range and a range with a step, such as 5, 1-5 and 1-5/2; 5/2 is refused
// because a step needs a range.
QString validateCronFieldInput(const QString& text)
{
    if (text.isEmpty())
        return text;
    static const QRegularExpression item(QStringLiteral("^\\d+(-\\d+(/\\d+)?)?$"));
    const QString tidied = tidyScheduleField(text);
    if (tidied.isEmpty())
        return QString();
    for (const QString& part : tidied.split(QLatin1Char(','))) {
        if (!item.match(part).hasMatch())
            return QString();
    }
    return tidied;
}

// Takes remote and path together from one place, the configuration or the row, so that a path is
// not paired with the wrong remote. The row is used when the configuration has no remote and the
// row has one. Mind the order: the parameters give the path first, the result gives the remote
// first.
std::pair<QString, QString> resolveJobStorageSide(const QString& configPath, const QString& configRemote,
                                                  const QString& rowPath, const QString& rowRemote)
{
    if (!configRemote.isEmpty() || rowRemote.isEmpty())
        return { configRemote, configPath };
    const QString remote = deleteColonInString(rowRemote);
    return { remote, jobEditorLocalPath(remote, rowPath) };
}

// --- saving --------------------------------------------------------------------

QCoro::Task<qint64> saveJobWithChildren(JobSaveRequest request)
{
    // The request is copied into the closure because the work runs later, on the database's terms.
    auto work = [request](QSqlDatabase& c) {
        // One transaction covers the whole save, so a throw at a late step does not leave the old
        // children deleted.
        return sql::transaction(c, [&c, &request]() -> qint64 {
            const std::optional<qint64> editedId = request.job.id.toOptional();
            // Old children are not updated but removed and written anew, which also drops those
            // the user took out of the list.
            if (editedId)
                sql::remove(c, kJobEditorJobTable, QStringLiteral("isChildJob = ? AND parentId = ?"),
                            { QStringLiteral("true"), QString::number(*editedId) });
            QList<qint64> childIds;
            nlohmann::json idList = nlohmann::json::array();
            for (const auto& [child, oldId] : request.children) {
                const qint64 childId = sql::insert(c, kJobEditorJobTable, toDbValues(child));
                childIds.append(childId);
                idList.push_back(childId);
                // The new row has a new id, so history entries still pointing to the old one are
                // moved; without this the child would lose its past runs.
                if (oldId)
                    sql::update(c, kJobEditorHistoryTable, { { QStringLiteral("jobId"), childId } },
                                QStringLiteral("jobId = ?"), { *oldId });
            }
            Job job = request.job;
            if (request.listsChildren)
                job.anotherAddTargetList = QString::fromStdString(idList.dump());
            qint64 jobId = 0;
            if (editedId) {
                // The id picks the row in the condition and must not be among the columns written.
                job.id.unset();
                // No row updated means the job was deleted in the meantime; the throw undoes the
                // child rows inserted above.
                if (sql::update(c, kJobEditorJobTable, toDbValues(job), QStringLiteral("id = ?"), { *editedId }) == 0)
                    throw std::runtime_error("the job being edited no longer exists");
                jobId = *editedId;
            } else {
                jobId = sql::insert(c, kJobEditorJobTable, toDbValues(job));
            }
            // The parent's id is unknown until its row is written, so the children are linked
            // last. parentId is stored as text, as the removal above expects.
            for (qint64 childId : childIds)
                sql::update(c, kJobEditorJobTable, { { QStringLiteral("parentId"), QString::number(jobId) } },
                            QStringLiteral("id = ?"), { childId });
            return jobId;
        });
    };
    const auto db = co_await JobDatabase::database();
    co_return co_await db->run(std::move(work));
}

} // namespace cirrodesk
