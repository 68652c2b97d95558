/*
 * Creates a remote through the rclone client, then probes it in three steps and reports each
 * step's progress as a list of check rows. The creation run is a free coroutine that owns its
 * arguments; the service class passes requests to it and adds deletion, cache clearing and the
 * form rules. Values typed into secret fields are gathered before the creation starts and while
 * questions are answered, and are blanked out of the error texts the run reports. Deletion and
 * cache clearing share a map of remote types: deleteRemote fills it and clearFsCacheAfterRemoving
 * empties it, so they must be called in that order.
 */
#include "wizard/wizard_remote_service.h"
#include "rc/api_config.h"
#include "rc/api_info.h"
#include "rc/api_listings.h"

#include "base/secret_scrubber.h"
#include "base/service_slot.h"
#include "connections/connection_controller.h"
#include "rc/connection_info.h"
#include "connections/remote_sign_in_guard.h"
#include "rc/file_item.h"
#include "rc/listing_status.h"
#include "rc/webdav_error_kind.h"
#include "rclone_config/fs_cache_after_config_change.h"
#include "remotes/config_question.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_controller.h"
#include "remotes/remote_form_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <memory>

namespace cirrodesk {

namespace {

WizardRemoteService* wizardMakeRemoteService() { return new WizardRemoteServiceImpl(); }

ServiceSlot<WizardRemoteService> g_wizardRemoteServiceSlot(&wizardMakeRemoteService);

// Required options with these names do not stop a provider from counting as OAuth in isOAuth.
const QStringList& wizardOAuthFieldNames()
{
    static const QStringList names { QStringLiteral("client_id"), QStringLiteral("client_secret"),
                                     QStringLiteral("token"),     QStringLiteral("auth_url"),
                                     QStringLiteral("token_url"), QStringLiteral("client_credentials") };
    return names;
}

// A secret is replaced only from this length on: a shorter value would blank
// out ordinary words of rclone's messages.
constexpr qsizetype kWizardMinRedactedLength = 4;

// The values typed for the remote that must not travel into a log or a check
// row: passwords and every option whose name is a secret name.
struct WizardSecrets {
    // Holds no duplicates and nothing shorter than the minimum. The list can still grow while the
    // creation runs, because wizardAskAndNote adds masked answers to it.
    QStringList values;

    // Notes the value both as typed and trimmed, since a message may quote either form. " abcd "
    // yields two entries; " abc " yields only the untrimmed one, because "abc" has three
    // characters.
    void add(const QString& value)
    {
        for (const QString& candidate : { value, value.trimmed() }) {
            if (candidate.size() >= kWizardMinRedactedLength && !values.contains(candidate))
                values.append(candidate);
        }
    }

    // Longest first, so that a secret containing another is replaced whole.
    QString redact(QString text) const
    {
        QStringList ordered = values;
        // With "abcd" and "abcdef" both noted, replacing the shorter one first would turn "abcdef"
        // into "***ef" and leave its end readable.
        std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& value : ordered)
            text.replace(value, QStringLiteral("***"));
        return scrubSecrets(text);
    }
};

// The result is shared because the question handler and the creation run must see the same list:
// an answer noted by one has to be redacted by the other.
std::shared_ptr<WizardSecrets> wizardSecretsOf(const NewRemoteProviderItem& provider)
{
    auto secrets = std::make_shared<WizardSecrets>();
    for (const Option& option : provider.options) {
        // One of the three tests is enough, so a secret is caught by its name even when the option
        // is not flagged as a password. Empty values are dropped by add.
        if (option.isPassword || isSecretName(option.name) || isSecretOptionName(option.name))
            secrets->add(option.value);
    }
    return secrets;
}

// Answers rclone's question through the caller's handler and remembers an
// answer typed into a masked field.
QCoro::Task<std::optional<QString>> wizardAskAndNote(API::QuestionHandler handler,
                                                     std::shared_ptr<WizardSecrets> secrets,
                                                     RcloneConfigQuestion question,
                                                     std::optional<QString> previousError)
{
    // Read before the question is moved into the handler below; afterwards its contents can no
    // longer be relied on.
    const bool masked = ConfigQuestionFields::read(question).masksInput();
    // The error of the previous attempt may repeat an answer given earlier, so it is redacted
    // before the handler gets it.
    if (previousError)
        previousError = secrets->redact(*previousError);
    QCoro::Task<std::optional<QString>> asking = handler(std::move(question), std::move(previousError));
    std::optional<QString> answer = co_await std::move(asking);
    // Noted before rclone receives the answer, so that an error quoting it can already be
    // redacted. No answer adds nothing.
    if (answer && masked)
        secrets->add(*answer);
    co_return answer;
}

QString wizardErrorText(const std::exception& error)
{
    // The prefix "Exception: " is 11 characters long; it is cut only at the very start, and only
    // once.
    QString text = QString::fromUtf8(error.what());
    if (text.startsWith(QStringLiteral("Exception: ")))
        text.remove(0, 11);
    return text;
}

// One check's probe: none when it passed, else the failure's message.
QCoro::Task<std::optional<QString>> wizardConnectProbe()
{
    const ConnectionPtr connection = ConnectionController::instance().selectedConnection();
    if (!connection)
        co_return QStringLiteral("No active rclone connection.");
    const GetVersionResult result = co_await API::getVersion(connection);
    // Both conditions are needed: an answer with another status still counts as a failure.
    if (result.answered && result.statusCode == 200)
        co_return std::nullopt;
    if (result.message && !result.message->isEmpty())
        co_return *result.message;
    co_return QStringLiteral("Failed to connect to rclone.");
}

// Uses one of two ways to test the sign-in. A remote that is among its own sign-in targets is
// checked through the guard, which returns a result; any other is checked by a call that reports
// failure by throwing.
QCoro::Task<std::optional<QString>> wizardAuthenticateProbe(QString name)
{
    RemoteSignInGuard& guard = RemoteSignInGuard::instance();
    if (guard.signInTargetsOf(name).contains(name)) {
        const SignInCheck check = co_await guard.checkNow(name);
        if (check.kind == SignInCheckKind::ok)
            co_return std::nullopt;
        // The fallback text is used only when there is no message at all; an empty message is
        // passed on and still means failure.
        co_return check.message.value_or(check.toString());
    }
    try {
        co_await API::checkRemoteConnection(name);
    } catch (const std::exception& error) {
        co_return wizardErrorText(error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> wizardListRootProbe(QString name)
{
    auto root = std::make_shared<FileItem>();
    root->path = QString();
    root->name = QStringLiteral("/");
    root->remote = name;
    root->size = -1;
    root->isDir = true;
    // The listing reports failure through this shared object, which is read once the call has
    // finished. The listed items are not looked at, so an empty root passes.
    auto status = std::make_shared<ListingStatus>();
    ListingOptions options;
    options.status = status;
    co_await API::fetchChildFileItems(root, true, options);
    if (!status->failed)
        co_return std::nullopt;
    if (status->errorText && !status->errorText->isEmpty())
        co_return *status->errorText;
    co_return QStringLiteral("Failed to list the root of \"%1\".").arg(name);
}

// The index is the row's position in the list built by wizardCreateAndVerify: 0 connect, 1
// authenticate, anything else list_root. Reordering those rows means changing this switch too.
// Standard exceptions become failure texts here, so a throwing probe gives a failed row instead of
// ending the run.
QCoro::Task<std::optional<QString>> wizardRunProbe(int index, QString name)
{
    try {
        switch (index) {
        case 0: {
            QCoro::Task<std::optional<QString>> probe = wizardConnectProbe();
            co_return co_await std::move(probe);
        }
        case 1: {
            QCoro::Task<std::optional<QString>> probe = wizardAuthenticateProbe(name);
            co_return co_await std::move(probe);
        }
        default: {
            QCoro::Task<std::optional<QString>> probe = wizardListRootProbe(name);
            co_return co_await std::move(probe);
        }
        }
    } catch (const std::exception& error) {
        co_return wizardErrorText(error);
    }
}

QCoro::Task<WizardRemoteCreation> wizardCreateAndVerify(QString name, NewRemoteProviderItem provider,
                                                        bool allowOverwrite,
                                                        WizardRemoteService::CreatedCallback onCreated,
                                                        WizardRemoteService::ChecksCallback onChecks,
                                                        API::QuestionHandler onQuestion)
{
    // Captures the callback by reference, which holds across suspensions because the parameter
    // lives in the coroutine's frame. A missing callback is skipped.
    const auto report = [&onChecks](const QList<WizardCheck>& checks) {
        if (onChecks)
            onChecks(QList<WizardCheck>(checks));
    };
    const std::shared_ptr<WizardSecrets> secrets = wizardSecretsOf(provider);

    const bool oauth = hasOAuthInHelpText(provider.options);
    const ConnectionPtr connection = ConnectionController::instance().selectedConnection();
    // Without a selected connection this is false, and the save mode is chosen as for an rclone
    // that is not embedded.
    const bool embedded = connection && connection->isInternal;
    const RemoteSaveMode mode = remoteSaveFlow(provider.name, false, embedded, oauth);

    // Starts as true so that a remote counts as already existing unless the creation reports
    // otherwise; a caller that treats new remotes differently then errs on the careful side.
    auto existedBefore = std::make_shared<bool>(true);
    API::CreateRemoteOptions options;
    options.allowOverwrite = allowOverwrite;
    options.errorBuffer = std::make_shared<QString>();
    options.nonInteractive = mode.nonInteractive;
    options.onExistedBefore = [existedBefore](bool existed) { *existedBefore = existed; };
    if (onQuestion)
        options.onQuestion = std::bind_front(&wizardAskAndNote, onQuestion, secrets);
    nlohmann::ordered_json overrides = nlohmann::ordered_json::object();
    for (auto it = mode.parameterOverrides.cbegin(); it != mode.parameterOverrides.cend(); ++it)
        overrides[it.key().toStdString()] = it.value().toStdString();
    options.parameterOverrides = overrides;
    // Keeps a handle to the buffer, because options is moved into the call below and the error
    // text is read after it.
    const API::ErrorBuffer errorBuffer = options.errorBuffer;

    QCoro::Task<bool> creating = API::createRemote(name, provider, std::move(options));
    const bool created = co_await std::move(creating);
    // A failed creation reports a single create_remote row in place of the three checks, does not
    // call onCreated, and returns both flags as false even if a remote of that name existed. The
    // row has no error text when the buffer stayed empty.
    if (!created) {
        WizardCheck row { QStringLiteral("create_remote"), WizardCheckStatus::failed, std::nullopt };
        if (!errorBuffer->isEmpty())
            row.error = secrets->redact(*errorBuffer);
        report({ row });
        co_return WizardRemoteCreation {};
    }
    // Read only now, since the hook sets the flag during the creation.
    const WizardRemoteCreation creation { true, *existedBefore };
    // Called before the first check, so the caller knows about the new remote even if a later
    // check fails.
    if (onCreated)
        onCreated(creation);

    QList<WizardCheck> checks { { QStringLiteral("connect"), WizardCheckStatus::pending, std::nullopt },
                                { QStringLiteral("authenticate"), WizardCheckStatus::pending, std::nullopt },
                                { QStringLiteral("list_root"), WizardCheckStatus::pending, std::nullopt } };
    report(checks);
    // Each row goes from pending to running and then to ok or failed, with a report after every
    // change. The first failure ends the loop and leaves the later rows pending.
    for (int i = 0; i < checks.size(); ++i) {
        checks[i] = checks[i].copyWith(WizardCheckStatus::running);
        report(checks);
        QCoro::Task<std::optional<QString>> probe = wizardRunProbe(i, name);
        std::optional<QString> failure = co_await std::move(probe);
        // Only the presence of a text decides: an empty one still marks the row as failed.
        if (!failure) {
            checks[i] = checks[i].copyWith(WizardCheckStatus::ok);
            report(checks);
            continue;
        }
        const QString message = secrets->redact(*failure);
        checks[i] = checks[i].copyWith(WizardCheckStatus::failed, message);
        report(checks);
        // A server that cannot be reached is the connection's failure, not
        // the sign-in's.
        if (i == 1 && isServerUnreachableError(message)) {
            // The rows ok, failed, pending become failed, pending, pending. The callback sees both
            // states, as the first was reported just above.
            checks[0] = checks[0].copyWith(WizardCheckStatus::failed, message);
            checks[1] = WizardCheck { QStringLiteral("authenticate"), WizardCheckStatus::pending, std::nullopt };
            report(checks);
        }
        break;
    }
    // The result describes the creation alone; failed checks show only in the reported rows.
    co_return creation;
}

} // namespace

QString catalogProviderType(const NewRemoteProviderItem& item)
{
    return effectiveProviderType(item.options, item.providerInfo.provider);
}

// Takes the object out of the slot, so that instance() does not hand out a destroyed service.
WizardRemoteService::~WizardRemoteService() { g_wizardRemoteServiceSlot.uninstall(this); }

WizardRemoteService& WizardRemoteService::instance() { return g_wizardRemoteServiceSlot.get(); }

void WizardRemoteService::setInstance(WizardRemoteService* service) { g_wizardRemoteServiceSlot.install(service); }

// Forwards to a free coroutine that does not use this object, so a run in progress does not depend
// on the service staying alive.
QCoro::Task<WizardRemoteCreation> WizardRemoteServiceImpl::createAndVerify(QString name,
                                                                          NewRemoteProviderItem provider,
                                                                          bool allowOverwrite,
                                                                          CreatedCallback onCreated,
                                                                          ChecksCallback onChecks,
                                                                          API::QuestionHandler onQuestion)
{
    return wizardCreateAndVerify(std::move(name), std::move(provider), allowOverwrite, std::move(onCreated),
                                 std::move(onChecks), std::move(onQuestion));
}

QCoro::Task<WizardHostKeyOutcome> WizardRemoteService::trustSftpHostKey(NewRemoteProviderItem provider,
                                                                        WizardHostKeyConfirm confirm)
{
    // Any rclone on this computer (embedded or started by the user) can read
    // the application's known-hosts file.
    const bool onThisMachine = ConnectionController::instance().isRcloneHostLocal();
    return wizardTrustSftpHostKey(std::move(provider), onThisMachine, std::move(confirm));
}

QCoro::Task<bool> WizardRemoteServiceImpl::deleteRemote(QString name)
{
    const std::optional<RemoteItem> item = FetchRemoteList::instance().getRemoteItem(name);
    // The type has to be noted before the deletion, while the list can still know the remote. This
    // happens as soon as the method is called, not when its task is awaited, and whatever the
    // deletion's outcome. A second call for the same name replaces the entry.
    _typesBeforeRemoval.insert(name, item ? std::optional(item->remoteType) : std::nullopt);
    return API::deleteRemote(std::move(name), false);
}

QCoro::Task<void> WizardRemoteServiceImpl::refreshRemoteList()
{
    co_await FetchRemoteList::instance().fetchAllRemoteDetails(true);
}

QCoro::Task<bool> WizardRemoteServiceImpl::clearFsCacheAfterRemoving(QStringList names)
{
    QMap<QString, QString> typesBefore;
    for (const QString& name : names) {
        // Taking the entry also removes it, so a later call with the same name finds no type. A
        // name without a known type stays in names but is left out of the map.
        const std::optional<QString> type = _typesBeforeRemoval.take(name);
        if (type)
            typesBefore.insert(name, *type);
    }
    return clearFsCacheAfterRemoteChange(std::move(names), std::move(typesBefore));
}

// True when the help text mentions OAuth and no other field must be filled in. A required "token"
// is accepted; a required "region" that applies to the provider makes it false, while one meant
// for another provider is ignored.
bool WizardRemoteServiceImpl::isOAuth(const NewRemoteProviderItem& item) const
{
    if (!hasOAuthInHelpText(item.options))
        return false;
    const QString provider = catalogProviderType(item);
    const bool requiredNonOAuthField = std::any_of(item.options.begin(), item.options.end(), [&](const Option& option) {
        return option.required && !wizardOAuthFieldNames().contains(option.name)
            && optionAppliesToProvider(option.provider, provider);
    });
    return !requiredNonOAuthField;
}

QList<Option> WizardRemoteServiceImpl::necessaryOptions(const NewRemoteProviderItem& item) const
{
    // The layout is applied to a copy, so the item's own options keep their order and flags.
    QList<Option> options = item.options;
    applyNecessaryOptionLayout(parseNecessaryOptions(item.providerInfo), necessaryOptionOrder(item.providerInfo),
                               options);
    const QString provider = catalogProviderType(item);
    QList<Option> shown;
    for (const Option& option : options) {
        // Filtered after the layout step, so the result follows the order it set.
        if (!option.advanced && optionAppliesToProvider(option.provider, provider))
            shown.append(option);
    }
    return shown;
}

// Judges the trimmed text: " photos " is tested as "photos", and blanks alone are invalid. The
// trimmed form is not handed back, so the caller has to trim the name it goes on to use.
bool WizardRemoteServiceImpl::isValidRemoteName(const QString& text) const
{
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && !RemoteController::remoteNameExists(trimmed);
}

std::optional<NewRemoteProviderItem> WizardRemoteServiceImpl::cloneProvider(const QString& key) const
{
    for (const NewRemoteProviderItem& item : Providers::instance().getNewRemoteProviderItems()) {
        // The key must match exactly, including case; the first match wins, and an unknown key
        // gives none.
        if (item.providerInfo.provider != key)
            continue;
        // The form edits this copy, so the values set here and typed later must not reach the
        // catalogue's item.
        NewRemoteProviderItem copy = deepCloneForDialog(item);
        applyFixedNecessaryValues(parseNecessaryOptions(copy.providerInfo), copy.options);
        applyCatalogProviderDefault(copy.options, key);
        return copy;
    }
    return std::nullopt;
}

// Looks at the item's full option list, advanced options included. Only an empty value counts as
// missing; one made of blanks passes.
bool WizardRemoteServiceImpl::hasMissingRequiredOptions(const NewRemoteProviderItem& item) const
{
    const QString provider = catalogProviderType(item);
    return std::any_of(item.options.begin(), item.options.end(), [&](const Option& option) {
        return option.required && optionAppliesToProvider(option.provider, provider) && option.value.isEmpty();
    });
}

// Keeps the first example for each value, in the offered order: the values a, b, a give two
// entries, and the description of the second a is dropped.
QList<Example> WizardRemoteServiceImpl::dropdownExamplesFor(const Option& option, const QString& key) const
{
    QList<Example> out;
    QStringList seen;
    for (const Example& example : offeredExamples(option, key)) {
        if (seen.contains(example.value))
            continue;
        seen.append(example.value);
        out.append(example);
    }
    return out;
}

} // namespace cirrodesk
