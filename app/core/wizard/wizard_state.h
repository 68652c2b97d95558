#pragma once

// The onboarding wizard's data: its tasks, phases and steps, the one record
// of a wizard session (WizardState) and the pure rules over it: the step list
// of a task, whether a step lets the user go on, and the rules for the name of
// a new remote. Nothing here has side effects; WizardController is the only
// writer of the record.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace cirrodesk {

// In the order the welcome step offers them.
enum class WizardTask { mount, crypt, backup, sync, compare, browse };
inline constexpr WizardTask kAllWizardTasks[] = { WizardTask::mount,  WizardTask::crypt,   WizardTask::backup,
                                                  WizardTask::sync,   WizardTask::compare, WizardTask::browse };
// "mount", "crypt", "backup", "sync", "compare", "browse": what usage events carry.
QString wizardTaskName(WizardTask task);

// The stepper's phases, in order.
enum class WizardPhase { welcome, remote, operation, done };

enum class WizardExecPhase { idle, running, success, error };

enum class WizardCheckStatus { pending, running, ok, failed };

// One row of the verify step's check list.
struct WizardCheck {
    QString id; // "create_remote", "connect", "authenticate" or "list_root"
    WizardCheckStatus status = WizardCheckStatus::pending;
    std::optional<QString> error;

    // A copy with the new status; the old error is kept when none is given.
    WizardCheck copyWith(WizardCheckStatus newStatus, std::optional<QString> newError = std::nullopt) const;
    bool operator==(const WizardCheck&) const = default;
};

// One line of a dry-run preview.
struct WizardDryRunRow {
    QString action; // "COPY", "DELETE" or "SKIP"
    QString object;
    qint64 size = 0;
    bool operator==(const WizardDryRunRow&) const = default;
};

// The outcome of one dry-run preview: the first rows in log order and counts
// over the whole log.
struct WizardDryRunResult {
    QList<WizardDryRunRow> rows;
    int copyCount = 0;
    int skipCount = 0;
    int deleteCount = 0;
    qint64 copyBytes = 0;
    bool operator==(const WizardDryRunResult&) const = default;
};

// One step; two steps are the same step when their ids are equal.
struct WizardStep {
    QString id;
    WizardPhase phase = WizardPhase::welcome;
    bool operator==(const WizardStep& other) const { return id == other.id; }
};

// A copy-operation value that can also be cleared: absent keeps the current
// value, an explicit clear sets none.
struct WizardClear {
};
template <typename T>
using WizardClearable = std::optional<std::variant<WizardClear, T>>;

struct WizardStateChange;

// The record of one wizard session. Never stored: every opening of the
// wizard starts again from the initial record.
struct WizardState {
    std::optional<WizardTask> task;
    int stepIndex = 0;
    bool skipRemoteSetup = false;
    std::optional<QString> providerBaseName;
    QString remoteName;
    bool remoteNameTaken = false;
    bool cryptNameTaken = false;
    bool mountPointBlocked = false;
    bool requiredOptionsMissing = false;
    std::optional<QString> createdRemoteName;
    std::optional<QString> createdRemoteProvider;
    // Trimmed names in insertion order, each once.
    QStringList sessionCreatedRemotes;
    QStringList persistedRemotes;
    QList<WizardCheck> verifyChecks;
    int verifyPending = 0;
    QString mountRemote;
    QString mountRemotePath;
    QString mountPoint;
    QString volumeName;
    QString mountType;
    bool readOnly = false;
    bool networkDrive = false;
    QString cacheMode = QStringLiteral("writes");
    bool autoMount = false;
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    QString maxSize;
    QString maxAge;
    QString maxDepth;
    std::optional<qint64> createdJobId;
    std::optional<QString> createdJobName;
    QString cryptSourceRemote;
    QString cryptSourcePath;
    QString cryptName;
    // Held in memory while the wizard is open; never stored or logged.
    QString cryptPassword;
    QString cryptPassword2;
    // The salt password (rclone's password2): random at the create step, may
    // be replaced by the user; sent with the remote, never logged or shown in
    // a banner.
    QString cryptSalt;
    QString filenameEncryption = QStringLiteral("standard");
    bool encryptFolderNames = true;
    bool encryptFileContents = true;
    QString browseRemote;
    QString browsePath;
    WizardExecPhase execPhase = WizardExecPhase::idle;
    QString statusLine;
    std::optional<QString> errorMessage;
    std::optional<WizardDryRunResult> dryRun;
    bool dryRunSkipped = false;
    bool completedSuccessfully = false;
    bool startLogged = false;

    // A new record with the given changes. An absent value keeps the current
    // one, so the optional fields other than errorMessage and dryRun cannot
    // go back to none here (only a reset does that).
    WizardState copyWith(const WizardStateChange& change) const;
    bool operator==(const WizardState&) const = default;
};

// The changes of one WizardState::copyWith.
struct WizardStateChange {
    std::optional<WizardTask> task;
    std::optional<int> stepIndex;
    std::optional<bool> skipRemoteSetup;
    std::optional<QString> providerBaseName;
    std::optional<QString> remoteName;
    std::optional<bool> remoteNameTaken;
    std::optional<bool> cryptNameTaken;
    std::optional<bool> mountPointBlocked;
    std::optional<bool> requiredOptionsMissing;
    std::optional<QString> createdRemoteName;
    std::optional<QString> createdRemoteProvider;
    std::optional<QStringList> sessionCreatedRemotes;
    std::optional<QStringList> persistedRemotes;
    std::optional<QList<WizardCheck>> verifyChecks;
    std::optional<int> verifyPending;
    std::optional<QString> mountRemote;
    std::optional<QString> mountRemotePath;
    std::optional<QString> mountPoint;
    std::optional<QString> volumeName;
    std::optional<QString> mountType;
    std::optional<bool> readOnly;
    std::optional<bool> networkDrive;
    std::optional<QString> cacheMode;
    std::optional<bool> autoMount;
    std::optional<QString> srcRemote;
    std::optional<QString> srcPath;
    std::optional<QString> dstRemote;
    std::optional<QString> dstPath;
    std::optional<QString> maxSize;
    std::optional<QString> maxAge;
    std::optional<QString> maxDepth;
    std::optional<qint64> createdJobId;
    std::optional<QString> createdJobName;
    std::optional<QString> cryptSourceRemote;
    std::optional<QString> cryptSourcePath;
    std::optional<QString> cryptName;
    std::optional<QString> cryptPassword;
    std::optional<QString> cryptPassword2;
    std::optional<QString> cryptSalt;
    std::optional<QString> filenameEncryption;
    std::optional<bool> encryptFolderNames;
    std::optional<bool> encryptFileContents;
    std::optional<QString> browseRemote;
    std::optional<QString> browsePath;
    std::optional<WizardExecPhase> execPhase;
    std::optional<QString> statusLine;
    WizardClearable<QString> errorMessage;
    WizardClearable<WizardDryRunResult> dryRun;
    std::optional<bool> dryRunSkipped;
    std::optional<bool> completedSuccessfully;
    std::optional<bool> startLogged;
};

// The ordered step list of a task: welcome, the three remote steps unless
// skipped, the task's own steps, done.
QList<WizardStep> stepsForTask(WizardTask task, bool skipRemoteSetup);
// How many of the steps belong to the phase.
int phaseDotCount(const QList<WizardStep>& steps, WizardPhase phase);
// A sync task whose destination is the root of the local file system ("/" or
// a drive root): refused, since a sync deletes there whatever the source
// lacks.
bool isSyncIntoLocalRoot(const WizardState& state);
// Whether the step lets the user go on; unknown ids always do.
bool isStepValid(const QString& stepId, const WizardState& state);

// Whether a text may name a new remote: ASCII letters and digits, "_", ".",
// "+", "@", "-" and inner spaces; no leading "-" or space, no trailing space.
bool remoteNameCharsetValid(const QString& name);
// Whether a typed name must be refused because a remote of that name exists:
// not when this session created it, unless the provider changed since and it
// is the remote created for the earlier provider.
bool isRemoteNameTaken(const QString& name, const std::optional<QString>& createdRemoteName,
                       bool existsInConfiguration, bool providerChanged, const QStringList& sessionCreatedRemotes);

// The remotes the wizard still points at or a stored result uses: the created
// remote, each task's remote and the persisted ones; trimmed, each once,
// empty ones left out.
QStringList retainedRemotes(const WizardState& state);
// The remote that an earlier verification of this session created under
// previousName and that nothing retains any more, now that newName was
// verified (trimmed); none otherwise.
std::optional<QString> remoteReplacedByRename(const WizardState& state, const QString& newName,
                                              const std::optional<QString>& previousName);
// The remotes this session created that nothing retains, in creation order:
// what closing the wizard removes.
QStringList unverifiedAttemptedRemotes(const WizardState& state);

} // namespace cirrodesk
