/*
 * Holds the editable copy of a batch and emits changed() after edits, so that a listener can
 * redraw from the getters. startBlank, loadJob, applyContent and applyTemplate replace the whole
 * batch, while the other setters change a part of it. Schedule text exists twice, as typed in
 * _scheduleInputs and as stored in _content, and takeOverScheduleInputs moves the typed text into
 * the stored fields. Unsaved changes show as a difference between the current snapshot text and
 * the one kept by the last markAsSaved or applyContent. The steps' part of that text and their
 * issues are cached in _memo, which is compared with the current steps at each use.
 */
#include "batch/batch_workspace_state.h"

#include "batch/batch_step_list_edit.h"
#include "batch/batch_step_operation_change.h"
#include "remotes/fetch_remote_list.h"

#include <QDate>

#include <algorithm>

namespace cirrodesk {

namespace {

// The calendar on this month and the next two, focused on today, no runs.
SchedulePreview workspaceStateInitialPreview()
{
    const QDate today = QDate::currentDate();
    // Counted from the first of the month, because adding months to a day such as the 31st would
    // be cut to the length of a shorter month.
    const QDate first(today.year(), today.month(), 1);
    SchedulePreview preview;
    preview.calendarMonths = { first, first.addMonths(1), first.addMonths(2) };
    preview.focusedDay = today;
    return preview;
}

} // namespace

BatchWorkspaceState::BatchWorkspaceState(QList<BatchTemplate> builtInTemplates, QObject* parent)
    : QObject(parent)
    , _builtInTemplates(std::move(builtInTemplates))
{
    // Gives the calendar its months from the start, before any batch is opened.
    resetScheduleEditing();
}

// ---- opening ----------------------------------------------------------------------------

void BatchWorkspaceState::startBlank(const BatchWorkspaceDefaults& defaults)
{
    BatchEditorStep step = BatchEditorStep::fromType(BatchStepType::copyFolder);
    step.id = QStringLiteral("step1");
    // Path and remote are taken together: a path without its remote would point into whatever
    // remote the step has by default.
    if (!defaults.srcRemote.isEmpty()) {
        step.srcRemote = defaults.srcRemote;
        step.srcPath = defaults.srcPath;
    }
    if (!defaults.dstRemote.isEmpty()) {
        step.dstRemote = defaults.dstRemote;
        step.dstPath = defaults.dstPath;
    }
    _content = BatchFileContent {};
    _content.steps = { step };
    _content.description = QStringLiteral("Custom workflow");
    _selectedStepIndex = 0;
    _selectedTemplateId.reset();
    _isBlank = true;
    _savedBatchJobId.reset();
    _stepsUnreadable.reset();
    // Must follow the new _content, as the typed inputs are copied from its schedule fields.
    resetScheduleEditing();
    emit changed();
}

void BatchWorkspaceState::loadJob(const BatchJob& job)
{
    const BatchStepsReading reading = job.readSteps();
    std::optional<QString> problem = reading.error;
    QList<BatchStep> stored = reading.steps;
    if (!problem) {
        // One step of unknown type makes the whole list count as unreadable. Loading just the
        // others would drop that step without a word at the next save.
        for (const BatchStep& step : stored)
            if (step.type == BatchStepType::unknown) {
                problem = QStringLiteral("step \"%1\" has the unknown type \"%2\"").arg(step.id, step.unknownTypeName);
                break;
            }
    }
    QList<BatchEditorStep> steps;
    if (!problem) {
        // Sorts by the stored order number; steps with equal numbers keep their stored sequence.
        // Orders 1, 0, 0 put the second and third steps first, in that sequence, and then the
        // first.
        std::stable_sort(stored.begin(), stored.end(),
                         [](const BatchStep& a, const BatchStep& b) { return a.order < b.order; });
        for (const BatchStep& step : stored)
            steps.append(BatchEditorStep::fromBatchStep(step));
    }
    // Covers unreadable steps as well as a job stored with none, so the editor has a step to
    // select at index 0.
    if (steps.isEmpty())
        steps.append(BatchEditorStep::fromType(BatchStepType::copyFolder));
    // While this is set, canSave() answers false, which keeps the placeholder step from replacing
    // the stored steps.
    _stepsUnreadable = problem;
    _content.steps = steps;
    _content.title = job.title.valueOr(QString());
    _content.description = job.description.valueOr(QString());
    _content.risk = templateRiskFromString(job.risk.valueOr(QStringLiteral("MEDIUM")));
    _content.scheduleEnabled = job.scheduleEnabled.valueOr(0);
    _content.scheduleMinutes = job.scheduleMinutes.valueOr(QString());
    _content.scheduleHours = job.scheduleHours.valueOr(QString());
    _content.scheduleDaysOfWeek = job.scheduleDaysOfWeek.valueOr(QString());
    _content.scheduleDaysOfMonth = job.scheduleDaysOfMonth.valueOr(QString());
    _content.scheduleMonths = job.scheduleMonths.valueOr(QString());
    _savedBatchJobId = job.id.toOptional();
    _selectedStepIndex = 0;
    _selectedTemplateId.reset();
    _isBlank = false;
    resetScheduleEditing();
    emit changed();
}

// ---- the batch --------------------------------------------------------------------------

void BatchWorkspaceState::setTitle(const QString& title)
{
    if (title == _content.title)
        return;
    _content.title = title;
    emit changed();
}

void BatchWorkspaceState::applyContent(const BatchFileContent& content)
{
    _content = content;
    _selectedStepIndex = 0;
    resetScheduleEditing();
    // Forgetting the id makes the next save insert a new row rather than overwrite the job that
    // was open before.
    _savedBatchJobId.reset();
    _selectedTemplateId.reset();
    _isBlank = false;
    _stepsUnreadable.reset();
    // Taken last, once the content is in place, so the batch just applied counts as unchanged.
    _savedSnapshot = snapshot();
    emit changed();
}

void BatchWorkspaceState::applyTemplate(const BatchTemplate& batchTemplate)
{
    BatchFileContent content;
    content.title = batchTemplate.name;
    content.description = batchTemplate.description;
    content.risk = batchTemplate.risk;
    content.steps = batchTemplateStepsForApply(batchTemplate);
    // The applied template is no edit: only its name in the bar changes.
    _selectedTemplateId = batchTemplate.id;
    // applyContent() clears the selected template, so the id is kept here and put back afterwards.
    // Listeners to its changed() see no selection yet; the second changed() below tells them of
    // it.
    const std::optional<QString> selected = _selectedTemplateId;
    applyContent(content);
    _selectedTemplateId = selected;
    emit changed();
}

BatchJob BatchWorkspaceState::editedBatchJob(const QString& fallbackTitle) const
{
    QList<BatchStep> steps;
    // The position in the list becomes the order, whatever order number the editor step carries.
    for (qsizetype i = 0; i < _content.steps.size(); ++i)
        steps.append(_content.steps[i].toBatchStep(i));
    BatchJob job;
    const QString title = _content.title.trimmed();
    job.title = title.isEmpty() ? fallbackTitle : title;
    job.setSteps(steps);
    return job;
}

// ---- unsaved changes --------------------------------------------------------------------

QString BatchWorkspaceState::snapshot() const
{
    QString text;
    for (const QString& part : { _content.title, _content.description, templateRiskName(_content.risk),
                                 QString::number(_content.scheduleEnabled), _content.scheduleMinutes,
                                 _content.scheduleHours, _content.scheduleDaysOfWeek, _content.scheduleDaysOfMonth,
                                 _content.scheduleMonths }) {
        text += part;
        text += u'|';
    }
    // The steps' text is built only when the memo has none for the current steps; a change of
    // title reuses it. This method is const but can write to _memo, so it must not run on two
    // threads at once.
    StepsMemo& memo = stepsMemo();
    if (!memo.snapshotValid) {
        memo.snapshot.clear();
        for (const BatchEditorStep& step : _content.steps) {
            memo.snapshot += step.snapshotText();
            memo.snapshot += u';';
        }
        memo.snapshotValid = true;
    }
    text += memo.snapshot;
    return text;
}

BatchWorkspaceState::StepsMemo& BatchWorkspaceState::stepsMemo() const
{
    // Compares by value, so replacing a step with an equal one keeps the memo. Any difference
    // starts a new one, which drops the issues and the snapshot text together.
    if (!_memo.valid || _memo.steps != _content.steps) {
        _memo = StepsMemo {};
        // A list of its own: sharing the steps' list would make the next
        // change of a step copy the list, and a step handed out by
        // currentStep() would then point into a list that goes away.
        _memo.steps = QList<BatchEditorStep>(_content.steps.cbegin(), _content.steps.cend());
        _memo.valid = true;
    }
    return _memo;
}

void BatchWorkspaceState::markAsSaved()
{
    // Uses the stored schedule fields, not the typed inputs. Inputs not taken over before this
    // call still count as a change.
    _savedSnapshot = snapshot();
    emit changed();
}

bool BatchWorkspaceState::hasChanges() const
{
    // Schedule inputs typed but not yet taken over are unsaved too.
    return snapshot() != _savedSnapshot || _scheduleInputs.tidied() != scheduleFields();
}

void BatchWorkspaceState::setSaving(bool saving)
{
    // Listeners hear only real changes of the flag.
    if (saving == _isSaving)
        return;
    _isSaving = saving;
    emit changed();
}

bool BatchWorkspaceState::canSave() const
{
    return !_isSaving && !_stepsUnreadable && hasChanges() && !hasAnyMissingRequiredFields(_content.steps);
}

// ---- checks -----------------------------------------------------------------------------

QSet<QString> BatchWorkspaceState::configuredRemotes() const
{
    const QStringList names = FetchRemoteList::instance().remoteNames();
    return QSet<QString>(names.begin(), names.end());
}

BatchStepIssues BatchWorkspaceState::stepIssues(int index) const
{
    // Worked out afresh for this one step, without the memo that issues() uses.
    return batchStepIssues(_content.steps, index, configuredRemotes());
}

QList<BatchStepIssues> BatchWorkspaceState::issues() const
{
    const QSet<QString> remotes = configuredRemotes();
    StepsMemo& memo = stepsMemo();
    // The issues depend on the configured remotes as well as on the steps, so a remote added or
    // removed makes them stale even if no step changed. A new memo has an empty list, whose size
    // differs as soon as there is a step.
    if (memo.issues.size() != _content.steps.size() || memo.remotes != remotes) {
        memo.issues = batchStepsIssues(_content.steps, remotes);
        memo.remotes = remotes;
    }
    return memo.issues;
}

// ---- steps ------------------------------------------------------------------------------

const BatchEditorStep* BatchWorkspaceState::currentStep() const
{
    // With three steps, index 3 is the schedule node and gives null. Otherwise the pointer leads
    // into the list itself, so it must not be kept across a call that adds, moves or deletes
    // steps.
    if (_selectedStepIndex < 0 || _selectedStepIndex >= _content.steps.size())
        return nullptr;
    return &_content.steps[_selectedStepIndex];
}

void BatchWorkspaceState::selectStep(int index)
{
    if (index < 0 || index > _content.steps.size())
        return;
    _selectedStepIndex = index;
    emit changed();
}

void BatchWorkspaceState::addStep(BatchStepType type)
{
    BatchEditorStep step = BatchEditorStep::fromType(type);
    // Ids count from 1 and orders from 0: added to two steps, the new one is "step3" with order 2
    // and selected index 2.
    step.id = QStringLiteral("step") + QString::number(_content.steps.size() + 1);
    step.order = _content.steps.size();
    _content.steps.append(step);
    _selectedStepIndex = int(_content.steps.size()) - 1;
    emit changed();
}

void BatchWorkspaceState::moveStep(int from, int to)
{
    const int count = int(_content.steps.size());
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return;
    // The reordering also works out where the selection goes, so the index must be taken from its
    // answer.
    _selectedStepIndex = reorderBatchStep(_content.steps, from, to, _selectedStepIndex);
    emit changed();
}

bool BatchWorkspaceState::deleteStep(int index, const BatchEditorStep& expected)
{
    // The comparison guards against a list that changed between the question and the answer: index
    // may now hold another step, and then nothing is deleted.
    if (_content.steps.size() <= 1 || index < 0 || index >= _content.steps.size()
        || _content.steps[index] != expected)
        return false;
    _selectedStepIndex = deleteBatchStep(_content.steps, index, _selectedStepIndex);
    emit changed();
    return true;
}

void BatchWorkspaceState::replaceStep(int index, const BatchEditorStep& step)
{
    if (index < 0 || index >= _content.steps.size())
        return;
    _content.steps[index] = step;
    emit changed();
}

void BatchWorkspaceState::editStep(const QString& stepId, const std::function<void(BatchEditorStep&)>& change)
{
    for (qsizetype i = 0; i < _content.steps.size(); ++i) {
        // The first step with the id is changed and the search ends there.
        if (_content.steps[i].id != stepId)
            continue;
        // The change works on a copy, so the list is replaced in one go and changed() comes once,
        // after the edit is complete.
        BatchEditorStep step = _content.steps[i];
        change(step);
        replaceStep(int(i), step);
        return;
    }
}

std::optional<QString> BatchWorkspaceState::changeOperation(BatchStepType type)
{
    const BatchEditorStep* step = currentStep();
    // Choosing the type the step already has is no edit, so no signal is sent.
    if (!step || step->type == type || type == BatchStepType::unknown)
        return std::nullopt;
    // Built as a separate value before the list is written, since step points into that list.
    const BatchEditorStep next = batchStepWithOperation(*step, type);
    replaceStep(_selectedStepIndex, next);
    return next.id;
}

// ---- schedule ---------------------------------------------------------------------------

void BatchWorkspaceState::setScheduleEnabled(bool enabled)
{
    _content.scheduleEnabled = enabled ? 1 : 0;
    emit changed();
}

CronFieldTexts BatchWorkspaceState::scheduleFields() const
{
    return { _content.scheduleMinutes, _content.scheduleHours, _content.scheduleDaysOfWeek,
             _content.scheduleDaysOfMonth, _content.scheduleMonths };
}

void BatchWorkspaceState::setScheduleInputs(const CronFieldTexts& inputs)
{
    if (inputs == _scheduleInputs)
        return;
    _scheduleInputs = inputs;
    emit changed();
}

void BatchWorkspaceState::takeOverScheduleInputs()
{
    // The tidied texts go to both places, so the inputs then show what is stored and no longer
    // differ from it.
    const CronFieldTexts tidy = _scheduleInputs.tidied();
    _content.scheduleMinutes = tidy.minutes;
    _content.scheduleHours = tidy.hours;
    _content.scheduleDaysOfWeek = tidy.daysOfWeek;
    _content.scheduleDaysOfMonth = tidy.daysOfMonth;
    _content.scheduleMonths = tidy.months;
    _scheduleInputs = tidy;
    emit changed();
}

void BatchWorkspaceState::resetScheduleInputs()
{
    _scheduleInputs = scheduleFields();
    emit changed();
}

void BatchWorkspaceState::resetScheduleEditing()
{
    // Sends no signal itself; the opening methods call it midway and emit changed() when their
    // other fields are set.
    _scheduleInputs = scheduleFields();
    _schedulePreview = workspaceStateInitialPreview();
}

bool BatchWorkspaceState::previewSchedule()
{
    // Comes before the empty test, so inputs that were cleared are stored as cleared even when
    // there is nothing to simulate.
    takeOverScheduleInputs();
    const CronFieldTexts fields = scheduleFields();
    if (fields.isEmpty())
        return false;
    const SchedulePreview computed = computeSchedulePreview(fields);
    // Copied field by field, because focusedDay must survive when the schedule has no run.
    _schedulePreview.nextRunTimes = computed.nextRunTimes;
    _schedulePreview.markedDays = computed.markedDays;
    if (computed.calendarMonths.isEmpty()) {
        // No run: no tabs and no list; the calendar keeps its focus.
        _schedulePreview.calendarMonths.clear();
        _schedulePreview.calendarYears.clear();
        _schedulePreview.selectedTab = 0;
    } else {
        _schedulePreview.calendarMonths = computed.calendarMonths;
        _schedulePreview.calendarYears = computed.calendarYears;
        // A new simulation can have fewer months than the last, so the tab goes back to the first
        // and the focus to the month it shows.
        _schedulePreview.selectedTab = 0;
        _schedulePreview.focusedDay = computed.calendarMonths.first();
    }
    emit changed();
    return true;
}

void BatchWorkspaceState::selectScheduleMonth(int index)
{
    if (index < 0 || index >= _schedulePreview.calendarMonths.size())
        return;
    _schedulePreview.selectedTab = index;
    // The focus moves with the tab, so the calendar shows the chosen month.
    _schedulePreview.focusedDay = _schedulePreview.calendarMonths[index];
    emit changed();
}

// ---- templates --------------------------------------------------------------------------

void BatchWorkspaceState::setUserTemplates(const QList<BatchTemplate>& templates)
{
    _userTemplates = templates;
    // The new list must already be in place, as selectedTemplate() searches it. An id found
    // neither there nor among the built-in templates is dropped, so the selection does not name a
    // missing template.
    if (_selectedTemplateId && !selectedTemplate())
        _selectedTemplateId.reset();
    emit changed();
}

std::optional<BatchTemplate> BatchWorkspaceState::selectedTemplate() const
{
    if (!_selectedTemplateId)
        return std::nullopt;
    // Built-in templates come first in this list, so if a user template had the same id, the
    // built-in one would be answered.
    for (const BatchTemplate& candidate : allTemplates())
        if (candidate.id == *_selectedTemplateId)
            return candidate;
    return std::nullopt;
}

} // namespace cirrodesk
