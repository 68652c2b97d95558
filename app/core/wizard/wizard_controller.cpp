/*
 * Moves the wizard through its steps and records what the user enters. A change to the state takes
 * one path: a method fills a WizardStateChange with the fields it alters, and publish merges it
 * and emits changed(); reset() alone replaces the state directly. The step list is not stored but
 * worked out from task and skipRemoteSetup, so stepIndex has a meaning only for the list those two
 * give. The pending holders and the persisted records lie outside this state, and changing them
 * does not emit changed().
 */
#include "wizard/wizard_controller.h"

#include "base/service_slot.h"
#include "base/signal_wait.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <QTimer>

#include <algorithm>

namespace cirrodesk {

namespace {

ServiceSlot<WizardController> g_wizardControllerSlot;

// Works on its own copy of the list and returns it. Blank names and names already present leave it
// unchanged; the comparison is case-sensitive, so "Drive" and "drive" are two entries.
QStringList wizardWithName(QStringList names, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty() && !names.contains(trimmed))
        names.append(trimmed);
    return names;
}

QStringList wizardWithoutName(QStringList names, const QString& name)
{
    // Trimming here matches the trimmed form that wizardWithName stores; an untrimmed name would
    // find nothing.
    names.removeAll(name.trimmed());
    return names;
}

} // namespace

void WizardVerifyRun::finish()
{
    if (_finished)
        return;
    // The flag is set before the signal, so a slot or waiter woken by finished() already sees
    // isFinished() as true.
    _finished = true;
    emit finished();
}

// The run is taken by value so that this coroutine shares its ownership: it stays alive while
// suspended, even if setPendingVerify replaces it meanwhile. A null run counts as ended.
QCoro::Task<bool> WizardVerifyRun::waitFor(std::shared_ptr<WizardVerifyRun> run, std::chrono::milliseconds limit)
{
    if (!run || run->isFinished())
        co_return true;
    co_await signalWithin(run.get(), &WizardVerifyRun::finished, limit);
    // The flag decides, not how the wait ended: after a timeout it is false unless the run has
    // ended by then.
    co_return run->isFinished();
}

WizardMountSettings WizardMountSettings::of(const WizardState& s)
{
    // The values are matched by position, so their order must follow the field order of
    // WizardMountSettings. Swapping two of the same type would still compile.
    return { s.mountRemote, s.mountRemotePath, s.mountPoint, s.volumeName, s.mountType,
             s.readOnly,    s.networkDrive,    s.cacheMode,  s.autoMount };
}

WizardController::WizardController(QObject* parent)
    : QObject(parent)
{
}

WizardController::~WizardController() { g_wizardControllerSlot.uninstall(this); }

WizardController& WizardController::instance() { return g_wizardControllerSlot.get(); }

void WizardController::setInstance(WizardController* controller) { g_wizardControllerSlot.install(controller); }

// The new state is in place before changed() is emitted, so slots that call state() or
// currentStep() read the new values. The signal goes out even if the change leaves everything
// equal.
void WizardController::publish(const WizardStateChange& change)
{
    _state = _state.copyWith(change);
    emit changed();
}

QList<WizardStep> WizardController::steps() const
{
    if (!_state.task)
        return {};
    return stepsForTask(*_state.task, _state.skipRemoteSetup);
}

int WizardController::totalSteps() const { return int(steps().size()); }

WizardStep WizardController::currentStep() const
{
    const QList<WizardStep> list = steps();
    if (list.isEmpty())
        return { QStringLiteral("welcome"), WizardPhase::welcome };
    // The list can become shorter than the index: with 5 steps, index 7 gives step 4, the last.
    // The empty list is handled above because clamp needs an upper bound not below the lower one.
    return list.at(std::clamp(_state.stepIndex, 0, int(list.size()) - 1));
}

bool WizardController::canGoNext() const { return isStepValid(currentStep().id, _state); }

// Once the task has completed there is no way back, so finished work is not gone through again.
bool WizardController::canGoBack() const { return _state.stepIndex >= 1 && !_state.completedSuccessfully; }

// Index and skip flag return to their start together with the task, as both belong to the old
// task's list. Values entered in other fields stay.
void WizardController::selectTask(WizardTask task)
{
    WizardStateChange change;
    change.task = task;
    change.stepIndex = 0;
    change.skipRemoteSetup = false;
    publish(change);
}

void WizardController::goNext()
{
    // Stops at the last step, and also without a task: totalSteps() is then 0, and 0 >= -1 holds.
    // It does not ask canGoNext(), so callers must check that the step is valid.
    if (_state.stepIndex >= totalSteps() - 1)
        return;
    // Decided before publish sets startLogged, so the start is reported on the first move forward
    // only. Choosing another task leaves the flag set and sends no second start.
    const bool sendStart = !_state.startLogged && _state.task;
    if (sendStart)
        logWizardStart(*_state.task);
    WizardStateChange change;
    change.stepIndex = _state.stepIndex + 1;
    if (sendStart)
        change.startLogged = true;
    publish(change);
    // Comes after publish so that currentStep() is the step just entered. Going back and forward
    // again reports the step again.
    if (_state.task)
        logWizardStep(*_state.task, currentStep().id);
}

void WizardController::goBack()
{
    if (!canGoBack())
        return;
    WizardStateChange change;
    change.stepIndex = _state.stepIndex - 1;
    publish(change);
}

void WizardController::skipRemote()
{
    if (!_state.task)
        return;
    // The index must be counted in the shortened list, since steps() returns that one once
    // skipRemoteSetup is set. If two steps precede the first operation step there, stepIndex
    // becomes 2. Flag and index go out in one change, so no listener sees an index that belongs to
    // the other list.
    const QList<WizardStep> shortList = stepsForTask(*_state.task, true);
    const auto first = std::find_if(shortList.begin(), shortList.end(),
                                    [](const WizardStep& step) { return step.phase == WizardPhase::operation; });
    WizardStateChange change;
    change.skipRemoteSetup = true;
    change.stepIndex = first == shortList.end() ? 0 : int(first - shortList.begin());
    publish(change);
}

void WizardController::adoptExistingRemote()
{
    WizardStateChange change;
    change.browseRemote = QStringLiteral("icloud-photos");
    publish(change);
    // Publishes a second time, so listeners get two changed() signals. Without a task this call
    // does nothing and only the browse remote is set.
    skipRemote();
}

// The persisted records are cleared before the signal, so listeners find no leftovers of the last
// session. The pending remote and the pending verification are kept; they are changed through
// their own setters.
void WizardController::reset()
{
    persistedJob.reset();
    persistedMount.reset();
    persistedMountSettings.reset();
    _state = WizardState();
    emit changed();
}

void WizardController::setProvider(const QString& baseName)
{
    WizardStateChange change;
    change.providerBaseName = baseName;
    publish(change);
}

void WizardController::setRemoteName(const QString& name)
{
    WizardStateChange change;
    change.remoteName = name;
    publish(change);
}

void WizardController::setRemoteNameTaken(bool taken)
{
    WizardStateChange change;
    change.remoteNameTaken = taken;
    publish(change);
}

void WizardController::setRequiredOptionsMissing(bool missing)
{
    WizardStateChange change;
    change.requiredOptionsMissing = missing;
    publish(change);
}

void WizardController::setVerifyChecks(const QList<WizardCheck>& checks)
{
    WizardStateChange change;
    change.verifyChecks = checks;
    publish(change);
}

void WizardController::setMount(const WizardMountChange& m)
{
    WizardStateChange change;
    // Fields the caller left out are copied as nullopt and so keep their present value in the
    // state.
    change.mountRemote = m.remote;
    change.mountRemotePath = m.path;
    change.mountPoint = m.mountPoint;
    change.volumeName = m.volumeName;
    change.mountType = m.mountType;
    change.readOnly = m.readOnly;
    change.networkDrive = m.networkDrive;
    change.cacheMode = m.cacheMode;
    change.autoMount = m.autoMount;
    publish(change);
}

void WizardController::setMountPointBlocked(bool blocked)
{
    WizardStateChange change;
    change.mountPointBlocked = blocked;
    publish(change);
}

void WizardController::setJob(const WizardJobChange& j)
{
    WizardStateChange change;
    change.srcRemote = j.srcRemote;
    change.srcPath = j.srcPath;
    change.dstRemote = j.dstRemote;
    change.dstPath = j.dstPath;
    change.maxSize = j.maxSize;
    change.maxAge = j.maxAge;
    change.maxDepth = j.maxDepth;
    publish(change);
}

void WizardController::setBrowse(const QString& path, const QString& remote)
{
    WizardStateChange change;
    change.browsePath = path;
    change.browseRemote = remote;
    publish(change);
}

void WizardController::setCrypt(const WizardCryptChange& c)
{
    WizardStateChange change;
    change.cryptSourceRemote = c.sourceRemote;
    change.cryptSourcePath = c.sourcePath;
    change.cryptName = c.name;
    change.cryptPassword = c.password;
    change.cryptPassword2 = c.password2;
    change.cryptSalt = c.salt;
    change.filenameEncryption = c.filenameEncryption;
    change.encryptFolderNames = c.encryptFolderNames;
    change.encryptFileContents = c.encryptFileContents;
    publish(change);
}

void WizardController::setCryptNameTaken(bool taken)
{
    WizardStateChange change;
    change.cryptNameTaken = taken;
    publish(change);
}

void WizardController::setDryRun(const std::optional<WizardDryRunResult>& result)
{
    WizardStateChange change;
    // An unset field means "keep", so removing a result needs the explicit WizardClear marker.
    // setExec does the same for its error message.
    if (result)
        change.dryRun = *result;
    else
        change.dryRun = WizardClear {};
    publish(change);
}

void WizardController::setDryRunSkipped(bool skipped)
{
    WizardStateChange change;
    change.dryRunSkipped = skipped;
    publish(change);
}

void WizardController::setExec(WizardExecPhase phase, const std::optional<QString>& status,
                               const std::optional<QString>& error)
{
    WizardStateChange change;
    change.execPhase = phase;
    change.statusLine = status.value_or(QString());
    if (error)
        change.errorMessage = *error;
    else
        change.errorMessage = WizardClear {};
    publish(change);
}

void WizardController::markCompletedSuccessfully()
{
    WizardStateChange change;
    change.completedSuccessfully = true;
    publish(change);
}

void WizardController::setCreatedJob(qint64 id, const QString& title)
{
    WizardStateChange change;
    change.createdJobId = id;
    change.createdJobName = title;
    publish(change);
}

void WizardController::beginVerifyAttempt()
{
    WizardStateChange change;
    // A count rather than a flag, so overlapping attempts stay pending until the last one ends.
    // Each call needs its endVerifyAttempt().
    change.verifyPending = _state.verifyPending + 1;
    publish(change);
}

void WizardController::endVerifyAttempt()
{
    WizardStateChange change;
    // A surplus end stays at 0 instead of reaching -1, which would hide the next attempt: -1 + 1
    // is 0.
    change.verifyPending = std::max(0, _state.verifyPending - 1);
    publish(change);
}

void WizardController::addSessionCreatedRemote(const QString& name)
{
    WizardStateChange change;
    change.sessionCreatedRemotes = wizardWithName(_state.sessionCreatedRemotes, name);
    publish(change);
}

void WizardController::removeSessionCreatedRemote(const QString& name)
{
    WizardStateChange change;
    change.sessionCreatedRemotes = wizardWithoutName(_state.sessionCreatedRemotes, name);
    publish(change);
}

void WizardController::setCreatedRemoteName(const QString& name)
{
    const QString trimmed = name.trimmed();
    WizardStateChange change;
    change.createdRemoteName = trimmed;
    // The provider is read from the state at this moment, so setProvider must have been called for
    // this remote first. The names below overwrite any remote picked earlier.
    change.createdRemoteProvider = _state.providerBaseName;
    change.mountRemote = trimmed;
    change.srcRemote = trimmed;
    change.cryptSourceRemote = trimmed;
    change.browseRemote = trimmed;
    publish(change);
}

std::optional<QString> WizardController::remoteReplacedBy(const std::optional<QString>& previousName,
                                                          const QString& newName) const
{
    return remoteReplacedByRename(_state, newName, previousName);
}

void WizardController::addPersistedRemotes(const QList<std::optional<QString>>& names)
{
    // Names are gathered in a local list and published once, giving one changed() for the whole
    // batch. Entries without a value are passed over.
    QStringList persisted = _state.persistedRemotes;
    for (const std::optional<QString>& name : names) {
        if (name)
            persisted = wizardWithName(persisted, *name);
    }
    WizardStateChange change;
    change.persistedRemotes = persisted;
    publish(change);
}

void WizardController::removePersistedRemote(const QString& name)
{
    WizardStateChange change;
    change.persistedRemotes = wizardWithoutName(_state.persistedRemotes, name);
    publish(change);
}

void WizardController::setPendingRemote(std::optional<PendingRemote> remote)
{
    _pendingRemote = std::move(remote);
    emit pendingRemoteChanged();
}

void WizardController::setPendingVerify(std::shared_ptr<WizardVerifyRun> run)
{
    // Only this holder's share is given up; a waitFor() still waiting on the old run keeps it
    // alive.
    _pendingVerify = std::move(run);
    emit pendingVerifyChanged();
}

void WizardController::logWizardStart(WizardTask task)
{
    Hooks::logUsageEvent(QStringLiteral("wizard_start"), { { QStringLiteral("task"), wizardTaskName(task) } });
}

void WizardController::logWizardStep(WizardTask task, const QString& step)
{
    Hooks::logUsageEvent(QStringLiteral("wizard_step"),
                         { { QStringLiteral("task"), wizardTaskName(task) }, { QStringLiteral("step"), step } });
}

// No method of this class sends this event, unlike start and step. A caller must pass the task
// before reset() clears it from the state.
void WizardController::logWizardDone(std::optional<WizardTask> task, bool success)
{
    Hooks::logUsageEvent(QStringLiteral("wizard_done"),
                         { { QStringLiteral("task"), task ? wizardTaskName(*task) : QStringLiteral("unknown") },
                           { QStringLiteral("result"), success ? QStringLiteral("success") : QStringLiteral("cancel") } });
}

} // namespace cirrodesk
