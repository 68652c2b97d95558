/*
 * Holds the rules that turn a wizard session record into a step list, a go-on decision per step
 * and a set of remotes to keep or remove. Changes arrive as a sparse record and are merged into a
 * copy, so the caller has to store the returned record. Step ids are plain strings shared between
 * the step lists and the validity check, and an id without a rule there counts as valid. The rules
 * about remote names compare the names created in this session with those that the record still
 * refers to. Apart from the check for a sync into the local root, which also consults the remote
 * list and the current connection, results depend only on the arguments.
 */
#include "wizard/wizard_state.h"

#include "compare/compare_location.h"
#include "connections/connection_controller.h"
#include "rc/rclone_path.h"

#include <QRegularExpression>

#include <algorithm>

namespace cirrodesk {

namespace {

// Overload resolution picks one of three merge rules from the types of field and change. In this
// one the field always has a value, and an absent change leaves it alone.
template <typename T>
void wizardStateTake(T& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
}

// An absent change means "keep", so this overload can set or replace an optional field but cannot
// empty it.
template <typename T>
void wizardStateTake(std::optional<T>& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
}

// Three cases are possible: absent keeps the field, WizardClear empties it, and a value replaces
// it. The absent case must be ruled out before the variant is read.
template <typename T>
void wizardStateTake(std::optional<T>& field, const WizardClearable<T>& value)
{
    if (!value)
        return;
    if (std::holds_alternative<WizardClear>(*value))
        field.reset();
    else
        field = std::get<T>(*value);
}

QList<WizardStep> wizardOperationSteps(WizardTask task)
{
    // An id added here that should hold the user back also needs a rule in isStepValid, which lets
    // unknown ids pass.
    const auto op = [](const char* id) { return WizardStep { QString::fromLatin1(id), WizardPhase::operation }; };
    switch (task) {
    case WizardTask::mount:
        return { op("mount_path"), op("mount_point"), op("mount_options"), op("mount_review"), op("execute") };
    case WizardTask::crypt:
        return { op("crypt_source"), op("crypt_create"), op("crypt_options"), op("crypt_review"), op("execute") };
    // Backup and sync share their steps; what differs is that the "dest" step refuses the local
    // root for sync only.
    case WizardTask::backup:
    case WizardTask::sync:
        return { op("source"), op("dest"), op("op_options"), op("dryrun"), op("execute") };
    // Compare reuses the "source" and "dest" ids, and with them their validity rules, but has no
    // execute step.
    case WizardTask::compare:
        return { op("source"), op("dest"), op("compare_review") };
    case WizardTask::browse:
        return { op("browse_path") };
    }
    return {};
}

void wizardAddTrimmedOnce(QStringList& names, const std::optional<QString>& name)
{
    if (!name)
        return;
    // Trimming comes before the duplicate test, so " a " and "a" count as one name. The comparison
    // is case-sensitive.
    const QString trimmed = name->trimmed();
    if (!trimmed.isEmpty() && !names.contains(trimmed))
        names.append(trimmed);
}

} // namespace

QString wizardTaskName(WizardTask task)
{
    switch (task) {
    case WizardTask::mount:
        return QStringLiteral("mount");
    case WizardTask::crypt:
        return QStringLiteral("crypt");
    case WizardTask::backup:
        return QStringLiteral("backup");
    case WizardTask::sync:
        return QStringLiteral("sync");
    case WizardTask::compare:
        return QStringLiteral("compare");
    case WizardTask::browse:
        return QStringLiteral("browse");
    }
    return QString();
}

WizardCheck WizardCheck::copyWith(WizardCheckStatus newStatus, std::optional<QString> newError) const
{
    WizardCheck copy = *this;
    copy.status = newStatus;
    // An omitted error keeps the old text even when the status moves on, for example from failed
    // to running. Passing an empty string replaces it.
    if (newError)
        copy.error = std::move(newError);
    return copy;
}

WizardState WizardState::copyWith(const WizardStateChange& c) const
{
    // Each field of WizardStateChange needs its line below; without one, a change to that field
    // would be dropped silently. Fields are merged independently, so a new remoteName does not
    // refresh remoteNameTaken, and the caller has to pass both.
    WizardState s = *this;
    wizardStateTake(s.task, c.task);
    wizardStateTake(s.stepIndex, c.stepIndex);
    wizardStateTake(s.skipRemoteSetup, c.skipRemoteSetup);
    wizardStateTake(s.providerBaseName, c.providerBaseName);
    wizardStateTake(s.remoteName, c.remoteName);
    wizardStateTake(s.remoteNameTaken, c.remoteNameTaken);
    wizardStateTake(s.cryptNameTaken, c.cryptNameTaken);
    wizardStateTake(s.mountPointBlocked, c.mountPointBlocked);
    wizardStateTake(s.requiredOptionsMissing, c.requiredOptionsMissing);
    wizardStateTake(s.createdRemoteName, c.createdRemoteName);
    wizardStateTake(s.createdRemoteProvider, c.createdRemoteProvider);
    // Lists are replaced as a whole, not merged, so a caller that adds one name must pass the
    // complete new list.
    wizardStateTake(s.sessionCreatedRemotes, c.sessionCreatedRemotes);
    wizardStateTake(s.persistedRemotes, c.persistedRemotes);
    wizardStateTake(s.verifyChecks, c.verifyChecks);
    wizardStateTake(s.verifyPending, c.verifyPending);
    wizardStateTake(s.mountRemote, c.mountRemote);
    wizardStateTake(s.mountRemotePath, c.mountRemotePath);
    wizardStateTake(s.mountPoint, c.mountPoint);
    wizardStateTake(s.volumeName, c.volumeName);
    wizardStateTake(s.mountType, c.mountType);
    wizardStateTake(s.readOnly, c.readOnly);
    wizardStateTake(s.networkDrive, c.networkDrive);
    wizardStateTake(s.cacheMode, c.cacheMode);
    wizardStateTake(s.autoMount, c.autoMount);
    wizardStateTake(s.srcRemote, c.srcRemote);
    wizardStateTake(s.srcPath, c.srcPath);
    wizardStateTake(s.dstRemote, c.dstRemote);
    wizardStateTake(s.dstPath, c.dstPath);
    wizardStateTake(s.maxSize, c.maxSize);
    wizardStateTake(s.maxAge, c.maxAge);
    wizardStateTake(s.maxDepth, c.maxDepth);
    wizardStateTake(s.createdJobId, c.createdJobId);
    wizardStateTake(s.createdJobName, c.createdJobName);
    wizardStateTake(s.cryptSourceRemote, c.cryptSourceRemote);
    wizardStateTake(s.cryptSourcePath, c.cryptSourcePath);
    wizardStateTake(s.cryptName, c.cryptName);
    wizardStateTake(s.cryptPassword, c.cryptPassword);
    wizardStateTake(s.cryptPassword2, c.cryptPassword2);
    wizardStateTake(s.cryptSalt, c.cryptSalt);
    wizardStateTake(s.filenameEncryption, c.filenameEncryption);
    wizardStateTake(s.encryptFolderNames, c.encryptFolderNames);
    wizardStateTake(s.encryptFileContents, c.encryptFileContents);
    wizardStateTake(s.browseRemote, c.browseRemote);
    wizardStateTake(s.browsePath, c.browsePath);
    wizardStateTake(s.execPhase, c.execPhase);
    wizardStateTake(s.statusLine, c.statusLine);
    // This field and dryRun use the clearable overload, the only way for a copy to set an optional
    // field back to none.
    wizardStateTake(s.errorMessage, c.errorMessage);
    wizardStateTake(s.dryRun, c.dryRun);
    wizardStateTake(s.dryRunSkipped, c.dryRunSkipped);
    wizardStateTake(s.completedSuccessfully, c.completedSuccessfully);
    wizardStateTake(s.startLogged, c.startLogged);
    return s;
}

QList<WizardStep> stepsForTask(WizardTask task, bool skipRemoteSetup)
{
    QList<WizardStep> steps { { QStringLiteral("welcome"), WizardPhase::welcome } };
    // A full mount run has 1 + 3 + 5 + 1 = 10 steps, and browse without remote setup has 3.
    // Skipping the setup moves every later step forward by three positions, which matters to
    // anything that holds an index into the list.
    if (!skipRemoteSetup) {
        steps.append({ QStringLiteral("provider"), WizardPhase::remote });
        steps.append({ QStringLiteral("configure"), WizardPhase::remote });
        steps.append({ QStringLiteral("verify"), WizardPhase::remote });
    }
    steps.append(wizardOperationSteps(task));
    steps.append({ QStringLiteral("done"), WizardPhase::done });
    return steps;
}

int phaseDotCount(const QList<WizardStep>& steps, WizardPhase phase)
{
    // For a mount list this gives 5 for the operation phase, and 3 for the remote phase or 0 when
    // remote setup is skipped.
    return int(std::count_if(steps.begin(), steps.end(), [phase](const WizardStep& step) { return step.phase == phase; }));
}

bool isSyncIntoLocalRoot(const WizardState& s)
{
    // Other tasks and an unset destination are answered before the location is resolved, so the
    // lookup runs only when its result matters.
    if (s.task != WizardTask::sync || s.dstRemote.isEmpty())
        return false;
    // Judged where the destination really lies: an alias is followed to its
    // target and a remote of the local backend is the local disk, as the
    // compare's same-folder check reads them.
    const CompareLocation where = resolveCompareLocation(s.dstRemote, s.dstPath, compareRemoteListLookup(),
                                                         ConnectionController::instance().isWindows());
    // Both conditions are needed: a root that is not on the local disk can also have no segments,
    // and a local path with at least one folder below the root is allowed.
    return where.local && where.segments.isEmpty();
}

bool isStepValid(const QString& id, const WizardState& s)
{
    if (id == QLatin1String("welcome"))
        return s.task.has_value();
    if (id == QLatin1String("provider"))
        return s.providerBaseName.has_value();
    // The two flags are only read here. Whoever changes the name or the options must update them,
    // or this answer is out of date.
    if (id == QLatin1String("configure"))
        return remoteNameCharsetValid(s.remoteName) && !s.remoteNameTaken && !s.requiredOptionsMissing;
    // Only the number of outstanding checks counts, not how they ended. The initial record has 0
    // here and passes too.
    if (id == QLatin1String("verify"))
        return s.verifyPending == 0;
    if (id == QLatin1String("mount_path"))
        return !s.mountRemote.isEmpty();
    if (id == QLatin1String("mount_point"))
        return !s.mountPoint.trimmed().isEmpty() && !s.mountPointBlocked;
    if (id == QLatin1String("source"))
        return !s.srcRemote.isEmpty();
    // Backup, sync and compare all reach this rule; the second condition can fail only for sync.
    if (id == QLatin1String("dest"))
        return !s.dstRemote.isEmpty() && !isSyncIntoLocalRoot(s);
    // A preview that found nothing to copy still counts as a result. Clearing dryRun closes the
    // step again unless the preview was skipped.
    if (id == QLatin1String("dryrun"))
        return s.dryRun.has_value() || s.dryRunSkipped;
    if (id == QLatin1String("crypt_source"))
        return !s.cryptSourceRemote.isEmpty();
    // The passwords are compared exactly, without trimming, so a stray space in one of them keeps
    // the step closed.
    if (id == QLatin1String("crypt_create"))
        return remoteNameCharsetValid(s.cryptName) && !s.cryptNameTaken && !s.cryptPassword.isEmpty()
            && s.cryptPassword == s.cryptPassword2 && !s.cryptSalt.isEmpty();
    if (id == QLatin1String("browse_path"))
        return !s.browseRemote.isEmpty();
    // mount_options, mount_review, op_options, compare_review, crypt_options,
    // crypt_review, execute, done and any other id.
    return true;
}

bool remoteNameCharsetValid(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || name.startsWith(QLatin1Char(' '))
        || name.endsWith(QLatin1Char(' ')))
        return false;
    // The hyphen stands last in the brackets so that it means itself and not a range. "my drive"
    // passes, while "-x", "a " and names with accented letters fail.
    static const QRegularExpression allowed(QStringLiteral("^[0-9A-Za-z_.+@ -]+$"));
    return allowed.match(name).hasMatch();
}

bool isRemoteNameTaken(const QString& name, const std::optional<QString>& createdRemoteName,
                       bool existsInConfiguration, bool providerChanged, const QStringList& sessionCreatedRemotes)
{
    if (!existsInConfiguration)
        return false;
    const QString trimmed = name.trimmed();
    // This test must come before the session test, which would allow the name. If the session
    // created "box" and the provider then changed, "box" is refused here, while other names from
    // this session remain allowed.
    if (providerChanged && createdRemoteName && trimmed == createdRemoteName->trimmed())
        return true;
    // Only the typed name is trimmed, so the match relies on the session list holding trimmed
    // names.
    return !sessionCreatedRemotes.contains(trimmed);
}

QStringList retainedRemotes(const WizardState& s)
{
    QStringList names;
    // The remotes of all tasks are collected, not just those of the current one, so a remote
    // picked for a task the user has since left still counts as retained. Wrapping the plain
    // strings in optionals lets one loop handle them together with createdRemoteName, and blank
    // ones drop out in the helper.
    for (const std::optional<QString>& name :
         { s.createdRemoteName, std::optional(s.mountRemote), std::optional(s.srcRemote), std::optional(s.dstRemote),
           std::optional(s.cryptSourceRemote), std::optional(s.browseRemote) })
        wizardAddTrimmedOnce(names, name);
    for (const QString& name : s.persistedRemotes)
        wizardAddTrimmedOnce(names, name);
    return names;
}

std::optional<QString> remoteReplacedByRename(const WizardState& s, const QString& newName,
                                              const std::optional<QString>& previousName)
{
    if (!previousName)
        return std::nullopt;
    const QString previous = previousName->trimmed();
    // A name that differs only in surrounding spaces is not a rename, so the remote just verified
    // is not reported as replaced.
    if (previous.isEmpty() || previous == newName.trimmed())
        return std::nullopt;
    // The old remote must come from this session and be unused now. With "a" created earlier and
    // "b" just verified, the result is "a" only if the record already names "b" as the created
    // remote; while createdRemoteName is still "a", it counts as retained and nothing is returned.
    if (!s.sessionCreatedRemotes.contains(previous) || retainedRemotes(s).contains(previous))
        return std::nullopt;
    return previous;
}

QStringList unverifiedAttemptedRemotes(const WizardState& s)
{
    // The retained set is computed once before the loop, since it does not change while the
    // session's names are tested against it.
    const QStringList retained = retainedRemotes(s);
    QStringList out;
    for (const QString& name : s.sessionCreatedRemotes) {
        if (!retained.contains(name.trimmed()))
            out.append(name);
    }
    return out;
}

} // namespace cirrodesk
