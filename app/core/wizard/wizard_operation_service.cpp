/*
 * Turns the finished wizard state into stored jobs, mounts and crypt remotes, and starts or
 * removes them. The free functions build plain records from the state; the service methods add
 * what depends on the moment, such as a unique title, the times, a drive letter and the row id.
 * Persisting comes first, because the record it returns carries the id that discarding needs.
 * Previews are passed on to the dry run. Between calls the service itself remembers only the error
 * text of the last attempt to create a remote.
 */
#include "wizard/wizard_operation_service.h"
#include "rc/api_config.h"
#include "rc/api_jobs.h"

#include "base/dprint.h"
#include "base/random_secret.h"
#include "base/service_slot.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "jobs/job_start.h"
#include "mounts/configured_mounts.h"
#include "mounts/mount_controller.h"
#include "mounts/mount_probe.h"
#include "mounts/mount_remote.h"
#include "mounts/mount_targets.h"
#include "rc/rclone_path.h"
#include "wizard/wizard_dry_run.h"
#include "wizard/wizard_mount_host.h"

#include <QByteArray>
#include <QDateTime>

#include <nlohmann/json.hpp>

namespace cirrodesk {

namespace {

WizardOperationService* wizardMakeOperationService() { return new WizardOperationServiceImpl(); }

ServiceSlot<WizardOperationService> g_wizardOperationServiceSlot(&wizardMakeOperationService);

// "/" in front of a path on the local file system (the remote "/" or a drive root).
QString wizardConfigPath(const QString& remote, const QString& path)
{
    // On a local remote "Users/me" becomes "/Users/me". A path that already starts with a slash,
    // or one on a cloud remote, stays as it is.
    if (isLocalFs(remote) && !path.startsWith(QLatin1Char('/')))
        return QLatin1Char('/') + path;
    return path;
}

// The enabled flag is written in both cases, but the value key only when there is a value. A
// reader must look at the flag first and not expect the value key to exist.
void wizardPutLimit(nlohmann::ordered_json& config, const char* enabledKey, const char* valueKey, const QString& value)
{
    config[enabledKey] = !value.isEmpty();
    if (!value.isEmpty())
        config[valueKey] = value.toStdString();
}

QString wizardNow() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

} // namespace

// The number stored in the job's type field. Every type other than sync gets the code 9, so a new
// JobType needs its own case here.
qint64 wizardJobTypeCode(JobType type) { return type == JobType::sync ? 7 : 9; }

JobType wizardJobTypeOf(const WizardState& state)
{
    // Every task other than sync maps to copy, so a backup never deletes anything at its target
    // that the source lacks.
    return state.task == WizardTask::sync ? JobType::sync : JobType::copy;
}

nlohmann::ordered_json buildJobConfig(const WizardState& state)
{
    // An ordered object keeps the keys in the order they are set, so the same state gives the same
    // JSON text. Only the paths and the three limits at the end come from the state; the rest are
    // fixed starting values.
    nlohmann::ordered_json config = nlohmann::ordered_json::object();
    config["source"] = state.srcRemote.toStdString();
    config["sourcePath"] = wizardConfigPath(state.srcRemote, state.srcPath).toStdString();
    config["target"] = state.dstRemote.toStdString();
    config["targetPath"] = wizardConfigPath(state.dstRemote, state.dstPath).toStdString();
    config["createEmptyDir"] = true;
    config["transfers"] = 4;
    config["checkers"] = 8;
    config["retries"] = 3;
    config["resyncEnabled"] = false;
    config["checkSumEnabled"] = false;
    config["forceSync"] = false;
    config["multiThreadStreams"] = 0;
    config["excludeRules"] = nlohmann::ordered_json::array();
    config["excludeRulesEnabled"] = nlohmann::ordered_json::array();
    config["customFlags"] = "";
    config["backupEnabled"] = false;
    config["retentionEnabled"] = false;
    wizardPutLimit(config, "maxSizeEnabled", "maxSize", state.maxSize);
    wizardPutLimit(config, "maxAgeEnabled", "maxAge", state.maxAge);
    wizardPutLimit(config, "maxDepthEnabled", "maxDepth", state.maxDepth);
    return config;
}

Job buildJobFromState(const WizardState& state, const std::optional<QString>& connectionName, JobType type)
{
    Job job;
    job.title = makeFsString(state.srcRemote, state.srcPath).first + QStringLiteral(" \u2192 ")
        + makeFsString(state.dstRemote, state.dstPath).first;
    job.type = wizardJobTypeCode(type);
    job.srcRemote = state.srcRemote;
    job.srcPath = state.srcPath;
    job.dstRemote = state.dstRemote;
    job.dstPath = state.dstPath;
    job.configJson = QString::fromStdString(buildJobConfig(state).dump());
    // No connection is stored as null, which stays distinct from a connection whose display name
    // is empty.
    if (connectionName)
        job.connectionName = *connectionName;
    else
        job.connectionName = std::nullopt;
    job.isChildJob = QStringLiteral("false");
    // The times stay blank here and persistJob fills them in, so this function depends on its
    // arguments alone and not on the clock.
    job.created = QString();
    job.lastUpdated = QString();
    return job;
}

QString uniqueJobTitle(const QString& title, const QStringList& taken)
{
    if (!taken.contains(title))
        return title;
    // Numbering starts at 2, as the plain title counts as the first. With "A" and "A (2)" taken
    // the result is "A (3)". The list is finite, so a free number is found; the comparison
    // respects letter case.
    for (int number = 2;; ++number) {
        const QString candidate = title + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')');
        if (!taken.contains(candidate))
            return candidate;
    }
}

QList<QPair<QString, QString>> buildCryptParameters(const WizardState& state)
{
    return {
        { QStringLiteral("remote"), state.cryptSourceRemote + QLatin1Char(':') + state.cryptSourcePath },
        { QStringLiteral("filename_encryption"), state.filenameEncryption },
        { QStringLiteral("directory_name_encryption"),
          state.encryptFolderNames ? QStringLiteral("true") : QStringLiteral("false") },
        { QStringLiteral("no_data_encryption"), state.encryptFileContents ? QStringLiteral("false") : QStringLiteral("true") },
        { QStringLiteral("password"), state.cryptPassword },
        { QStringLiteral("password2"), state.cryptSalt },
    };
}

QString wizardRandomCryptSalt()
{
    return randomBase64Url(24);
}

ProviderItem cryptProviderItemFromParams(const QList<QPair<QString, QString>>& parameters)
{
    ProviderItem item;
    item.name = QStringLiteral("crypt");
    // Each pair becomes one text option in the given order. Value and default get the same text,
    // and the option is marked as modified although nobody edited it in a form.
    for (const auto& [key, value] : parameters) {
        Option option;
        option.name = key;
        option.type = QStringLiteral("string");
        option.value = value;
        option.defaultStr = value;
        option.required = false;
        option.isPassword = false;
        option.advanced = false;
        option.modified = true;
        item.options.append(option);
    }
    return item;
}

// Builds the record only; nothing is stored or mounted, hence the configured status. The mount
// point and type are copied unchecked, so persistMount has to replace "Auto:" beforehand and an
// empty type afterwards.
Mount buildMountFromState(const WizardState& state, const QString& connectionKey)
{
    Mount mount;
    mount.rcloneInfo = connectionKey;
    mount.remoteName = state.mountRemote;
    mount.remotePath = state.mountRemotePath;
    mount.mountPoint = state.mountPoint;
    mount.mountCmdType = state.mountType;
    mount.volumeName = state.volumeName;
    mount.networkMode = qint64(state.networkDrive ? 1 : 0);
    mount.vfsCacheMode = state.cacheMode;
    mount.customFlags = QString();
    // An empty JSON object and not an empty text, so that the field still parses as JSON.
    mount.mountOptJson = QStringLiteral("{}");
    mount.vfsOptJson = QStringLiteral("{}");
    mount.readOnly = qint64(state.readOnly ? 1 : 0);
    mount.status = Mount::kConfigured;
    mount.lastError = QString();
    mount.autoMount = qint64(state.autoMount ? 1 : 0);
    return mount;
}

QString defaultMountType(const QStringList& mountTypes)
{
    if (mountTypes.isEmpty())
        return QStringLiteral("mount");
    // nfsmount wins wherever it stands in the list; otherwise the first entry is taken. A list of
    // "cmount", "mount" gives "cmount", and an empty list gives "mount".
    if (mountTypes.contains(QStringLiteral("nfsmount")))
        return QStringLiteral("nfsmount");
    return mountTypes.first();
}

// Gathers the letters of saved mounts and the drives in use, then picks one that suits both. Each
// lookup has its own time limit and its own catch, so a failed one leaves its list empty and the
// pick goes on with what is known. The result is none when no letter can be picked.
QCoro::Task<std::optional<QString>> wizardAutoDriveLetter()
{
    QStringList savedMountPoints;
    try {
        const QList<Mount> saved
            = co_await mount_probe::within(configuredMounts(), wizardSavedMountsLimit, QStringLiteral("saved mounts"));
        for (const Mount& mount : saved) {
            // A saved mount may have no mount point at all, and reading a null field must be
            // avoided.
            if (mount.mountPoint.hasValue())
                savedMountPoints.append(*mount.mountPoint);
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("wizard drive letter: saved mounts unknown: ") + QString::fromUtf8(error.what()));
    }
    QStringList drivesInUse;
    try {
        const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
        drivesInUse = co_await mount_probe::within(mount_targets::localDriveLetters(selected && selected->isInternal),
                                                   wizardDrivesInUseLimit, QStringLiteral("drive letters"));
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("wizard drive letter: drives unknown: ") + QString::fromUtf8(error.what()));
    }
    co_return mount_targets::pickAutoDriveLetter(drivesInUse, savedMountPoints);
}

QCoro::Task<QString> resolveWizardMountPoint(QString mountPoint, bool hostIsWindows)
{
    // Only the exact text "Auto:" on a Windows host is resolved; every other mount point comes
    // back unchanged. When no letter is left this throws, so callers do not get an empty mount
    // point.
    if (!hostIsWindows || mountPoint != QLatin1String("Auto:"))
        co_return mountPoint;
    const std::optional<QString> letter = co_await wizardAutoDriveLetter();
    if (!letter)
        throw WizardOperationError(QStringLiteral("no available drive letter for mount"));
    co_return *letter;
}

// ---- Service ------------------------------------------------------------------

// A service that goes away is never left installed.
WizardOperationService::~WizardOperationService() { g_wizardOperationServiceSlot.uninstall(this); }

WizardOperationService& WizardOperationService::instance() { return g_wizardOperationServiceSlot.get(); }

void WizardOperationService::setInstance(WizardOperationService* service)
{
    g_wizardOperationServiceSlot.install(service);
}

QCoro::Task<WizardDryRunResult> WizardOperationServiceImpl::dryRun(WizardState state, QPointer<QObject> ref,
                                                                   std::shared_ptr<DryRunCancelToken> cancelToken)
{
    co_return co_await runWizardDryRun(std::move(state), ref, std::move(cancelToken));
}

QCoro::Task<Job> WizardOperationServiceImpl::persistJob(WizardState state, JobType type)
{
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    const std::optional<QString> connectionName
        = selected ? std::optional<QString>(selected->displayName()) : std::nullopt;
    // The connection name was read before the first suspension, so switching connections while the
    // rows load does not change which one the job is saved for.
    Job job = buildJobFromState(state, connectionName, type);
    QStringList taken;
    for (const Job& row : co_await Job::getAll()) {
        // Titles of child jobs do not block a name. A row where the field is null counts as an
        // ordinary job.
        if (row.isChildJob.valueOr(QString()) == QLatin1String("true"))
            continue;
        const QString title = row.title.valueOr(QString());
        if (!title.isEmpty())
            taken.append(title);
    }
    job.title = uniqueJobTitle(job.title.valueOr(QString()), taken);
    // Taken once, so that both times are equal in a new row even if the second changes in between.
    const QString now = wizardNow();
    job.created = now;
    job.lastUpdated = now;
    job.id = co_await Job::insert(job);
    co_return job;
}

QCoro::Task<bool> WizardOperationServiceImpl::startJob(Job job, QPointer<QObject> ref)
{
    RunJobOptions options;
    options.window = ref;
    // A QPointer turns null by itself when its object is destroyed. The flag records whether there
    // was a window at the start, which keeps "never had one" apart from "closed meanwhile".
    options.hasWindow = !ref.isNull();
    co_return co_await runJob(std::move(job), options);
}

QCoro::Task<void> WizardOperationServiceImpl::discardJob(Job job)
{
    // A job without a positive id has no row to remove, so the call then does nothing.
    if (job.id.hasValue() && *job.id > 0)
        co_await Job::remove(*job.id);
}

QCoro::Task<bool> WizardOperationServiceImpl::createCryptRemote(WizardState state)
{
    // Cleared first, so that a text from an earlier attempt cannot be taken for the result of this
    // one.
    _lastCreateError.reset();
    API::CreateRemoteOptions options;
    options.errorBuffer = std::make_shared<QString>();
    // A second owner of the buffer, so the text can still be read here whatever happens to the
    // options.
    const API::ErrorBuffer buffer = options.errorBuffer;
    const bool created
        = co_await API::createRemote(state.cryptName, cryptProviderItemFromParams(buildCryptParameters(state)), options);
    // A failure with a blank message leaves no error text. Callers must therefore judge success by
    // the returned value and not by a missing text.
    if (!created && !buffer->trimmed().isEmpty())
        _lastCreateError = *buffer;
    co_return created;
}

QCoro::Task<Mount> WizardOperationServiceImpl::persistMount(WizardState state)
{
    // "Auto:" is settled before the row is written, so the saved mount names one definite drive.
    // If no letter is free the exception leaves here and no row is stored.
    const QString mountPoint = co_await resolveWizardMountPoint(state.mountPoint, wizardMountHostIsWindows());
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    state.mountPoint = mountPoint;
    Mount mount = buildMountFromState(state, ConnectionController::mountKeyFor(selected.get()));
    if (state.mountType.isEmpty()) {
        // The mount options may not be loaded yet. The empty list used then makes defaultMountType
        // answer "mount".
        const std::optional<MountOptions>& known = MountController::instance().mountOptions();
        mount.mountCmdType = defaultMountType(known ? known->mountTypes : QStringList());
    }
    const qint64 id = co_await Mount::insert(mount);
    // The mount table logs its own failure and answers -1: a row that was
    // not stored must not pass for a saved mount.
    if (id <= 0)
        throw WizardOperationError(textsOf().wizardMountNotSaved());
    mount.id = id;
    co_return mount;
}

QCoro::Task<MountOutcome> WizardOperationServiceImpl::startMount(Mount mount, QPointer<QObject> context,
                                                                 QPointer<QObject> ref)
{
    // If the context is already gone nothing is started and the answer is failed. The stored row
    // stays until discardMount is called.
    if (!context)
        co_return MountOutcome::failed;
    // A ref that is null or already destroyed falls back to the context, which was alive a moment
    // ago.
    const QPointer<QObject> owner = ref ? ref : context;
    const MountAttempt attempt = co_await mountRemote(std::move(mount), owner, false);
    co_return attempt.outcome;
}

QCoro::Task<void> WizardOperationServiceImpl::discardMount(Mount mount)
{
    if (mount.id.hasValue() && *mount.id > 0)
        co_await Mount::remove(*mount.id);
}

QCoro::Task<std::optional<MountPointProblemRecord>> WizardOperationServiceImpl::checkMountPoint(WizardState state)
{
    // None on other systems means that nothing was checked here, not that the mount point was
    // found to be good.
    if (!wizardMountHostIsWindows())
        co_return std::nullopt;
    if (state.mountPoint == QLatin1String("Auto:")) {
        // This only asks whether a letter could be had and reserves nothing. persistMount picks
        // again later, so it may get another letter or find none left.
        const std::optional<QString> letter = co_await wizardAutoDriveLetter();
        if (!letter)
            co_return MountPointProblemRecord { QString(), MountPointProblem::noDriveLetter };
        co_return std::nullopt;
    }
    if (ConnectionController::instance().isRcloneHostLocal())
        co_return co_await mount_points::checkWindowsMountPoint(state.mountPoint);
    // The drives of a Windows host elsewhere cannot be looked at from this machine, so only the
    // form of the path is checked.
    co_return mount_points::checkWindowsMountPointSyntax(state.mountPoint);
}

QCoro::Task<std::optional<QString>> WizardOperationServiceImpl::prepareMountPoint(WizardState state)
{
    // A folder is made only on a host that is neither this machine nor Windows. None here means
    // there was nothing to prepare; otherwise the answer of the directory call is passed on as it
    // is.
    if (ConnectionController::instance().isRcloneHostLocal() || wizardMountHostIsWindows())
        co_return std::nullopt;
    co_return co_await API::makeHostDirectory(state.mountPoint);
}

} // namespace cirrodesk
