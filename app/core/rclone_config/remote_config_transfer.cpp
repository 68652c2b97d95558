/*
 * Turns an imported set of remotes into config/delete and config/create calls against the running
 * daemon, and tries to undo them when one fails. compareImport gives each imported remote a
 * status, planImport turns the candidates and the user's resolutions into an ordered list of
 * ConfigOp, and apply posts these one by one. applyOrRollBack wraps apply and, after a failure,
 * derives a second plan from a fresh config/dump. Option values are compared and sent in the text
 * form of rcloneConfValueText, so both sides see the same spelling.
 */
#include "rclone_config/remote_config_transfer.h"

#include "rc/api_config.h"
#include "rc/api_transport.h"
#include "rclone_config/config_restore_points.h"
#include "base/dprint.h"
#include "base/secret_scrubber.h"
#include "rc/rc_error_text.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

namespace cirrodesk {

using json = nlohmann::ordered_json;

namespace {

// "type" before every other name, the rest ascending by code units.
bool optionNameLess(const QString& a, const QString& b)
{
    const bool aType = a == QLatin1String("type");
    const bool bType = b == QLatin1String("type");
    // When both names are "type" this falls through to a < b, which is false for equal names, as
    // the strict ordering of std::sort demands.
    if (aType != bType)
        return aType;
    return a < b;
}

std::optional<QString> textValue(const json& options, const QString& name)
{
    if (!options.is_object())
        return std::nullopt;
    const auto it = options.find(name.toStdString());
    if (it == options.end())
        return std::nullopt;
    return rcloneConfValueText(*it);
}

// Compares through lookup, since ordered_json's own equality also counts the order of entries.
// Equal sizes plus every name of a found in b settle it without a second pass from b: {x, y}
// against {x, z} fails at y.
bool sameTextMaps(const json& a, const json& b)
{
    if (a.size() != b.size())
        return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end() || rcloneConfValueText(*other) != rcloneConfValueText(it.value()))
            return false;
    }
    return true;
}

QString optionsText(const json& options)
{
    QStringList parts;
    for (auto it = options.begin(); it != options.end(); ++it)
        parts.append(QString::fromStdString(it.key()) + QStringLiteral(": ") + rcloneConfValueText(it.value()));
    return u'{' + parts.join(QStringLiteral(", ")) + u'}';
}

} // namespace

QString ImportCandidate::type() const { return textValue(imported, QStringLiteral("type")).value_or(QString()); }

ConfigOp ConfigOp::remove(const QString& name) { return ConfigOp { true, name, json::object() }; }

ConfigOp ConfigOp::create(const QString& name, const json& options)
{
    return ConfigOp { false, name, options.is_object() ? optionsAsText(options) : json::object() };
}

QString ConfigOp::toString() const
{
    if (isDelete)
        return QStringLiteral("delete(") + name + u')';
    return QStringLiteral("create(") + name + QStringLiteral(", ") + optionsText(options) + u')';
}

QString ConfigOp::toLogString() const
{
    if (isDelete)
        return toString();
    const QString type = textValue(options, QStringLiteral("type")).value_or(QString());
    return QStringLiteral("create(") + name + QStringLiteral(", ") + optionsText(redactSecretsForLog(options, type))
        + u')';
}

bool operator==(const ConfigOp& a, const ConfigOp& b)
{
    return a.isDelete == b.isDelete && a.name == b.name && sameTextMaps(a.options, b.options);
}

// Hashes the number of options, not their texts or order. Steps that compare equal have equal
// counts and so equal hashes; steps that differ just in option values collide and are told apart
// by operator==.
size_t qHash(const ConfigOp& op, size_t seed)
{
    return qHashMulti(seed, op.name, op.isDelete, op.options.size());
}

json optionsAsText(const json& options)
{
    json text = json::object();
    if (!options.is_object())
        return text;
    for (auto it = options.begin(); it != options.end(); ++it)
        text[it.key()] = rcloneConfValueText(it.value()).toStdString();
    return text;
}

RemoteConfiguration remotesAsText(const RemoteConfiguration& remotes)
{
    RemoteConfiguration text = RemoteConfiguration::object();
    if (!remotes.is_object())
        return text;
    for (auto it = remotes.begin(); it != remotes.end(); ++it)
        text[it.key()] = optionsAsText(it.value());
    return text;
}

// Walks the imported side only, so a remote that just the daemon has yields no candidate. Example:
// imported type s3, region a against current type s3, region b, env_auth true gives the sorted
// names type, env_auth, region; the last two differ, hence conflict with differingNames env_auth,
// region.
QList<ImportCandidate> compareImport(const RemoteConfiguration& imported, const RemoteConfiguration& current)
{
    QList<ImportCandidate> candidates;
    if (!imported.is_object())
        return candidates;
    for (auto it = imported.begin(); it != imported.end(); ++it) {
        ImportCandidate candidate;
        candidate.name = QString::fromStdString(it.key());
        candidate.imported = optionsAsText(it.value());
        const auto mine = current.is_object() ? current.find(it.key()) : current.end();
        if (!current.is_object() || mine == current.end()) {
            candidate.status = ImportStatus::added;
            candidates.append(candidate);
            continue;
        }
        candidate.current = optionsAsText(*mine);
        QStringList names;
        for (auto option = candidate.imported.begin(); option != candidate.imported.end(); ++option)
            names.append(QString::fromStdString(option.key()));
        // Adds the names that only the daemon's remote has. Without them an option dropped from
        // the imported file would go unnoticed and the remote could count as same.
        for (auto option = candidate.current->begin(); option != candidate.current->end(); ++option) {
            const QString name = QString::fromStdString(option.key());
            if (!names.contains(name))
                names.append(name);
        }
        std::sort(names.begin(), names.end(), optionNameLess);
        for (const QString& name : std::as_const(names)) {
            // Compares optionals, so an option missing on one side differs from one that is
            // present but empty on the other.
            if (textValue(candidate.imported, name) != textValue(*candidate.current, name))
                candidate.differingNames.append(name);
        }
        candidate.status = candidate.differingNames.isEmpty() ? ImportStatus::same : ImportStatus::conflict;
        candidates.append(candidate);
    }
    return candidates;
}

QMap<QString, QString> keepBothNames(const QList<ImportCandidate>& candidates, const QSet<QString>& existingNames,
                                     const QSet<QString>& selectedNames,
                                     const QMap<QString, ConflictResolution>& resolutions)
{
    // Starts from the names of all candidates, selected or not, so that a new name cannot occupy
    // the one under which another imported remote would be created.
    QSet<QString> taken = existingNames;
    for (const ImportCandidate& candidate : candidates)
        taken.insert(candidate.name);

    QMap<QString, QString> names;
    for (const ImportCandidate& candidate : candidates) {
        if (!selectedNames.contains(candidate.name) || candidate.status != ImportStatus::conflict
            || resolutions.value(candidate.name, ConflictResolution::keepMine) != ConflictResolution::keepBoth)
            continue;
        const QString newName = freeRemoteName(candidate.name, taken);
        // Reserved at once, since the next keepBoth candidate asks freeRemoteName with the same
        // set and could otherwise be given this name again.
        taken.insert(newName);
        names.insert(candidate.name, newName);
    }
    return names;
}

// Keeps the candidates' order, and a replacement takes two steps. With all three selected, a as
// added, b as same and c as conflict with useImported give create(a), delete(c), create(c).
QList<ConfigOp> planImport(const QList<ImportCandidate>& candidates, const QSet<QString>& existingNames,
                           const QSet<QString>& selectedNames,
                           const QMap<QString, ConflictResolution>& resolutions)
{
    const QMap<QString, QString> newNames = keepBothNames(candidates, existingNames, selectedNames, resolutions);

    QList<ConfigOp> plan;
    for (const ImportCandidate& candidate : candidates) {
        if (!selectedNames.contains(candidate.name))
            continue;
        switch (candidate.status) {
        case ImportStatus::added:
            plan.append(ConfigOp::create(candidate.name, candidate.imported));
            break;
        case ImportStatus::same:
            break;
        case ImportStatus::conflict:
            switch (resolutions.value(candidate.name, ConflictResolution::keepMine)) {
            case ConflictResolution::keepMine:
                break;
            case ConflictResolution::useImported:
                // The delete has to come first, as the other way round it would remove the remote
                // just created. Until the create succeeds the daemon has no remote of this name,
                // which is the gap applyOrRollBack covers.
                plan.append(ConfigOp::remove(candidate.name));
                plan.append(ConfigOp::create(candidate.name, candidate.imported));
                break;
            case ConflictResolution::keepBoth:
                // keepBothNames picks by the same three conditions that lead here: selected,
                // conflict and keepBoth. The lookup therefore finds an entry; if the conditions
                // drift apart, value() returns an empty name.
                plan.append(ConfigOp::create(newNames.value(candidate.name), candidate.imported));
                break;
            }
            break;
        }
    }
    return plan;
}

json configCreateBody(const ConfigOp& step)
{
    json parameters = json::object();
    // Stays null when the options have no type. Otherwise type moves out of the parameters: {type:
    // s3, region: x} becomes type s3 with parameters {region: x}.
    json type = nullptr;
    for (auto it = step.options.begin(); it != step.options.end(); ++it) {
        if (it.key() == "type")
            type = rcloneConfValueText(it.value()).toStdString();
        else
            parameters[it.key()] = rcloneConfValueText(it.value()).toStdString();
    }
    json body = json::object();
    body["name"] = step.name.toStdString();
    body["type"] = type;
    body["parameters"] = parameters;
    // Passwords in an rclone.conf are already obscured; a second pass would make rclone recover
    // the obscured text instead of the password.
    body["opt"] = json { { "obscure", false }, { "noObscure", true }, { "nonInteractive", true } };
    return body;
}

// Takes its arguments by value because a coroutine may outlive the caller's temporaries; a
// reference could dangle after the first suspension.
QCoro::Task<RcResponse> RemoteConfigTransfer::_post(QString command, json body)
{
    RcRequestOptions options;
    options.limit = RcTimeLimit::standard;
    options.idleLimit = std::chrono::seconds(30);
    co_return co_await API::post(std::move(command), std::move(body), std::move(options));
}

// Every request of this class, the config/dump of a rollback included, goes through this hook and
// not straight to _post, so a replacement sees them all.
Hook<QCoro::Task<RcResponse>(QString, json)> RemoteConfigTransfer::post {
    "RemoteConfigTransfer::post", realDefault, [](QString command, json body) {
        return RemoteConfigTransfer::_post(std::move(command), std::move(body));
    }
};

Hook<void(const QStringList&)> RemoteConfigTransfer::suppressFor {
    "RemoteConfigTransfer::suppressFor", realDefault, [](const QStringList& names) {
        for (const QString& name : names)
            API::ConfigHooks::suppressConfigWatcher(name);
    }
};

QString RemoteConfigTransfer::errorText(const RcReply& reply)
{
    if (reply.transportFailed())
        return reply.errorText;
    // rclone echoes the call's input, every parameter of the remote, in its
    // error answer: only its message goes on, and that scrubbed.
    // reply.error is rclone's message, already scrubbed; without one the body
    // as a whole is scrubbed here.
    const QString message = reply.error ? *reply.error
                                        : scrubDaemonAnswer(rcErrorDetail(QString::fromUtf8(reply.body)).value_or(QString()));
    return QStringLiteral("HTTP ") + QString::number(reply.statusCode) + QStringLiteral(": ") + message;
}

QCoro::Task<ConfigApplyResult> RemoteConfigTransfer::apply(QList<ConfigOp> plan)
{
    QStringList names;
    for (const ConfigOp& step : std::as_const(plan)) {
        if (!names.contains(step.name))
            names.append(step.name);
    }
    // Has to precede the first post, since the daemon may write its rclone.conf while that call
    // still runs.
    suppressFor(names);

    for (const ConfigOp& step : std::as_const(plan)) {
        QString error;
        // An exception counts as a failed step just as an error answer does, so it reaches the
        // caller as a result and applyOrRollBack still gets to restore.
        try {
            json body = step.isDelete ? json { { "name", step.name.toStdString() } } : configCreateBody(step);
            const QString command = step.isDelete ? QStringLiteral("config/delete") : QStringLiteral("config/create");
            const RcReply response = RcReply::of(co_await post(command, std::move(body)));
            if (response.isOk())
                continue;
            error = errorText(response);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        appLogWarning(QStringLiteral("remote config transfer: ") + step.toLogString() + QStringLiteral(" failed: ")
                      + error);
        ConfigApplyResult result;
        // Holds the options unredacted; for the log it has to go through toLogString.
        result.failedStep = step;
        result.error = error;
        co_return result;
    }
    co_return ConfigApplyResult {};
}

QCoro::Task<ConfigApplyResult> RemoteConfigTransfer::applyOrRollBack(QList<ConfigOp> plan, json before)
{
    ConfigApplyResult result = co_await apply(std::move(plan));
    if (result.succeeded())
        co_return result;

    // Put back what the plan touched, judged against what the daemon has now:
    // a failed create may have left part of a remote behind.
    QString rollbackError;
    try {
        const QString command = QStringLiteral("config/dump");
        json body = json::object();
        const RcReply dump = RcReply::of(co_await post(command, std::move(body)));
        if (!dump.isOk()) {
            rollbackError = errorText(dump);
        } else {
            const QList<ConfigOp> restore = planRestore(before, remotesAsText(dump.json()));
            // Calls apply rather than this method, so a failing restore ends here and does not
            // start another rollback.
            const ConfigApplyResult restored = co_await apply(restore);
            if (!restored.succeeded())
                rollbackError = restored.failedStep->toLogString() + QStringLiteral(": ") + *restored.error;
        }
    } catch (const std::exception& e) {
        rollbackError = QString::fromUtf8(e.what());
    }
    if (rollbackError.isEmpty()) {
        // failedStep and error stay set, so succeeded() remains false: a rollback undoes the plan
        // but does not make it a success.
        result.rolledBack = true;
        appLogInfo(QStringLiteral("remote config transfer: rolled back after the failed step"));
    } else {
        result.rollbackError = rollbackError;
        appLogError(QStringLiteral("remote config transfer: rollback failed: ") + rollbackError);
    }
    co_return result;
}

} // namespace cirrodesk
