/*
 * Carries out import, undo and export of remotes between an rclone.conf file and the daemon. An
 * import goes from preview, which reads and compares, to run, which takes the chosen steps, asks
 * about risky options, reads the daemon again, saves a restore point and only then changes
 * anything. Undo plans the way back from a saved point and goes through the same apply step, so
 * both roll back on failure and reload the remote list. Export fetches the remotes, drops secrets
 * unless they are wanted, and replaces the target file in one step.
 */
#include "rclone_config/remote_config_import.h"

#include "rc/api_config.h"
#include "rc/api_info.h"
#include "rc/outside_remote_check.h"
#include "base/dprint.h"
#include "base/private_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <exception>
#include <nlohmann/json.hpp>

namespace cirrodesk {

using json = nlohmann::ordered_json;

namespace {

// Rethrowing is how a stored exception is brought back to read its text. The pointer must not be
// null.
QString exceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The outcome of a run that could not read what it works from.
ImportOutcome failedRead(ImportOutcome outcome, std::exception_ptr error)
{
    outcome.kind = ImportOutcome::Kind::failed;
    outcome.error = exceptionText(error);
    return outcome;
}

// A failed reload is only logged: the remotes have been written by then, and a stale list must not
// turn that outcome into a failure.
QCoro::Task<void> reloadRemoteList()
{
    try {
        co_await API::ConfigHooks::reloadRemoteListAfterWrite();
    } catch (const std::exception& e) {
        appLogWarning(QStringLiteral("remote config transfer: reloading the remote list failed: ")
                      + QString::fromUtf8(e.what()));
    }
}

// Applies the plan with rollback to `before` and fills the outcome.
QCoro::Task<void> applyInto(ImportOutcome& outcome, QList<ConfigOp> plan, json before)
{
    // The outcome is filled through a reference, so it must outlive this task; the callers await
    // it at once with the outcome in their own frame.
    outcome.result = co_await RemoteConfigTransfer::applyOrRollBack(std::move(plan), std::move(before));
    if (!outcome.result.succeeded()) {
        outcome.kind = ImportOutcome::Kind::failed;
        outcome.error = outcome.result.error.value_or(QString());
    }
    // The reload follows a failed apply too, since the steps and their rollback may both have
    // written to the daemon.
    co_await reloadRemoteList();
}

} // namespace

QList<RiskyImportedOption> riskyImportedOptions(const QList<ConfigOp>& plan)
{
    QList<RiskyImportedOption> risky;
    for (const ConfigOp& step : plan) {
        if (step.isDelete)
            continue;
        for (auto it = step.options.begin(); it != step.options.end(); ++it) {
            const QString name = QString::fromStdString(it.key());
            const QString value = rcloneConfValueText(it.value());
            // A blank value names no program or file, so it needs no confirmation.
            if (value.trimmed().isEmpty())
                continue;
            // An option that matches both checks is listed once, as one that runs a program.
            const bool runs = optionRunsProgram(name);
            if (runs || optionReadsLocalFile(name))
                risky.append(RiskyImportedOption { step.name, name, value, runs });
        }
    }
    return risky;
}

ImportFileError::ImportFileError(Problem problem, const QString& detail)
    : std::runtime_error(detail.toStdString())
    , _problem(problem)
{
}

RemoteConfiguration RemoteConfigImport::readImportFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImportFileError(ImportFileError::Problem::invalid, file.errorString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(bytes);
    // The decoder replaces malformed bytes and carries on, so the error can be asked for only
    // after decoding.
    if (decoder.hasError())
        throw ImportFileError(ImportFileError::Problem::invalid, QStringLiteral("not UTF-8 text"));
    // Both parse errors become ImportFileError, so a caller handles one type and tells the cases
    // apart by problem().
    try {
        return parseRcloneConf(text);
    } catch (const EncryptedRcloneConfException& e) {
        throw ImportFileError(ImportFileError::Problem::encrypted, e.toString());
    } catch (const InvalidRcloneConfException& e) {
        throw ImportFileError(ImportFileError::Problem::invalid, e.toString());
    }
}

QCoro::Task<RemoteConfiguration> RemoteConfigImport::fetchCurrentRemotes()
{
    const json dump = co_await API::fetchConfigDump();
    co_return remotesAsText(dump);
}

QCoro::Task<SecretKeysByType> RemoteConfigImport::fetchSecretKeys()
{
    try {
        const QList<json> providers = co_await API::fetchProviders();
        // secretKeysFromProviders expects the whole answer, so the list is wrapped under
        // "providers" again.
        json answer = json::object();
        answer["providers"] = json::array();
        for (const json& provider : providers)
            answer["providers"].push_back(provider);
        co_return secretKeysFromProviders(answer);
    } catch (const std::exception& e) {
        appLogWarning(QStringLiteral("config/providers for export failed: ") + QString::fromUtf8(e.what()));
        co_return SecretKeysByType {};
    }
}

QCoro::Task<ImportPreview> RemoteConfigImport::preview(QString path)
{
    ImportPreview preview;
    preview.source = QFileInfo(path).fileName();
    // The file is read first, so an unusable one throws before the daemon is asked anything.
    preview.imported = readImportFile(path);
    preview.current = co_await fetchCurrentRemotes();
    preview.secretKeys = co_await fetchSecretKeys();
    preview.candidates = compareImport(preview.imported, preview.current);
    co_return preview;
}

QCoro::Task<ImportOutcome> RemoteConfigImport::run(QList<ConfigOp> plan, QString source,
                                                   std::shared_ptr<ConfigRestorePoints> store, ConfirmRisky confirm)
{
    ImportOutcome outcome;
    const QList<RiskyImportedOption> risky = riskyImportedOptions(plan);
    if (!risky.isEmpty()) {
        // Without a confirm callback risky options count as refused, and the import stops before
        // the daemon is read.
        bool confirmed = false;
        if (confirm)
            confirmed = co_await confirm(risky);
        if (!confirmed) {
            appLogInfo(QStringLiteral("remote config transfer: import of ") + source
                       + QStringLiteral(" stopped: options that run programs or read local files were not confirmed"));
            outcome.kind = ImportOutcome::Kind::notConfirmed;
            co_return outcome;
        }
    }

    // The remotes as the daemon has them now, not as the preview saw them.
    std::exception_ptr readError;
    RemoteConfiguration current;
    // Catching everything also covers exceptions outside std::exception, which exceptionText
    // reports as "unknown error".
    try {
        current = co_await fetchCurrentRemotes();
    } catch (...) {
        readError = std::current_exception();
    }
    if (readError)
        co_return failedRead(std::move(outcome), readError);

    // Taken before the first step changes anything; the same state serves as the saved restore
    // point and as the target of a rollback.
    const json before = touchedBefore(plan, current);
    // The daemon is still unchanged here. If the save fails the run ends, so a plan is applied
    // only when there is a point to undo it from.
    try {
        if (!store)
            throw StateError(QStringLiteral("no restore point store"));
        outcome.restorePoint = store->save(before, source);
    } catch (const std::exception& e) {
        outcome.kind = ImportOutcome::Kind::restorePointFailed;
        outcome.error = QString::fromUtf8(e.what());
        appLogWarning(QStringLiteral("remote config transfer: import of ") + source
                      + QStringLiteral(" not started: ") + outcome.error);
        co_return outcome;
    }

    // The kind stays at its default, done, unless applyInto sets failed; the restore point stays
    // in the outcome either way.
    co_await applyInto(outcome, std::move(plan), before);
    co_return outcome;
}

QCoro::Task<ImportOutcome> RemoteConfigImport::undo(ConfigRestorePoint point)
{
    ImportOutcome outcome;
    outcome.restorePoint = point;
    std::exception_ptr readError;
    json saved;
    RemoteConfiguration current;
    // The saved point and the daemon are both read before any step, so a failure of either leaves
    // the remotes as they are.
    try {
        saved = point.readRemotes();
        current = co_await fetchCurrentRemotes();
    } catch (...) {
        readError = std::current_exception();
    }
    if (readError)
        co_return failedRead(std::move(outcome), readError);

    QList<ConfigOp> plan = planRestore(saved, current);
    // The rollback state comes from the current remotes, not from the saved point: an undo that
    // fails midway is put back to how things stood before it began.
    const json before = touchedBefore(plan, current);
    co_await applyInto(outcome, std::move(plan), before);
    if (outcome.kind == ImportOutcome::Kind::done)
        point.discard();
    co_return outcome;
}

QCoro::Task<QString> RemoteConfigImport::exportText(bool includeSecrets)
{
    RemoteConfiguration remotes = co_await fetchCurrentRemotes();
    // Secrets are dropped before the text is written, so a secret value that rclone.conf cannot
    // hold stops only an export that includes secrets.
    if (!includeSecrets) {
        const SecretKeysByType secretKeys = co_await fetchSecretKeys();
        remotes = withoutSecrets(remotes, secretKeys);
    }
    co_return writeRcloneConf(remotes);
}

QCoro::Task<void> RemoteConfigImport::exportToFile(QString path, bool includeSecrets)
{
    // The text is complete before the file is touched, so a failed fetch or a refused value leaves
    // an existing file as it was.
    const QString text = co_await exportText(includeSecrets);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The saved file takes over the target's permissions: make it owner-only
    // before anything is written. Even without secrets the file names hosts
    // and accounts; the user shares it on purpose, not through the disk.
    QString error;
    if (!createPrivateFileIfAbsent(path, &error))
        throw std::runtime_error(error.toStdString());
    if (!QFile::setPermissions(path, ownerOnly))
        throw std::runtime_error(("could not restrict the permissions of " + path).toStdString());
    // QSaveFile writes to a temporary file and replaces the target on commit; if an error is
    // thrown before that, the target keeps its old content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // write() returns -1 on failure, and the commit can still fail after a good write, so both are
    // checked.
    if (file.write(text.toUtf8()) < 0 || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

} // namespace cirrodesk
