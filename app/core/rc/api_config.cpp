/*
 * Creates, updates and deletes rclone remotes over the remote-control API, and encodes or decodes
 * names through a crypt remote. Creation and non-interactive updates run through
 * _runConfigStateMachine, which repeats one command, feeding back the state and an answer until
 * rclone reports the end. createRemote first looks the name up, because that result decides
 * whether it may proceed and whether a failed run may delete the remote. Successful writes clear
 * the recorded sign-in state and then reload the remote list through the hooks. Error texts go to
 * an optional shared buffer, and those of a configuration run are redacted first.
 */
#include "rc/api_config.h"
#include "rc/api_transport.h"
#include "base/text.h"
#include "base/json_read.h"

#include "base/dprint.h"
#include "rc/rc_error_text.h"
#include "base/secret_scrubber.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace cirrodesk {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace API {
// The value unknown keeps a failed check apart from a confirmed absence; createRemote treats it
// like exists.
enum class _RemoteState { absent, exists, unknown };
// The reason is filled only for unknown and ends up in the message to the user.
struct _RemoteLookup {
    _RemoteState state = _RemoteState::unknown;
    QString reason;
};
// The coroutines here take their parameters by value. A reference could dangle once the coroutine
// is suspended and the caller's temporaries are gone.
QCoro::Task<bool> _runConfigStateMachine(QString command, ErrorBuffer errorBuffer, json body, QString logTag,
                                         bool nonInteractive, std::function<QCoro::Task<void>()> onFailure,
                                         QuestionHandler onQuestion, json parameterOverrides);
QCoro::Task<_RemoteLookup> _lookupRemote(QString name);
json _getParameters(const ProviderItem& item, const QString& provider);
QString _getSelectedProvider(const ProviderItem& item);
QCoro::Task<void> _rollbackCreatedRemote(QString name, bool existedBefore);
void _clearSignInFailure(const QString& name);
QCoro::Task<std::optional<QStringList>> _cryptBackend(QString command, QString fs, QStringList args);
QString _truncateForLog(const QString& text);
} // namespace API

// The hooks start with defaults that do nothing, so the calls below also work when nobody has
// installed a watcher, a remote list or a sign-in store.
decltype(API::ConfigHooks::suppressConfigWatcher) API::ConfigHooks::suppressConfigWatcher {
    "API::ConfigHooks::suppressConfigWatcher", [](const QString&) {}
};
decltype(API::ConfigHooks::reloadRemoteListAfterWrite) API::ConfigHooks::reloadRemoteListAfterWrite {
    "API::ConfigHooks::reloadRemoteListAfterWrite", []() -> QCoro::Task<bool> { co_return true; }
};
decltype(API::ConfigHooks::forgetVerifiedSignIn) API::ConfigHooks::forgetVerifiedSignIn {
    "API::ConfigHooks::forgetVerifiedSignIn", [](const QString&) {}
};
decltype(API::ConfigHooks::clearSignInStore) API::ConfigHooks::clearSignInStore {
    "API::ConfigHooks::clearSignInStore", [](const QString&) {}
};

namespace {


// Callers that want no error text pass a null buffer, and the text is then dropped.
void append(const API::ErrorBuffer& buffer, const QString& text)
{
    if (buffer)
        buffer->append(text);
}

QString nameOf(const json& body)
{
    return jsonread::lenient::text(body, "name").value_or(QString());
}

// The secret values of one configuration run: the parameters under a secret
// name and the answers to questions that mask their input. rclone's texts may
// repeat what it was sent; these values are blanked out of every text of the
// run that is logged or handed back. Values shorter than four characters are
// left alone, since they would blank out ordinary words.
class ConfigRunSecrets {
public:
    // Goes by the parameter's name alone. A null value becomes an empty text, which add then
    // leaves out because of its length.
    void addParameters(const json& parameters)
    {
        if (!parameters.is_object())
            return;
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            if (isSecretName(QString::fromStdString(it.key())))
                add(jsonText(it.value(), JsonNull::asEmpty));
        }
    }
    // Must run before the answer is sent, so that a reply repeating it can already be redacted. A
    // flag that is missing or not a boolean counts as unset, leaving the question's name to
    // decide.
    void addAnswer(const RcloneConfigQuestion& question, const QString& answer)
    {
        const auto flag = [&question](const char* key) {
            const auto it = question.option.find(key);
            return it != question.option.end() && it->is_boolean() && it->get<bool>();
        };
        if (flag("IsPassword") || flag("Sensitive") || isSecretName(question.name()))
            add(answer);
    }
    QString redact(QString text) const
    {
        for (const QString& value : _values)
            text.replace(value, QStringLiteral("***"));
        return text;
    }

private:
    void add(const QString& value)
    {
        // Both forms are kept because a text may quote the value without its outer blanks. For "
        // abcd " this stores six characters and then four, in that order.
        for (const QString& candidate : { value, value.trimmed() }) {
            if (candidate.size() < 4 || _values.contains(candidate))
                continue;
            // Longest first, so that a value containing another goes whole.
            auto at = std::find_if(_values.begin(), _values.end(),
                                   [&candidate](const QString& v) { return v.size() < candidate.size(); });
            _values.insert(at, candidate);
        }
    }
    QStringList _values;
};

} // namespace

QString API::_truncateForLog(const QString& text)
{
    // A text of exactly 200 characters stays whole; one of 201 loses its last character and gains
    // the marker. Callers redact before they cut, since a secret cut in half would no longer
    // match.
    if (text.size() <= 200)
        return text;
    return text.left(200) + QStringLiteral("... (truncated)");
}

QString API::_getSelectedProvider(const ProviderItem& item)
{
    return effectiveProviderType(item.options, item.catalogueProvider.value_or(QString()));
}

// Collects only options the user changed and that apply to the chosen provider, so rclone's own
// defaults stay in force for the rest. Secret values keep their outer blanks, which may belong to
// a password, while other values are trimmed: " eu " is sent as "eu".
json API::_getParameters(const ProviderItem& item, const QString& provider)
{
    json parameters = json::object();
    for (const Option& option : item.options) {
        if (option.modified && optionAppliesToProvider(option.provider, provider))
            parameters[option.name.toStdString()]
                = (option.isSecret() ? option.value : option.value.trimmed()).toStdString();
    }
    return parameters;
}

// Asks rclone for the remote's settings and reads existence from the answer. Transport failures,
// statuses other than 200 and answers that are not JSON prove nothing, so they give unknown
// instead of absent.
QCoro::Task<API::_RemoteLookup> API::_lookupRemote(QString name)
{
    json body = json::object();
    body["name"] = name.toStdString();
    const RcReply response = co_await call(QStringLiteral("config/get"), body);
    if (response.transportFailed())
        co_return _RemoteLookup { _RemoteState::unknown, response.errorText };
    if (response.statusCode != 200)
        co_return _RemoteLookup { _RemoteState::unknown, QStringLiteral("HTTP ") + QString::number(response.statusCode) };
    if (!response.isJson())
        co_return _RemoteLookup { _RemoteState::unknown, QStringLiteral("the answer is no JSON") };
    // A non-empty object holds the remote's settings. An empty one means that rclone knows no
    // remote of this name.
    if (response.isObject() && !response.answer.empty())
        co_return _RemoteLookup { _RemoteState::exists, QString() };
    co_return _RemoteLookup { _RemoteState::absent, QString() };
}

void API::_clearSignInFailure(const QString& name)
{
    ConfigHooks::forgetVerifiedSignIn(name);
    // The remote has already been written or deleted by now, so a failing store is only logged and
    // does not turn that success into an error.
    try {
        ConfigHooks::clearSignInStore(name);
    } catch (const std::exception& error) {
        appLogWarning(QStringLiteral("clear sign-in failure for \"") + name + QStringLiteral("\" failed: ")
                      + QString::fromUtf8(error.what()));
    }
}

// Deletes only what the failed run may have created. With existedBefore set, the remote may hold
// the user's earlier settings and must stay.
QCoro::Task<void> API::_rollbackCreatedRemote(QString name, bool existedBefore)
{
    if (existedBefore)
        co_return;
    co_await deleteRemote(name);
}

// Drives one rclone configuration run and returns true only when rclone ends it without an error.
// Each pass sends the body with the current opt, then reads the reply as finished, as a state to
// continue from, or as a question for onQuestion. The opt built from one reply is sent with the
// next request. A null onQuestion makes the first question a failure.
QCoro::Task<bool> API::_runConfigStateMachine(QString command, ErrorBuffer errorBuffer, json body, QString logTag,
                                              bool nonInteractive, std::function<QCoro::Task<void>()> onFailure,
                                              QuestionHandler onQuestion, json parameterOverrides)
{
    json opt = json::object();
    // Tells rclone that passwords arrive as plain text and have to be obscured before they are
    // stored.
    opt["obscure"] = true;
    if (nonInteractive)
        opt["nonInteractive"] = true;
    const QString name = nameOf(body);
    ConfigRunSecrets secrets;
    // Both sources are registered before the first request, so that even the first error text can
    // be redacted.
    secrets.addParameters(body.value("parameters", json::object()));
    secrets.addParameters(parameterOverrides);
    std::optional<QString> failure;  // set when the run ends in failure
    bool failed = false;
    // pendingError waits for the next question and is cleared once that is answered;
    // lastReportedError stays for the message about the step limit.
    std::optional<QString> pendingError;
    std::optional<QString> lastReportedError;
    RcRequestOptions options;
    // A single step can last as long as the user needs to sign in through the browser, so no time
    // limit may end it.
    options.limit = RcTimeLimit::none;

    try {
        int step = 0;
        for (; step < kConfigStepLimit && !failed; ++step) {
            body["opt"] = opt;
            // Repeated before each request, because any step may write the configuration, and it
            // may do so before the reply arrives.
            ConfigHooks::suppressConfigWatcher(name);
            // The copy must be taken before the parameters are replaced below; otherwise the first
            // request would go out without them.
            const json sent = body;
            // Only the first request carries every parameter.
            body["parameters"] = parameterOverrides.is_null() ? json::object() : parameterOverrides;
            const RcReply response = co_await call(command, sent, options);
            // Leads into the catch below, so that a lost connection also reports its text and runs
            // onFailure.
            if (response.transportFailed())
                throw std::runtime_error(response.errorText.toStdString());
            const QString text = QString::fromUtf8(response.body);
            const json& answer = response.answer;
            if (response.statusCode != 200) {
                failure = response.error;
                failed = true;
                break;
            }
            const std::optional<RcloneConfigCreateResponse> reply
                = answer.is_discarded() ? std::nullopt : RcloneConfigCreateResponse::fromJson(answer);
            if (!reply) {
                appLogWarning(logTag + QStringLiteral(": unparseable 200 response (") + QString::number(text.size())
                              + QStringLiteral(" bytes): ") + _truncateForLog(secrets.redact(text)));
                append(errorBuffer,
                       QStringLiteral("Unexpected response from rclone. Check that the address and port point at rclone."));
                co_return false;
            }
            // No question and no state left means that rclone is done; only the error text now
            // separates success from failure.
            if (!reply->question && reply->state.isEmpty()) {
                if (!reply->error.isEmpty()) {
                    // rclone finished, but with an error: the remote is not
                    // what the user asked for.
                    appLogWarning(logTag + QStringLiteral(": finished with a non-empty Error: ")
                                  + _truncateForLog(secrets.redact(reply->error)));
                    failure = reply->error;
                    failed = true;
                    break;
                }
                _clearSignInFailure(name);
                co_await ConfigHooks::reloadRemoteListAfterWrite();
                co_return true;
            }
            // Copying opt keeps obscure and nonInteractive in every later request.
            json next = opt;
            next["continue"] = true;
            next["state"] = reply->state.toStdString();
            // A state without a question needs nobody's input: rclone's own result is handed back
            // and the next step follows. An error reported here does not end the run but is shown
            // with the next question.
            if (!reply->question) {
                if (!reply->error.isEmpty()) {
                    appLogWarning(logTag + QStringLiteral(": rclone reported an error while continuing: ")
                                  + _truncateForLog(secrets.redact(reply->error)));
                    pendingError = reply->error;
                    lastReportedError = reply->error;
                }
                next["result"] = reply->result.toStdString();
                opt = next;
                continue;
            }
            if (!onQuestion) {
                failure = QStringLiteral("This provider requires interactive configuration, which this dialog cannot provide.");
                failed = true;
                break;
            }
            // An error in this reply takes precedence over one kept from an earlier step.
            std::optional<QString> previousError = reply->error.isEmpty() ? pendingError : reply->error;
            if (previousError)
                previousError = secrets.redact(*previousError);
            QCoro::Task<std::optional<QString>> asking = onQuestion(*reply->question, previousError);
            const std::optional<QString> reply_text = co_await std::move(asking);
            // No value means that the user cancelled, while an empty text is a valid answer. A
            // cancelled run sets no failure text, so nothing is added to the buffer.
            if (!reply_text) {
                failed = true;  // cancelled
                break;
            }
            secrets.addAnswer(*reply->question, *reply_text);
            next["result"] = reply_text->toStdString();
            opt = next;
            pendingError.reset();
        }
        // Success has returned and each break has set failed, so only a run that used up its steps
        // gets here. The limit keeps a configuration that never settles from looping for ever.
        if (!failed) {
            logError(logTag + QStringLiteral(": config state machine did not finish within ")
                     + QString::number(kConfigStepLimit) + QStringLiteral(" steps"));
            failure = QStringLiteral("rclone configuration did not finish within %1 steps.").arg(kConfigStepLimit);
            if (lastReportedError)
                failure->append(QLatin1Char(' ') + *lastReportedError);
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        append(errorBuffer, secrets.redact(*failure));
    // Stands after the catch because C++ allows no co_await inside a handler. A cancelled run
    // comes through here as well, so a half-made remote is undone then too.
    if (onFailure) {
        QCoro::Task<void> undo = onFailure();
        co_await std::move(undo);
    }
    co_return false;
}

// Creates a remote, retrying once if rclone's sign-in server still holds its port from an earlier
// attempt. Returns false with a text in the buffer when the name is taken and overwriting is not
// allowed.
QCoro::Task<bool> API::createRemote(QString name, ProviderItem item, CreateRemoteOptions options)
{
    json parameters = _getParameters(item, _getSelectedProvider(item));
    // Overrides are applied last and so replace an option of the same name.
    if (options.parameterOverrides.is_object()) {
        for (auto it = options.parameterOverrides.begin(); it != options.parameterOverrides.end(); ++it)
            parameters[it.key()] = it.value();
    }
    const _RemoteLookup lookup = co_await _lookupRemote(name);
    // An unknown state counts as existing. This refuses to overwrite what could not be checked,
    // and it keeps the rollback from deleting a remote that may have been there before.
    const bool existedBefore = lookup.state != _RemoteState::absent;
    // Reported before the refusal below, so the caller learns the result even when nothing is
    // created.
    if (options.onExistedBefore)
        options.onExistedBefore(existedBefore);
    if (existedBefore && !options.allowOverwrite) {
        QString text = QStringLiteral("A remote with the same name already exists.");
        if (lookup.state == _RemoteState::unknown)
            text += QStringLiteral(" (could not check: ") + lookup.reason + QLatin1Char(')');
        append(options.errorBuffer, text);
        co_return false;
    }

    json body = json::object();
    body["name"] = name.toStdString();
    body["type"] = item.name.toStdString();
    body["parameters"] = parameters;
    // The lambda is no coroutine itself; its captures are copied into the parameters of the task
    // it returns, so that task does not depend on the lambda's lifetime.
    const std::function<QCoro::Task<void>()> rollback = [name, existedBefore] {
        return _rollbackCreatedRemote(name, existedBefore);
    };
    const QString command = QStringLiteral("config/create");
    const QString tag = QStringLiteral("createRemote");
    // The first run writes to its own buffer, so that a busy port followed by a successful retry
    // leaves no error text with the caller.
    auto runBuffer = std::make_shared<QString>();
    QCoro::Task<bool> firstRun = _runConfigStateMachine(command, runBuffer, body, tag, options.nonInteractive,
                                                        rollback, options.onQuestion, options.parameterOverrides);
    if (co_await std::move(firstRun))
        co_return true;
    if (authWebServerBusyError(*runBuffer)) {
        appLogWarning(QStringLiteral("createRemote: the auth webserver is still bound from an earlier attempt; "
                                     "releasing it and retrying once"));
        co_await getRequestOnAuthWebServer();
        // The request alone proves nothing, so the retry depends on the port being seen free.
        const bool released = co_await waitForAuthWebServerRelease();
        if (released) {
            // The body was passed by value, so this run again starts with all parameters. It
            // writes straight to the caller's buffer and is not retried.
            QCoro::Task<bool> secondRun
                = _runConfigStateMachine(command, options.errorBuffer, body, tag, options.nonInteractive, rollback,
                                         options.onQuestion, options.parameterOverrides);
            co_return co_await std::move(secondRun);
        }
    }
    // Reached when the failure had another cause or the port stayed taken; the caller then gets
    // the first run's text.
    append(options.errorBuffer, *runBuffer);
    co_return false;
}

QCoro::Task<bool> API::updateRemote(QString name, ProviderItem item, ErrorBuffer errorBuffer, bool nonInteractive,
                                    QuestionHandler onQuestion, json parameterOverrides)
{
    json parameters = _getParameters(item, _getSelectedProvider(item));
    // Non-interactive updates may be asked questions and go through the state machine; the others
    // are settled by the single request further down.
    if (nonInteractive) {
        if (parameterOverrides.is_object()) {
            for (auto it = parameterOverrides.begin(); it != parameterOverrides.end(); ++it)
                parameters[it.key()] = it.value();
        }
        json body = json::object();
        body["name"] = name.toStdString();
        body["parameters"] = parameters;
        // A failed update undoes nothing, since the remote existed before and deleting it would
        // lose the user's settings.
        const std::function<QCoro::Task<void>()> nothing = []() -> QCoro::Task<void> { co_return; };
        QCoro::Task<bool> run = _runConfigStateMachine(QStringLiteral("config/update"), errorBuffer, body,
                                                       QStringLiteral("updateRemote"), true, nothing, onQuestion,
                                                       parameterOverrides);
        co_return co_await std::move(run);
    }
    ConfigHooks::suppressConfigWatcher(name);
    json body = json::object();
    body["name"] = name.toStdString();
    body["parameters"] = parameters;
    // The nested braces make nlohmann build an object, {"obscure": true}, and not an array.
    body["opt"] = json { { "obscure", true } };
    RcRequestOptions options;
    options.limit = RcTimeLimit::none;
    const RcReply response = co_await call(QStringLiteral("config/update"), body, options);
    if (response.transportFailed()) {
        append(errorBuffer, response.errorText);
        co_return false;
    }
    if (response.statusCode == 200) {
        _clearSignInFailure(name);
        co_await ConfigHooks::reloadRemoteListAfterWrite();
        co_return true;
    }
    if (response.error)
        append(errorBuffer, *response.error);
    co_return false;
}

// Reports only success or failure; no error text is handed back. The sign-in state is cleared only
// after rclone confirms the deletion, so a failed attempt leaves it as it was.
QCoro::Task<bool> API::deleteRemote(QString name, bool refreshRemoteList)
{
    ConfigHooks::suppressConfigWatcher(name);
    json body = json::object();
    body["name"] = name.toStdString();
    RcRequestOptions options;
    options.limit = RcTimeLimit::none;
    const RcReply response = co_await call(QStringLiteral("config/delete"), body, options);
    if (!response.isOk())
        co_return false;
    _clearSignInFailure(name);
    if (refreshRemoteList)
        co_await ConfigHooks::reloadRemoteListAfterWrite();
    co_return true;
}

// An empty result array gives an empty list, while no value means that the reply was unusable.
// Callers must keep the two apart.
std::optional<QStringList> API::parseBackendCommandResult(const RcReply& reply)
{
    if (reply.statusCode != 200)
        return std::nullopt;
    const json& answer = reply.answer;
    if (!answer.is_object())
        return std::nullopt;
    const auto result = answer.find("result");
    if (result == answer.end() || !result->is_array())
        return std::nullopt;
    QStringList out;
    for (const json& element : *result)
        out.append(jsonText(element));
    return out;
}

// Without names there is nothing to ask, so the answer is an empty list and no request is sent. A
// transport failure is logged and gives no value.
QCoro::Task<std::optional<QStringList>> API::_cryptBackend(QString command, QString fs, QStringList args)
{
    if (args.isEmpty())
        co_return QStringList();
    // rclone takes a name without a colon for a local path, so "vault" becomes "vault:" and
    // "vault:" stays as it is.
    if (!fs.endsWith(QLatin1Char(':')))
        fs += QLatin1Char(':');
    json arg = json::array();
    for (const QString& name : args)
        arg.push_back(name.toStdString());
    json body = json::object();
    body["command"] = command.toStdString();
    body["fs"] = fs.toStdString();
    body["arg"] = arg;
    const RcReply response = co_await call(QStringLiteral("backend/command"), body);
    if (response.transportFailed()) {
        logError(QStringLiteral("_cryptBackend(") + command + QStringLiteral(") - Error: ") + response.errorText);
        co_return std::nullopt;
    }
    co_return parseBackendCommandResult(response);
}

QCoro::Task<std::optional<QStringList>> API::cryptEncode(QString cryptRemote, QStringList names)
{
    QCoro::Task<std::optional<QStringList>> call = _cryptBackend(QStringLiteral("encode"), cryptRemote, names);
    co_return co_await std::move(call);
}

QCoro::Task<std::optional<QStringList>> API::cryptDecode(QString cryptRemote, QStringList names)
{
    QCoro::Task<std::optional<QStringList>> call = _cryptBackend(QStringLiteral("decode"), cryptRemote, names);
    co_return co_await std::move(call);
}

// Both phrases must occur, in any letter case. A busy address alone could concern another port,
// which the retry in createRemote would not free.
bool API::authWebServerBusyError(const QString& text)
{
    const QString lower = text.toLower();
    return lower.contains(QStringLiteral("auth webserver")) && lower.contains(QStringLiteral("address already in use"));
}

QCoro::Task<void> API::getRequestOnAuthWebServer()
{
    QNetworkRequest request(QUrl(QStringLiteral("http://localhost:%1/").arg(authWebServerPort)));
    request.setTransferTimeout(30000);
    QNetworkAccessManager* client = getHttpClient(false);
    QNetworkReply* reply = client->get(request);
    co_await reply;
    // Any HTTP status, even an error one, shows that the server answered. Only a request that got
    // no status at all is logged.
    if (reply->error() != QNetworkReply::NoError && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull())
        logOperationError(QStringLiteral("getRequestOnAuthWebServer"), reply->errorString());
    reply->readAll();
    // Qt leaves the reply to the caller, and deleteLater postpones the deletion until control is
    // back in the event loop.
    reply->deleteLater();
}

// Probes the port until a connection fails, which counts as released; a probe that takes longer
// than 300 ms counts the same.
QCoro::Task<bool> API::waitForAuthWebServerRelease()
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    while (true) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, authWebServerPort);
        const bool connected = co_await qCoro(socket).waitForConnected(300ms);
        if (!connected)
            co_return true;
        socket.abort();
        // Checked only after a successful connection, so at least one probe is made and a port
        // freed at the last moment is still noticed.
        if (stopwatch.elapsed() >= 3000)
            co_return false;
        co_await QCoro::sleepFor(100ms);
    }
}

} // namespace cirrodesk
