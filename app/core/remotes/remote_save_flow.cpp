/*
 * Carries a filled-in remote form through rclone and condenses what happened into one outcome.
 * save() chooses the mode, creates or updates the remote, and lets rclone's questions reach the
 * caller through an adapted handler. A shared flag records a cancelled question, and a shared
 * buffer collects the error text; both are read after the request has ended. A newly created
 * remote then passes a sign-in test that can replace the outcome with a rejection.
 * remoteSaveFailureMessage() turns the final outcome into text for the user.
 */
#include "remotes/remote_save_flow.h"

#include "base/dprint.h"
#include "connections/remote_sign_in_guard.h"
#include "l10n/app_localizations.h"
#include "rc/sign_in_gate.h"
#include "rc/api_config.h"
#include "rclone_config/fs_cache_after_config_change.h"
#include "remotes/remote_form_rules.h"

namespace cirrodesk {

using json = nlohmann::ordered_json;

namespace {

// Every value becomes a JSON string, and an empty map gives an empty object rather than null.
json saveFlowOverrides(const QMap<QString, QString>& overrides)
{
    json object = json::object();
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        object[it.key().toStdString()] = it.value().toStdString();
    return object;
}

// Adapts the caller's asker to the client's question handler. In an edit,
// OneDrive questions propose the drive the remote already uses.
API::QuestionHandler saveFlowQuestionHandler(RemoteQuestionAsker ask, bool isEdit, QString providerType,
                                             json storedConfig, std::shared_ptr<bool> cancelled)
{
    return [ask, isEdit, providerType, storedConfig, cancelled](
               RcloneConfigQuestion question,
               std::optional<QString> previousError) -> QCoro::Task<std::optional<QString>> {
        // The captures are handed on as parameters of an inner lambda without captures. A
        // coroutine frame owns its parameters, so they stay valid across each co_await even if the
        // handler object is destroyed meanwhile.
        return [](RemoteQuestionAsker ask, bool isEdit, QString providerType, json storedConfig,
                  std::shared_ptr<bool> cancelled, RcloneConfigQuestion question,
                  std::optional<QString> previousError) -> QCoro::Task<std::optional<QString>> {
            ConfigQuestionFields fields = ConfigQuestionFields::read(question);
            if (isEdit)
                fields = editQuestionDefaults(fields, providerType, storedConfig);
            std::optional<QString> answer;
            // Without an asker the answer stays empty, which counts as a cancelled question.
            if (ask) {
                QCoro::Task<std::optional<QString>> asking = ask(fields, previousError);
                answer = co_await std::move(asking);
            }
            // The handler's return value goes to the API client, so this flag is how save() learns
            // that the user cancelled and can tell that from a failure.
            if (!answer)
                *cancelled = true;
            co_return answer;
        }(ask, isEdit, providerType, storedConfig, cancelled, std::move(question), std::move(previousError));
    };
}

} // namespace

QCoro::Task<std::optional<RemoteSaveOutcome>> RemoteSaveFlow::rejectedSignInOfNewRemote(QString name)
{
    RemoteSignInGuard& guard = RemoteSignInGuard::instance();
    // A name that is not among its own sign-in targets has nothing to test, so the remote is kept
    // without contacting the guard's gate.
    if (!guard.signInTargetsOf(name).contains(name))
        co_return std::nullopt;
    const SignInGate gate = co_await guard.admit(name, false, true);
    // Just a blocked gate counts as a rejection. Any other result, such as an unreachable server,
    // leaves the new remote in place.
    if (gate.kind != SignInGateKind::blocked)
        co_return std::nullopt;
    RemoteSaveOutcome outcome;
    outcome.reason = gate.reason.value_or(QString());
    // The result of the removal picks the outcome kind, because the user has to be told when the
    // rejected remote is still in the configuration.
    const bool removed = co_await API::deleteRemote(name);
    if (removed) {
        appLogInfo(QStringLiteral("new remote \"") + name + QStringLiteral("\": sign-in rejected, removed it again"));
        outcome.kind = RemoteSaveOutcome::Kind::signInRejected;
    } else {
        appLogWarning(QStringLiteral("new remote \"") + name
                      + QStringLiteral("\": sign-in rejected, and removing it failed -- keeping it"));
        outcome.kind = RemoteSaveOutcome::Kind::signInRejectedKept;
    }
    co_return outcome;
}

QCoro::Task<RemoteSaveOutcome> RemoteSaveFlow::save(RemoteSaveRequest request, RemoteQuestionAsker ask)
{
    // A working copy: the option marks and the list itself are changed below, while request.entry
    // stays as the form delivered it.
    ProviderItem item = request.entry;
    const QString providerType = request.entry.name;
    const RemoteSaveMode mode
        = remoteSaveFlow(providerType, request.isEdit, request.isInternal, hasOAuthInHelpText(item.options));
    // Both values are shared because the API call and the question handler write to them while
    // this coroutine is suspended.
    auto buffer = std::make_shared<QString>();
    auto cancelled = std::make_shared<bool>(false);
    const API::QuestionHandler onQuestion
        = saveFlowQuestionHandler(ask, request.isEdit, providerType, request.storedConfig, cancelled);
    bool finished = false;
    std::optional<RemoteSaveOutcome> rejection;
    json event = json::object();
    event["remote"] = providerType.toStdString();
    try {
        if (!request.isEdit) {
            // The provider option is marked as modified even when the user left it alone in the
            // form. This happens for a new remote only; an edit goes through
            // keepOnlyChangedOptions() instead.
            for (Option& option : item.options) {
                if (option.name == QStringLiteral("provider"))
                    option.modified = true;
            }
            API::CreateRemoteOptions options;
            options.errorBuffer = buffer;
            options.nonInteractive = mode.nonInteractive;
            options.onQuestion = onQuestion;
            options.parameterOverrides = saveFlowOverrides(mode.parameterOverrides);
            QCoro::Task<bool> creating = API::createRemote(request.name, item, options);
            finished = co_await std::move(creating);
            // Logged whether or not the creation succeeded, but skipped when createRemote()
            // throws.
            Hooks::logUsageEvent(QStringLiteral("on_new_remote"), event);
            // The sign-in test needs a remote that exists, so it follows a successful creation.
            // Edits are not tested, and so are never removed by this flow.
            if (finished) {
                QCoro::Task<std::optional<RemoteSaveOutcome>> probing = rejectedSignInOfNewRemote(request.name);
                rejection = co_await std::move(probing);
            }
        } else {
            keepOnlyChangedOptions(item.options, request.storedConfig);
            QCoro::Task<bool> updating = API::updateRemote(request.name, item, buffer, mode.nonInteractive, onQuestion,
                                                           saveFlowOverrides(mode.parameterOverrides));
            finished = co_await std::move(updating);
            Hooks::logUsageEvent(QStringLiteral("on_update_remote"), event);
        }
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("saving remote \"") + request.name + QStringLiteral("\" failed: ")
                      + QString::fromUtf8(error.what()));
        // Needed because a throw from a step after the request finds finished already set to true.
        finished = false;
    }
    // Must come before the check of finished, which is still true here: a remote that was created
    // and then removed would otherwise be reported as saved.
    if (rejection)
        co_return *rejection;
    RemoteSaveOutcome outcome;
    // The cache is cleared before the outcome is returned, so a caller that sees "saved" can rely
    // on that step having ended. Its result is not examined, and the outcome is "saved" either
    // way.
    if (finished) {
        const QStringList changed { request.name };
        QCoro::Task<bool> clearing = clearFsCacheAfterRemoteChange(changed);
        co_await std::move(clearing);
        outcome.kind = RemoteSaveOutcome::Kind::saved;
    } else if (*cancelled) {
        outcome.kind = RemoteSaveOutcome::Kind::cancelled;
    } else {
        outcome.kind = RemoteSaveOutcome::Kind::failed;
        // Holds what the API call put into the buffer. The text of a caught exception goes to the
        // log alone, so this can be empty.
        outcome.errorText = *buffer;
    }
    co_return outcome;
}

std::optional<QString> remoteSaveFailureMessage(const AppLocalizations& messages, const RemoteSaveOutcome& outcome)
{
    switch (outcome.kind) {
    case RemoteSaveOutcome::Kind::saved:
    case RemoteSaveOutcome::Kind::cancelled:
        return std::nullopt;
    case RemoteSaveOutcome::Kind::signInRejected:
        return messages.newRemoteSignInFailed(outcome.reason);
    // The user gets two paragraphs here: that the remote could not be removed, then the reason for
    // the rejected sign-in.
    case RemoteSaveOutcome::Kind::signInRejectedKept:
        return messages.newRemoteSignInFailedNotRemoved() + QStringLiteral("\n\n") + outcome.reason;
    case RemoteSaveOutcome::Kind::failed:
        break;
    }
    // With no text to translate, the general message is used.
    if (outcome.errorText.isEmpty())
        return messages.failedToSaveRemoteConfig();
    return localizedCreateRemoteError(messages, outcome.errorText);
}

} // namespace cirrodesk
