#pragma once

// The one state holder of the onboarding wizard: it owns the current
// WizardState, publishes a new record on every change and is its only writer.
// It also keeps the bookkeeping of the remotes a session creates, the remote
// handed from the configure step to the verify step, and the running
// verification that closing the wizard waits for.

#include "base/hook.h"
#include "db/job.h"
#include "mounts/mount.h"
#include "remotes/backend_catalogues.h"
#include "wizard/wizard_state.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace cirrodesk {

// The remote the configure step prepares and the verify step creates.
struct PendingRemote {
    QString name;
    NewRemoteProviderItem provider; // with the option values entered
};

// The completion of one verification run; several waiters may wait for it.
class WizardVerifyRun : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isFinished() const { return _finished; }
    // Marks the run ended (once).
    void finish();
    // True when the run ended within the limit (at once when it has).
    static QCoro::Task<bool> waitFor(std::shared_ptr<WizardVerifyRun> run, std::chrono::milliseconds limit);

signals:
    void finished();

private:
    bool _finished = false;
};

// The nine settings for which a mount row was stored.
struct WizardMountSettings {
    QString mountRemote;
    QString mountRemotePath;
    QString mountPoint;
    QString volumeName;
    QString mountType;
    bool readOnly = false;
    bool networkDrive = false;
    QString cacheMode;
    bool autoMount = false;
    static WizardMountSettings of(const WizardState& state);
    bool operator==(const WizardMountSettings&) const = default;
};

// The named arguments of setMount, setJob and setCrypt: only those given change.
struct WizardMountChange {
    std::optional<QString> remote;
    std::optional<QString> path;
    std::optional<QString> mountPoint;
    std::optional<QString> volumeName;
    std::optional<QString> mountType;
    std::optional<bool> readOnly;
    std::optional<bool> networkDrive;
    std::optional<QString> cacheMode;
    std::optional<bool> autoMount;
};
struct WizardJobChange {
    std::optional<QString> srcRemote;
    std::optional<QString> srcPath;
    std::optional<QString> dstRemote;
    std::optional<QString> dstPath;
    std::optional<QString> maxSize;
    std::optional<QString> maxAge;
    std::optional<QString> maxDepth;
};
struct WizardCryptChange {
    std::optional<QString> sourceRemote;
    std::optional<QString> sourcePath;
    std::optional<QString> name;
    std::optional<QString> password;
    std::optional<QString> password2;
    std::optional<QString> salt;
    std::optional<QString> filenameEncryption;
    std::optional<bool> encryptFolderNames;
    std::optional<bool> encryptFileContents;
};

class WizardController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Queues a usage event ("wizard_start", "wizard_step", "wizard_done")
        // with its parameters; never waits.
        static inline Hook<void(const QString& event, const QVariantMap& parameters)> logUsageEvent {
            "WizardController::Hooks::logUsageEvent", [](const QString&, const QVariantMap&) {}
        };
    };

    explicit WizardController(QObject* parent = nullptr);
    ~WizardController() override;

    // The installed controller, else the process-wide one.
    static WizardController& instance();
    static void setInstance(WizardController* controller);

    const WizardState& state() const { return _state; }

    // ---- Derived from the current state ------------------------------------
    // Empty while no task is chosen.
    QList<WizardStep> steps() const;
    int totalSteps() const;
    // The step at stepIndex, clamped into the list; the welcome step while no
    // task is set.
    WizardStep currentStep() const;
    bool canGoNext() const;
    bool canGoBack() const;

    // ---- Navigation ----------------------------------------------------------
    void selectTask(WizardTask task);
    void goNext();
    void goBack();
    void skipRemote();
    void adoptExistingRemote();
    void reset();

    // ---- Field setters -------------------------------------------------------
    void setProvider(const QString& baseName);
    void setRemoteName(const QString& name);
    void setRemoteNameTaken(bool taken);
    void setRequiredOptionsMissing(bool missing);
    void setVerifyChecks(const QList<WizardCheck>& checks);
    void setMount(const WizardMountChange& change);
    void setMountPointBlocked(bool blocked);
    void setJob(const WizardJobChange& change);
    void setBrowse(const QString& path, const QString& remote);
    void setCrypt(const WizardCryptChange& change);
    void setCryptNameTaken(bool taken);
    void setDryRun(const std::optional<WizardDryRunResult>& result);
    void setDryRunSkipped(bool skipped);
    // A call without an error clears the old one; the status defaults to "".
    void setExec(WizardExecPhase phase, const std::optional<QString>& status = std::nullopt,
                 const std::optional<QString>& error = std::nullopt);
    void markCompletedSuccessfully();
    void setCreatedJob(qint64 id, const QString& title);

    // ---- Remote bookkeeping (names trimmed) --------------------------------
    void beginVerifyAttempt();
    void endVerifyAttempt();
    void addSessionCreatedRemote(const QString& name);
    void removeSessionCreatedRemote(const QString& name);
    // The verified remote becomes every task's remote (the destination aside).
    void setCreatedRemoteName(const QString& name);
    std::optional<QString> remoteReplacedBy(const std::optional<QString>& previousName, const QString& newName) const;
    void addPersistedRemotes(const QList<std::optional<QString>>& names);
    void removePersistedRemote(const QString& name);

    // ---- Outside the published state (the execute step's retries) ----------
    std::optional<Job> persistedJob;
    std::optional<Mount> persistedMount;
    std::optional<WizardMountSettings> persistedMountSettings;

    // ---- The two pending holders --------------------------------------------
    const std::optional<PendingRemote>& pendingRemote() const { return _pendingRemote; }
    void setPendingRemote(std::optional<PendingRemote> remote);
    std::shared_ptr<WizardVerifyRun> pendingVerify() const { return _pendingVerify; }
    void setPendingVerify(std::shared_ptr<WizardVerifyRun> run);

    // ---- Usage events ------------------------------------------------------
    static void logWizardStart(WizardTask task);
    static void logWizardStep(WizardTask task, const QString& step);
    // task "unknown" when none was chosen; result "success" or "cancel".
    static void logWizardDone(std::optional<WizardTask> task, bool success);

signals:
    // A new state record was published.
    void changed();
    void pendingRemoteChanged();
    void pendingVerifyChanged();

private:
    void publish(const WizardStateChange& change);

    WizardState _state;
    std::optional<PendingRemote> _pendingRemote;
    std::shared_ptr<WizardVerifyRun> _pendingVerify;
};

} // namespace cirrodesk
