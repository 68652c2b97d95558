/*
 * Carries an edited batch between the in-memory BatchWorkspaceState and its stores: the batch job
 * table, batch files and the user templates in the preferences. A save refuses bad input, marks
 * the state as saving, checks the title and writes the row; after a successful write it starts a
 * reschedule and clears the unsaved-changes mark. The save is a coroutine, so it holds the state
 * by QPointer and tests it again after waiting, since the workspace can be destroyed while the
 * database answers. Import and export turn failures into text, and the step checks only read the
 * state and answer what the caller should ask or run.
 */
#include "batch/batch_workspace_operations.h"

#include "base/detached_task.h"
#include "base/dprint.h"
#include "base/preferences.h"
#include "batch/batch_job.h"
#include "batch/batch_schedule.h"
#include "batch/batch_script.h"
#include "batch/batch_step_list_edit.h"
#include "batch/batch_workspace_state.h"
#include "connections/connection_controller.h"
#include "jobs/job_run_hooks.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cirrodesk {

namespace {

// The selected connection wins over the stored name, so saving an existing job while another
// connection is selected moves the job to that one. The stored name counts only when nothing with
// a display name is selected, and the fixed name only when both are missing or empty.
QString workspaceOpsConnectionName(const std::optional<QString>& stored)
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    if (selected && !selected->displayName().isEmpty())
        return selected->displayName();
    if (stored && !stored->isEmpty())
        return *stored;
    return QStringLiteral("Embedded Rclone");
}

// A step with id "step2" and name "Photos" reads "step2 (Photos)"; without a name it reads just
// "step2".
QString workspaceOpsStepLabel(const BatchEditorStep& step)
{
    return step.name.isEmpty() ? step.id : step.id + QStringLiteral(" (") + step.name + u')';
}

BatchExportTexts workspaceOpsExportTexts(const BatchFileContent& content, const QDate& today)
{
    return { batchFileText(buildBatchFileJson(content, today)), buildBatchShellScript(content.title, content.steps) };
}

QString workspaceOpsReadUtf8(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // A file larger than a batch file can be is not read into memory at all.
    const QByteArray bytes = file.read(qint64(kBatchFileJsonLimits.maxBytes) + 1);
    // One byte more than the limit was asked for, so a file of exactly the limit passes, while a
    // longer one yields limit + 1 bytes and is refused without its real size being known.
    if (std::size_t(bytes.size()) > kBatchFileJsonLimits.maxBytes)
        throw std::runtime_error("The file is larger than " + std::to_string(kBatchFileJsonLimits.maxBytes)
                                 + " bytes, more than a batch file can be.");
    // Stateless makes a multi-byte character cut off at the end of the file count as an error. A
    // stateful decoder would hold it back, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding itself happens in this conversion to QString, so hasError() has a meaning only
    // after it.
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw std::runtime_error("The file is not UTF-8 text.");
    return text;
}

// The batch job row for the batch as edited, over the stored row when there
// is one.
BatchJob workspaceOpsJobRow(const BatchWorkspaceState& state, std::optional<BatchJob> stored)
{
    const BatchFileContent& content = state.content();
    // Starting from the stored row keeps its id and whatever columns are not assigned below, which
    // the update then writes back unchanged.
    BatchJob job = stored.value_or(BatchJob {});
    QList<BatchStep> steps;
    for (qsizetype i = 0; i < content.steps.size(); ++i)
        steps.append(content.steps[i].toBatchStep(i));
    job.title = content.title.trimmed();
    job.description = content.description;
    job.risk = templateRiskName(content.risk).toUpper();
    job.setSteps(steps);
    // Reads the stored connection name as the fallback before overwriting it.
    job.connectionName = workspaceOpsConnectionName(job.connectionName.toOptional());
    job.scheduleEnabled = content.scheduleEnabled;
    job.scheduleMinutes = content.scheduleMinutes;
    job.scheduleHours = content.scheduleHours;
    job.scheduleDaysOfWeek = content.scheduleDaysOfWeek;
    job.scheduleDaysOfMonth = content.scheduleDaysOfMonth;
    job.scheduleMonths = content.scheduleMonths;
    return job;
}

// Inserts or updates the row; answers the outcome (created, updated or
// recreated). Throws when the database refuses.
QCoro::Task<BatchWorkspaceSaveOutcome> workspaceOpsWrite(QPointer<BatchWorkspaceState> state)
{
    std::optional<BatchJob> stored;
    const std::optional<qint64> savedId = state->savedBatchJobId();
    if (savedId) {
        stored = co_await BatchJob::get(*savedId);
        // The state may have been destroyed during the wait, and the row below is built from it.
        if (!state)
            co_return BatchWorkspaceSaveOutcome::busy;
    }
    BatchJob job = workspaceOpsJobRow(*state, stored);
    if (stored) {
        if (!co_await BatchJob::update(job))
            throw std::runtime_error("the batch job row was not written");
        co_return BatchWorkspaceSaveOutcome::updated;
    }
    // A new batch, or one whose row went meanwhile (deleted from another
    // window): an update would write nothing, so it is inserted as a new row.
    job.created = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const qint64 id = co_await BatchJob::insert(job);
    if (!state)
        co_return BatchWorkspaceSaveOutcome::busy;
    // With the id remembered, the next save of this batch takes the update path instead of
    // inserting a second row.
    state->setSavedBatchJobId(id);
    // savedId still holds the value from before the insert, which tells a batch that lost its row
    // from one that never had any.
    co_return savedId ? BatchWorkspaceSaveOutcome::recreated : BatchWorkspaceSaveOutcome::created;
}

} // namespace

// ---- save -------------------------------------------------------------------------------

QCoro::Task<BatchWorkspaceSaveResult> saveBatchWorkspace(QPointer<BatchWorkspaceState> state)
{
    using Outcome = BatchWorkspaceSaveOutcome;
    // A second call during a running save ends here without touching the state, so the saving flag
    // stays with the call that set it.
    if (!state || state->isSaving())
        co_return BatchWorkspaceSaveResult { Outcome::busy, {} };
    const QString title = state->title().trimmed();
    if (title.isEmpty())
        co_return BatchWorkspaceSaveResult { Outcome::titleMissing, {} };
    // The schedule as typed is what gets stored. An enabled schedule that
    // names no run time is refused rather than stored.
    state->takeOverScheduleInputs();
    if (state->scheduleEnabled() && !batchScheduleFieldsValid(state->scheduleFields())) {
        // The index one past the last step stands for the schedule node: with three steps, 3 is
        // selected.
        state->selectStep(int(state->steps().size()));
        co_return BatchWorkspaceSaveResult { Outcome::scheduleInvalid, {} };
    }
    // The checks hold the saving state too, so that two quick saves of a new
    // batch cannot both insert.
    state->setSaving(true);
    BatchWorkspaceSaveResult result { Outcome::failed, {} };
    // Standard exceptions from the title check or the write become a failed outcome here, so
    // control still reaches setSaving(false) below. Otherwise the state would stay in saving and
    // refuse later saves.
    try {
        // setSaving() has just emitted changed(), and a listener may have destroyed the state,
        // hence the test before it is read.
        const std::optional<qint64> savedId = state ? state->savedBatchJobId() : std::nullopt;
        const bool unique = co_await BatchJob::isTitleUnique(title, savedId);
        if (!state)
            co_return BatchWorkspaceSaveResult { Outcome::busy, {} };
        if (!unique)
            result.outcome = Outcome::titleTaken;
        else if (state->steps().isEmpty())
            result.outcome = Outcome::noSteps;
        else
            result.outcome = co_await workspaceOpsWrite(state);
    } catch (const std::exception& error) {
        result = { Outcome::failed, QString::fromUtf8(error.what()) };
    }
    if (!state)
        co_return BatchWorkspaceSaveResult { Outcome::busy, {} };
    state->setSaving(false);
    // A taken title or an empty step list matches neither branch: nothing was written, so the
    // batch keeps its unsaved changes and no reschedule starts.
    if (result.outcome == Outcome::failed) {
        appLogError(QStringLiteral("Saving batch job \"") + title + QStringLiteral("\" failed: ") + result.failure);
    } else if (result.outcome == Outcome::created || result.outcome == Outcome::updated
               || result.outcome == Outcome::recreated) {
        // Runs on its own, so the save answers without waiting for the tasks to be rescheduled.
        runDetached(JobRunHooks::rescheduleTasks(), QStringLiteral("Reschedule after batch save"));
        state->markAsSaved();
    }
    co_return result;
}

// ---- import and export ------------------------------------------------------------------

BatchWorkspaceFileRead readBatchWorkspaceFile(const QString& path)
{
    BatchWorkspaceFileRead read;
    try {
        // When reading or parsing throws, this assignment does not happen, so imported stays empty
        // and only error is filled.
        read.imported = parseBatchFile(workspaceOpsReadUtf8(path));
    } catch (const BatchFileRefused& error) {
        // Says what the file holds and where; no internal word before it.
        read.error = QString::fromUtf8(error.what());
    } catch (const BatchFileError& error) {
        read.error = QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        // Errors from opening the file, its size and its encoding arrive here, as
        // workspaceOpsReadUtf8 throws them as plain runtime errors.
        read.error = QString::fromUtf8(error.what());
    }
    return read;
}

BatchWorkspaceExport prepareBatchWorkspaceExport(const BatchFileContent& content, const QDate& today)
{
    BatchWorkspaceExport prepared;
    const QString title = content.title.trimmed();
    // The title is trimmed first, so one of blanks only also gives "batch-job".
    prepared.initialBaseName = sanitizeExportBaseName(title.isEmpty() ? QStringLiteral("batch-job") : title);
    // The secrets are taken out of a copy; the content being edited keeps them.
    BatchFileContent withoutSecrets = content;
    withoutSecrets.steps = batchStepsWithoutSecretValues(content.steps);
    if (batchStepsHoldSecretValues(content.steps))
        prepared.withSecrets = workspaceOpsExportTexts(content, today);
    prepared.withoutSecrets = workspaceOpsExportTexts(withoutSecrets, today);
    return prepared;
}

std::optional<QString> writeBatchWorkspaceExport(const QString& path, const QString& text, bool executable)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(). Returning
    // early drops the temporary file and leaves an existing file at path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const QByteArray bytes = text.toUtf8();
    // Compares bytes, not characters: "é" is one QChar but two bytes in UTF-8.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    // Has to follow commit(), since only then is the new file at path. The owner's execute right
    // is added to the permissions it already has.
    if (executable)
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return std::nullopt;
}

// ---- templates --------------------------------------------------------------------------

BatchTemplateSaveOutcome saveBatchWorkspaceTemplate(BatchWorkspaceState& state, const BatchTemplateDetails& details,
                                                    Preferences& preferences)
{
    if (state.steps().isEmpty())
        return BatchTemplateSaveOutcome::noSteps;
    const QString name = details.name.trimmed();
    if (name.isEmpty())
        return BatchTemplateSaveOutcome::nameMissing;
    BatchTemplate created;
    // The id ("user_" + milliseconds) is given by the store under its lock.
    created.name = name;
    created.description = details.description.trimmed();
    created.categories = { QStringLiteral("user") };
    created.risk = details.risk;
    created.isBuiltIn = false;
    created.icon = BatchTemplateIcon::stars;
    for (const BatchEditorStep& step : state.steps())
        created.steps.append(step.copy());
    // The store answers the updated list, which replaces the one in the state, so both agree after
    // the call.
    state.setUserTemplates(BatchUserTemplateStore::add(preferences, created));
    return BatchTemplateSaveOutcome::saved;
}

void deleteBatchWorkspaceTemplate(BatchWorkspaceState& state, const QString& id, Preferences& preferences)
{
    // If the deleted template was the selected one, setUserTemplates() also drops that selection.
    state.setUserTemplates(BatchUserTemplateStore::remove(preferences, id));
}

std::optional<QString> loadBatchWorkspaceTemplates(BatchWorkspaceState& state, Preferences& preferences)
{
    QString setAside;
    state.setUserTemplates(BatchUserTemplateStore::load(preferences, &setAside));
    if (setAside.isEmpty())
        return std::nullopt;
    return setAside;
}

// ---- steps ------------------------------------------------------------------------------

BatchStepDeletionCheck checkBatchStepDeletion(const BatchWorkspaceState& state, int index)
{
    BatchStepDeletionCheck check;
    const QList<BatchEditorStep>& steps = state.steps();
    // Tested before the index, so a batch with a single step answers lastStep even for an index
    // outside the list.
    if (steps.size() <= 1) {
        check.outcome = BatchStepDeletionCheck::Outcome::lastStep;
        return check;
    }
    // Leaves the default outcome, outOfRange.
    if (index < 0 || index >= steps.size())
        return check;
    check.outcome = BatchStepDeletionCheck::Outcome::ask;
    // A copy of the step as it is now; handed to deleteStep() as the expected step, it stops the
    // deletion if the step at index has changed since.
    check.target = steps[index];
    for (int i : stepsReferringTo(steps, index))
        check.referringSteps.append(workspaceOpsStepLabel(steps[i]));
    return check;
}

QSet<QString> batchStepReferencedIds(const BatchEditorStep& step)
{
    // Captures the part before the dot: "{{step1.output}}" gives "step1". Both parts must be word
    // characters, so "{{ step1.output }}" with blanks inside does not match.
    static const QRegularExpression reference(QStringLiteral(R"(\{\{(\w+)\.\w+\}\})"));
    QSet<QString> ids;
    // The converted form holds the step's texts as one parameter list, so they can be searched in
    // a single loop. The order 0 has no effect on the result.
    const BatchStep converted = step.toBatchStep(0);
    for (const auto& [name, value] : converted.parameters.entries()) {
        for (auto it = reference.globalMatch(value); it.hasNext();)
            ids.insert(it.next().captured(1));
    }
    return ids;
}

std::optional<BatchSingleRunPlan> planBatchSingleRun(const BatchWorkspaceState& state, int index)
{
    const QList<BatchEditorStep>& steps = state.steps();
    if (index < 0 || index >= steps.size())
        return std::nullopt;
    BatchSingleRunPlan plan;
    plan.alone = { steps[index].toBatchStep(0) };
    const QSet<QString> referenced = batchStepReferencedIds(steps[index]);
    // Only steps before index are looked at, so a reference to the step itself or to a later one
    // adds nothing.
    for (int i = 0; i < index; ++i)
        if (referenced.contains(steps[i].id))
            plan.earlierOutputs.append(workspaceOpsStepLabel(steps[i]));
    // Takes the whole run of steps up to index, not just the referenced ones: if step3 uses
    // {{step1.output}}, step1, step2 and step3 are included. What the earlier steps need from each
    // other is thus covered without following their references.
    if (!plan.earlierOutputs.isEmpty())
        for (int i = 0; i <= index; ++i)
            plan.withEarlier.append(steps[i].toBatchStep(i));
    return plan;
}

} // namespace cirrodesk
