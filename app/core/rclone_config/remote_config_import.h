#pragma once

// The import, undo and export of remotes as the remote manager runs them:
// read the file and compare it with the daemon, save a restore point of
// everything the plan touches, apply the plan (putting every touched remote
// back when a step fails), and write the daemon's remotes to a file.

#include "rclone_config/config_restore_points.h"
#include "rclone_config/remote_config_transfer.h"
#include "rclone_config/rclone_conf_transfer.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace cirrodesk {

// An imported option that makes rclone run a program on this computer or read
// a file of it (a key, certificate or account file).
struct RiskyImportedOption {
    QString remote;
    QString option;
    QString value;
    bool runsProgram = false; // else it reads a local file
    friend bool operator==(const RiskyImportedOption&, const RiskyImportedOption&) = default;
};

// The non-empty risky options of the plan's create steps, in plan order.
QList<RiskyImportedOption> riskyImportedOptions(const QList<ConfigOp>& plan);

// Why a picked file cannot be imported.
class ImportFileError : public std::runtime_error {
public:
    enum class Problem { encrypted, invalid };
    ImportFileError(Problem problem, const QString& detail);
    Problem problem() const { return _problem; }

private:
    Problem _problem;
};

// A picked file compared with the daemon's remotes.
struct ImportPreview {
    QString source; // the file's name
    RemoteConfiguration imported;
    RemoteConfiguration current;
    SecretKeysByType secretKeys; // to mask secret values in the comparison
    QList<ImportCandidate> candidates;
};

struct ImportOutcome {
    enum class Kind {
        done,               // every step succeeded (also for an empty plan)
        notConfirmed,       // risky options were not confirmed: nothing changed
        restorePointFailed, // no restore point could be saved: nothing changed
        failed,             // reading the daemon or a step failed
    };
    Kind kind = Kind::done;
    ConfigApplyResult result;
    QString error; // the failure's text; empty after success
    std::optional<ConfigRestorePoint> restorePoint;
};

class RemoteConfigImport {
public:
    RemoteConfigImport() = delete;

    // Reads rclone.conf text as strict UTF-8 and parses it. Throws
    // ImportFileError (encrypted, or invalid for every other failure).
    static RemoteConfiguration readImportFile(const QString& path);

    // The daemon's remotes, every value as text (throws as config/dump does).
    static QCoro::Task<RemoteConfiguration> fetchCurrentRemotes();
    // Secret option names by backend from config/providers; empty on failure.
    static QCoro::Task<SecretKeysByType> fetchSecretKeys();

    // The file read and compared with the daemon's remotes.
    static QCoro::Task<ImportPreview> preview(QString path);

    // Asked before options that run programs or read local files reach the
    // daemon; true to go on.
    using ConfirmRisky = std::function<QCoro::Task<bool>(QList<RiskyImportedOption> options)>;

    // Confirms risky options, saves a restore point of every remote the plan
    // touches (as the daemon has them now) and applies the plan; a failed step
    // puts the touched remotes back. Reloads the remote list after any change.
    static QCoro::Task<ImportOutcome> run(QList<ConfigOp> plan, QString source,
                                          std::shared_ptr<ConfigRestorePoints> store, ConfirmRisky confirm);

    // Brings the remotes of the point back; discards the point on success and
    // keeps it on failure.
    static QCoro::Task<ImportOutcome> undo(ConfigRestorePoint point);

    // The daemon's remotes as rclone.conf text; without passwords and tokens
    // unless includeSecrets.
    static QCoro::Task<QString> exportText(bool includeSecrets);
    // Writes exportText to path, owner-only. Throws std::runtime_error when
    // it cannot.
    static QCoro::Task<void> exportToFile(QString path, bool includeSecrets);
};

} // namespace cirrodesk
