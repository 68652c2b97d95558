#pragma once

// What turns a finished wizard session into lasting things: a saved and
// started backup or sync job, a crypt remote, a saved and started mount. The
// execute step is the only caller of the operations that write; the dry-run
// step previews the job first. The pure builders below make the records from
// the wizard's state; the service is replaceable so that tests can put their
// own in its place.

#include "db/job.h"
#include "mounts/mount.h"
#include "mounts/mount_point_checks.h"
#include "rc/mount_outcome.h"
#include "rc/provider_item.h"
#include "wizard/wizard_state.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QObject;

namespace cirrodesk {

class DryRunCancelToken;

// The two kinds of job the wizard saves: the backup task's copy (job type 9)
// and the sync task's sync (job type 7).
enum class JobType { copy, sync };
qint64 wizardJobTypeCode(JobType type);
// The job kind of a task: sync for the sync task, copy for every other one.
JobType wizardJobTypeOf(const WizardState& state);

// An operation of the wizard that could not be carried out; its text is shown
// as it stands.
class WizardOperationError : public std::runtime_error {
public:
    explicit WizardOperationError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// ---- Builders (pure) ----------------------------------------------------------

// The job's configuration, stored as the row's configJson.
nlohmann::ordered_json buildJobConfig(const WizardState& state);
// A new job row: title "<source> → <destination>", the state's four paths
// unchanged, the configuration, the connection's name.
Job buildJobFromState(const WizardState& state, const std::optional<QString>& connectionName, JobType type);
// The title when free, else the first of "title (2)", "title (3)", ... that is.
QString uniqueJobTitle(const QString& title, const QStringList& taken);
// The crypt remote's parameters, in order: remote, filename_encryption,
// directory_name_encryption, no_data_encryption, password, password2.
QList<QPair<QString, QString>> buildCryptParameters(const WizardState& state);
// A fresh random salt password for a new crypt remote: 24 random bytes from
// the system's secure generator, as unpadded URL-safe base64.
QString wizardRandomCryptSalt();
// The parameters as a "crypt" provider item for API::createRemote.
ProviderItem cryptProviderItemFromParams(const QList<QPair<QString, QString>>& parameters);
// A new mount row for the connection key (mount point as in the state).
Mount buildMountFromState(const WizardState& state, const QString& connectionKey);
// "mount" for none, "nfsmount" when offered, else the first type.
QString defaultMountType(const QStringList& mountTypes);

// How long the automatic drive letter waits for the saved mounts and for the
// host's drives (tests shorten them).
inline std::chrono::milliseconds wizardSavedMountsLimit { std::chrono::seconds(10) };
inline std::chrono::milliseconds wizardDrivesInUseLimit { std::chrono::seconds(12) };
// The letter "Auto:" would take on a Windows host now: from Z: down, the first
// one used neither by a drive of the host nor by a saved mount of the selected
// connection; none when all are used. A lookup that fails or runs out of time
// counts as an empty list.
QCoro::Task<std::optional<QString>> wizardAutoDriveLetter();
// On a Windows host "Auto:" becomes the automatic letter (WizardOperationError
// "no available drive letter for mount" when none is free); every other value
// is returned unchanged.
QCoro::Task<QString> resolveWizardMountPoint(QString mountPoint, bool hostIsWindows);

// ---- The service ------------------------------------------------------------------

class WizardOperationService {
public:
    WizardOperationService() = default;
    virtual ~WizardOperationService();
    WizardOperationService(const WizardOperationService&) = delete;
    WizardOperationService& operator=(const WizardOperationService&) = delete;

    // The installed service, else the process-wide WizardOperationServiceImpl.
    static WizardOperationService& instance();
    static void setInstance(WizardOperationService* service);

    // rclone's preview of the state's backup or sync (see wizard_dry_run.h).
    // Throws DryRunCancelledException when the token was cancelled and
    // WizardOperationError with the text to show for a failed preview.
    virtual QCoro::Task<WizardDryRunResult> dryRun(WizardState state, QPointer<QObject> ref,
                                                   std::shared_ptr<DryRunCancelToken> cancelToken) = 0;
    // Stores the job with a title no other parent job bears; database errors
    // pass to the caller.
    virtual QCoro::Task<Job> persistJob(WizardState state, JobType type) = 0;
    // Whether the job runner started the job.
    virtual QCoro::Task<bool> startJob(Job job, QPointer<QObject> ref) = 0;
    // Deletes the stored row (nothing for a job without an id).
    virtual QCoro::Task<void> discardJob(Job job) = 0;
    // False with rclone's text in lastCreateError when rclone refused it.
    virtual QCoro::Task<bool> createCryptRemote(WizardState state) = 0;
    virtual std::optional<QString> lastCreateError() const = 0;
    // Stores the mount with its resolved mount point; WizardOperationError
    // when no drive letter is free or the row cannot be stored.
    virtual QCoro::Task<Mount> persistMount(WizardState state) = 0;
    // Failed without any call when the step's view is gone.
    virtual QCoro::Task<MountOutcome> startMount(Mount mount, QPointer<QObject> context, QPointer<QObject> ref) = 0;
    virtual QCoro::Task<void> discardMount(Mount mount) = 0;
    // None on a host that is not Windows.
    virtual QCoro::Task<std::optional<MountPointProblemRecord>> checkMountPoint(WizardState state) = 0;
    // The folder made on an rclone host elsewhere that is not Windows; the
    // error text, or none.
    virtual QCoro::Task<std::optional<QString>> prepareMountPoint(WizardState state) = 0;
};

class WizardOperationServiceImpl : public WizardOperationService {
public:
    QCoro::Task<WizardDryRunResult> dryRun(WizardState state, QPointer<QObject> ref,
                                           std::shared_ptr<DryRunCancelToken> cancelToken) override;
    QCoro::Task<Job> persistJob(WizardState state, JobType type) override;
    QCoro::Task<bool> startJob(Job job, QPointer<QObject> ref) override;
    QCoro::Task<void> discardJob(Job job) override;
    QCoro::Task<bool> createCryptRemote(WizardState state) override;
    std::optional<QString> lastCreateError() const override { return _lastCreateError; }
    QCoro::Task<Mount> persistMount(WizardState state) override;
    QCoro::Task<MountOutcome> startMount(Mount mount, QPointer<QObject> context, QPointer<QObject> ref) override;
    QCoro::Task<void> discardMount(Mount mount) override;
    QCoro::Task<std::optional<MountPointProblemRecord>> checkMountPoint(WizardState state) override;
    QCoro::Task<std::optional<QString>> prepareMountPoint(WizardState state) override;

private:
    std::optional<QString> _lastCreateError;
};

} // namespace cirrodesk
