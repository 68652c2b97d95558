#pragma once

// Changing the daemon's remotes from an imported rclone.conf: the comparison
// of the imported remotes with the daemon's, the steps that carry out the
// user's choices, and the remote-control calls that perform them. The daemon's
// rclone.conf itself is never written: every change is a config/delete or a
// config/create.

#include "base/hook.h"
#include "rclone_config/rclone_conf_transfer.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace cirrodesk {

struct RcReply;
struct RcResponse;

enum class ImportStatus {
    added,    // the daemon has no remote of that name
    same,     // it has one with exactly the same options
    conflict, // it has one with different options
};

enum class ConflictResolution {
    keepMine,    // leave the daemon's remote as it is
    useImported, // replace it by the imported one
    keepBoth,    // add the imported one under a free name
};

// One remote of an imported file, compared with the daemon's.
struct ImportCandidate {
    QString name;
    nlohmann::ordered_json imported = nlohmann::ordered_json::object(); // option -> text
    std::optional<nlohmann::ordered_json> current;                      // none for `added`
    ImportStatus status = ImportStatus::added;
    // "type" first, then ascending; empty unless `conflict`.
    QStringList differingNames;

    QString type() const;
};

// One step of a change of the daemon's remotes.
struct ConfigOp {
    bool isDelete = false;
    QString name;
    nlohmann::ordered_json options = nlohmann::ordered_json::object(); // empty for a delete

    static ConfigOp remove(const QString& name);
    static ConfigOp create(const QString& name, const nlohmann::ordered_json& options);

    // "delete(name)" or "create(name, options)".
    QString toString() const;
    // The same text with secret values redacted, fit for the log.
    QString toLogString() const;
    // Equal name, kind and options (as a map: entry order does not count).
    friend bool operator==(const ConfigOp& a, const ConfigOp& b);
};
size_t qHash(const ConfigOp& op, size_t seed = 0);

struct ConfigApplyResult {
    std::optional<ConfigOp> failedStep;
    std::optional<QString> error;
    // After a failure: the remotes the plan touched were put back as they were.
    bool rolledBack = false;
    // After a failure: why putting them back did not work (none when it did or
    // when no rollback was asked for).
    std::optional<QString> rollbackError;

    bool succeeded() const { return !failedStep.has_value(); }
};

// One ImportCandidate per imported remote, in the imported order.
QList<ImportCandidate> compareImport(const RemoteConfiguration& imported, const RemoteConfiguration& current);

// The free names the selected keepBoth candidates take, by imported name:
// handed out in the candidates' order, never colliding with existing or
// imported names, nor with each other.
QMap<QString, QString> keepBothNames(const QList<ImportCandidate>& candidates, const QSet<QString>& existingNames,
                                     const QSet<QString>& selectedNames,
                                     const QMap<QString, ConflictResolution>& resolutions);

// The steps that import the selected candidates. Missing resolutions mean
// keepMine. keepBoth names never collide with existing or imported names, nor
// with each other.
QList<ConfigOp> planImport(const QList<ImportCandidate>& candidates, const QSet<QString>& existingNames,
                           const QSet<QString>& selectedNames,
                           const QMap<QString, ConflictResolution>& resolutions);

// The config/create body of a create step: values as they stand in the file,
// never obscured again, no interactive question.
nlohmann::ordered_json configCreateBody(const ConfigOp& step);

// An options map with every value in its text form.
nlohmann::ordered_json optionsAsText(const nlohmann::ordered_json& options);
// A remote configuration (name -> options) with every value in its text form.
RemoteConfiguration remotesAsText(const RemoteConfiguration& remotes);

class RemoteConfigTransfer {
public:
    RemoteConfigTransfer() = delete;

    // The remote-control post of every step (tests stand in for the daemon).
    static QCoro::Task<RcResponse> _post(QString command, nlohmann::ordered_json body);
    static Hook<QCoro::Task<RcResponse>(QString command, nlohmann::ordered_json body)> post;
    // Tells the rclone.conf watcher that these remotes are about to be written
    // by the application itself.
    static Hook<void(const QStringList& names)> suppressFor;

    // Carries the steps out in order and stops at the first failure, which it
    // logs (secrets redacted) and reports. Earlier steps stay done.
    static QCoro::Task<ConfigApplyResult> apply(QList<ConfigOp> plan);

    // As apply; after a failure, every remote in `before` (name -> options,
    // null for a remote that did not exist) is put back as it was, read
    // against the daemon's config/dump, so that no remote is lost halfway
    // through a replacement.
    static QCoro::Task<ConfigApplyResult> applyOrRollBack(QList<ConfigOp> plan, nlohmann::ordered_json before);

    // The error text of a failed post: "HTTP <status>: <rclone's message>"
    // (the body when it has none), scrubbed of secrets, or the transport's
    // error.
    static QString errorText(const RcReply& reply);
};

} // namespace cirrodesk
