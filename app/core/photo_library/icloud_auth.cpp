/*
 * Signs an account in to iCloud through coroutines that post to Apple's sign-in and setup services
 * and gather the session as they go. login runs the SRP exchange and, on 200, accountLogin; when a
 * second factor is asked for, a later submit2FACode or submitSMS2FACode passes through
 * trustSession to the same accountLogin. The steps share _sessionData, which extractSessionHeaders
 * fills from the answers and the next request's headers and body read back, so an answer must be
 * taken in before the following request is built. The cookie jar and _accountLoginData hold the
 * rest, and getSession puts all of it together for restoreSession to load later.
 */
#include "photo_library/icloud_auth.h"

#include "base/json_read.h"
#include "base/network_wait.h"
#include "photo_library/apple_srp_client.h"
#include "photo_library/cloudkit_client.h"

#include <QNetworkAccessManager>
#include <QtConcurrent/QtConcurrentRun>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <stdexcept>

namespace cirrodesk {

namespace {

using AuthJson = nlohmann::ordered_json;

// Goes only into the messages shown to the user; the requests take their addresses from
// _endpoints.
const char* const kAuthHomeSiteHost = "www.icloud.com";

// Answer header to session value, in the order they are taken.
const std::pair<const char*, const char*> kAuthSessionHeaders[] = {
    {"scnt", "scnt"},
    {"X-Apple-ID-Session-Id", "session_id"},
    {"X-Apple-Session-Token", "session_token"},
    {"X-Apple-TwoSV-Trust-Token", "trust_token"},
    {"X-Apple-ID-Account-Country", "account_country"},
};

// Compact JSON text in UTF-8, the form in which the request bodies here are sent.
QByteArray authJsonBody(const AuthJson& json)
{
    return QByteArray::fromStdString(json.dump());
}

// Null stands only for a key that was never set. A key stored with empty text gives "", which is
// what restoreSession can leave behind for a field its session had empty.
AuthJson authTextOrNull(const QMap<QString, QString>& data, const QString& key)
{
    const auto it = data.find(key);
    return it == data.end() ? AuthJson(nullptr) : AuthJson(it->toStdString());
}

// A value as summary text: a string without its quotes, anything else as its JSON text, so true
// gives "true" and 2 gives "2". A missing key and a JSON null both read "null" and can't be told
// apart in the summary.
QString authPlainValue(const AuthJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QStringLiteral("null");
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

// Sets a header of the list (appended when absent); an empty value removes it.
void setAuthHeader(AppleHeaders& headers, const QByteArray& name, const QByteArray& value)
{
    // Names are compared without regard to case, as HTTP does, so "content-type" replaces
    // "Content-Type" instead of adding a second one. Only the first match is handled; returning
    // straight after removeAt also keeps the shifted index from being used.
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (headers[i].first.compare(name, Qt::CaseInsensitive) == 0) {
            if (value.isEmpty())
                headers.removeAt(i);
            else
                headers[i].second = value;
            return;
        }
    }
    // Reached only when the name is not in the list; removing an absent header is therefore a
    // no-op.
    if (!value.isEmpty())
        headers.append({name, value});
}

} // namespace

// Turns an account login answer that was accepted, but can't be used until the user acts on the
// web, into an error with instructions. A flag for which the reader gives no value counts as not
// set. When both flags are set the terms are reported first, and the repair shows up on the next
// attempt.
std::optional<ICloudError> accountGateFor(const AuthJson& accountLoginData)
{
    const QString host = QString::fromLatin1(kAuthHomeSiteHost);
    if (jsonread::lenient::boolean(accountLoginData, "termsUpdateNeeded").value_or(false))
        return ICloudError {ICloudErrorType::termsUpdateNeeded,
                            QStringLiteral("iCloud requires the updated Terms and Conditions to be accepted. Sign in at ")
                                + host + QStringLiteral(", accept them, then connect again."),
                            std::nullopt};
    if (jsonread::lenient::boolean(accountLoginData, "isRepairNeeded").value_or(false))
        return ICloudError {ICloudErrorType::accountRepairNeeded,
                            QStringLiteral("Apple needs a pending account update completed. Sign in at ") + host
                                + QStringLiteral(", finish the prompt shown there, then connect again."),
                            std::nullopt};
    return std::nullopt;
}

// An answer that arrived over HTTP, whatever its status: a 403 is an Answer too. A request that
// got none is an empty optional from send, with the reason in its transportError.
struct ICloudAuth::Answer {
    int status = 0;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;
};

// Initialisers run in the order the class declares its members, not in the order of this list, so
// _endpoints must stay declared before _settings: it reads settings.origins, which the move takes
// away. Without a given clientId a random one is made, "auth-" and the 36 characters of a UUID,
// and it stays the same for the life of the object.
ICloudAuth::ICloudAuth(const QString& domain, std::optional<QString> clientId, ICloudAuthSettings settings,
                       QObject* parent)
    : QObject(parent),
      _endpoints(settings.origins ? AppleEndpoints(domain, *settings.origins) : AppleEndpoints(domain)),
      _clientId(clientId ? *clientId : QStringLiteral("auth-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      _settings(std::move(settings)),
      _network(new QNetworkAccessManager(this)),
      _accountLoginData(std::make_unique<AuthJson>(AuthJson::object()))
{
    // The manager takes ownership of the jar. Cookies the answers set collect here, go out again
    // with later requests and are read by getSession.
    _network->setCookieJar(new QNetworkCookieJar(_network));
}

ICloudAuth::~ICloudAuth() = default;

// Builds the headers anew on each call, because scnt and session_id change as answers come in. A
// list kept from before an answer would carry the older values. A value not yet known is passed on
// as an empty optional, as happens for the first request of a new sign-in.
AppleHeaders ICloudAuth::freshAuthHeaders() const
{
    const auto value = [this](const char* key) -> std::optional<QString> {
        const auto it = _sessionData.find(QString::fromLatin1(key));
        return it == _sessionData.end() ? std::nullopt : std::optional<QString>(*it);
    };
    return _endpoints.authHeaders(_settings.webClientKey, _clientId, value("scnt"), value("session_id"));
}

// Copies the known headers of an answer into _sessionData. An absent or empty header leaves the
// earlier value in place, so a token survives answers that don't repeat it. The callers do this
// before they judge the status, so a refused request still updates the session for the next one.
void ICloudAuth::extractSessionHeaders(const Answer& answer)
{
    for (const auto& [header, key] : kAuthSessionHeaders) {
        int seen = 0;
        QByteArray value;
        for (const auto& [name, headerValue] : answer.headers) {
            if (name.compare(header, Qt::CaseInsensitive) == 0) {
                ++seen;
                value = headerValue;
            }
        }
        // Throws instead of picking one of several values, since nothing tells which of them
        // belongs to the session. Headers handled earlier in the loop are already stored by then.
        if (seen > 1)
            throw std::runtime_error(std::string("The sign-in service sent the header ") + header + " more than once.");
        if (!value.isEmpty())
            _sessionData.insert(QString::fromLatin1(key), QString::fromUtf8(value));
    }
}

// Sends one request, without a retry, and waits for its end. The arguments are taken by value
// because the coroutine outlives the call expression. transportError must stay valid until the
// task ends; the callers point it at a local of the coroutine that awaits this one.
QCoro::Task<std::optional<ICloudAuth::Answer>> ICloudAuth::send(QByteArray verb, QString url, AppleHeaders headers,
                                                                QByteArray body, QString* transportError)
{
    QNetworkRequest request {QUrl(url)};
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    // When this limit strikes, Qt aborts the reply with OperationCanceledError, which is how the
    // time-out is recognised below.
    request.setTransferTimeout(int(_settings.requestLimit.count()));
    // A redirect is handed back as an ordinary 3xx answer instead of being followed, so the
    // session headers and the body with its tokens are not sent on to an address named by the
    // answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QPointer<QNetworkReply> reply = _network->sendCustomRequest(request, verb, body);
    co_await qCoro(reply.data()).waitForFinished();
    // The network manager is a child of this object and owns the reply, so a null pointer here can
    // mean that the whole object is gone. From the wait onwards this function uses only its locals
    // and transportError, no members.
    if (!reply) {
        *transportError = QStringLiteral("the request was stopped");
        co_return std::nullopt;
    }
    const ReplyDisposer dropReply(reply);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status code means no HTTP answer arrived. An HTTP error such as 409 also sets
    // reply->error(), so the error alone would not separate a refusal from a broken connection.
    if (!status.isValid()) {
        *transportError = reply->error() == QNetworkReply::OperationCanceledError
                              ? QStringLiteral("the request timed out")
                              : reply->errorString();
        co_return std::nullopt;
    }
    Answer answer;
    answer.status = status.toInt();
    answer.headers = reply->rawHeaderPairs();
    answer.body = reply->readAll();
    co_return answer;
}

// The password never leaves as text: the service gets the public value a, then the proofs m1 and
// m2 made from the derived key. The result is authenticated, needs2FA or needsRepair, or a failure
// with its reason. A challenge that lacks its fields throws std::runtime_error, so a caller has to
// handle both ways.
QCoro::Task<ICloudResult<ICloudAuthState>> ICloudAuth::login(QString appleId, QString password)
{
    using Result = ICloudResult<ICloudAuthState>;
    if (!AppleEndpoints::isValidWebClientKey(_settings.webClientKey))
        co_return ICloudFailure {{ICloudErrorType::unknown,
                                  QStringLiteral("The web client key of the sign-in service is missing or malformed "
                                                 "(64 lowercase hexadecimal digits expected)."),
                                  std::nullopt}};
    // This object can be deleted during a co_await. The pointer turns null then, which is why it
    // is tested after the waits and before a member is touched again.
    QPointer<ICloudAuth> self(this);
    _accountName = appleId;
    // The same object must serve until the proofs are made: processChallenge works with the key
    // pair generated here, whose public half the service receives as "a".
    AppleSrpClient srp;
    srp.generatePublicKey();

    QString transport;
    const AuthJson initBody = {{"a", srp.getPublicKeyBytes().toBase64().toStdString()},
                               {"accountName", appleId.toStdString()},
                               {"protocols", {"s2k", "s2k_fo"}}};
    const std::optional<Answer> init =
        co_await send("POST", _endpoints.signinInitUrl(), freshAuthHeaders(), authJsonBody(initBody), &transport);
    if (!self)
        co_return Result(ICloudFailure {{ICloudErrorType::unknown, QStringLiteral("The sign-in was stopped."), std::nullopt}});
    const auto networkFailure = [](const QString& what) {
        return Result(ICloudFailure {{ICloudErrorType::networkError, QStringLiteral("Network error during login: ") + what, std::nullopt}});
    };
    if (!init)
        co_return networkFailure(transport);
    // Taken before the status checks, because the completing request further down builds its
    // headers from the scnt and session_id of this answer.
    extractSessionHeaders(*init);
    if (init->status == 401)
        co_return ICloudFailure {{ICloudErrorType::invalidCredentials, QStringLiteral("Failed to initiate SRP authentication"), 401}};
    if (init->status != 200)
        co_return ICloudFailure {{ICloudErrorType::unknown,
                                  QStringLiteral("SRP init failed with status %1").arg(init->status), init->status}};

    const AuthJson challenge = readOutsideJsonOrDiscarded(init->body, kPhotoAnswerJsonLimits);
    // Gives null for a missing key and also when the body was no JSON object at all, so both cases
    // end in the one exception below.
    const auto field = [&challenge](const char* key) -> const AuthJson* {
        if (!challenge.is_object())
            return nullptr;
        const auto it = challenge.find(key);
        return it == challenge.end() ? nullptr : &*it;
    };
    const AuthJson* salt = field("salt");
    const AuthJson* b = field("b");
    const AuthJson* c = field("c");
    const AuthJson* iteration = field("iteration");
    const AuthJson* protocol = field("protocol");
    // "iteration" must be a JSON integer: 20000 passes, while 20000.0 or "20000" is refused.
    if (!salt || !salt->is_string() || !b || !b->is_string() || !c || !c->is_string() || !iteration
        || !iteration->is_number_integer() || !protocol || !protocol->is_string())
        throw std::runtime_error("The sign-in service sent a challenge without its fields.");

    const QByteArray saltBytes = QByteArray::fromBase64(QByteArray::fromStdString(salt->get<std::string>()));
    const QByteArray serverPublic = QByteArray::fromBase64(QByteArray::fromStdString(b->get<std::string>()));
    // The service asks for some tens of thousands of rounds; a count far
    // beyond would keep this computer busy for minutes for nothing.
    const qint64 rounds = iteration->get<qint64>();
    // The lower bound also catches counts too large for qint64, which turn negative in the
    // conversion. The upper bound has to stay within int, because the count is cast to int for
    // derivePassword.
    if (rounds < 1 || rounds > kMaxSignInHashRounds) {
        password.fill(QLatin1Char('\0'));
        co_return ICloudFailure {{ICloudErrorType::unknown,
                                  QStringLiteral("The sign-in service asked for %1 password-hashing rounds; at most %2 "
                                                 "are accepted.").arg(rounds).arg(kMaxSignInHashRounds),
                                  std::nullopt}};
    }
    // Off the interface thread: the hashing takes a noticeable moment.
    const QString protocolName = QString::fromStdString(protocol->get<std::string>());
    // QtConcurrent::run copies its arguments, so the worker needs neither this object nor this
    // coroutine's locals, and deleting the object meanwhile does not pull data from under it.
    QFuture<QByteArray> hashing
        = QtConcurrent::run(&AppleSrpClient::derivePassword, int(rounds), password, protocolName, saltBytes);
    QByteArray key = co_await hashing;
    if (!self) {
        key.fill('\0');
        password.fill(QLatin1Char('\0'));
        co_return Result(ICloudFailure {{ICloudErrorType::unknown, QStringLiteral("The sign-in was stopped."), std::nullopt}});
    }
    // The derived key is needed only for this step and is overwritten right after. No proofs means
    // the server's values were unusable for SRP; this is reported as invalidCredentials although
    // the service has not yet judged the password.
    const std::optional<AppleSrpProofs> proofs = srp.processChallenge(key, saltBytes, serverPublic, appleId);
    key.fill('\0');
    password.fill(QLatin1Char('\0'));
    if (!proofs)
        co_return ICloudFailure {{ICloudErrorType::invalidCredentials,
                                  QStringLiteral("SRP challenge verification failed (B % N == 0 or u == 0)"), std::nullopt}};

    // Stays an empty array when there is no trust token, and otherwise holds exactly one. The
    // token may come from restoreSession, from useTrustToken or from an earlier answer.
    AuthJson trustTokens = AuthJson::array();
    if (const auto it = _sessionData.find(QStringLiteral("trust_token")); it != _sessionData.end() && !it->isEmpty())
        trustTokens.push_back(it->toStdString());
    // "c" goes back just as the challenge gave it, tying this request to the init request; the
    // proofs travel as base64.
    const AuthJson completeBody = {{"accountName", appleId.toStdString()},
                                   {"c", c->get<std::string>()},
                                   {"m1", proofs->m1.toBase64().toStdString()},
                                   {"m2", proofs->m2.toBase64().toStdString()},
                                   {"rememberMe", true},
                                   {"trustTokens", trustTokens}};
    const std::optional<Answer> complete =
        co_await send("POST", _endpoints.signinCompleteUrl() + QStringLiteral("?isRememberMeEnabled=true"),
                      freshAuthHeaders(), authJsonBody(completeBody), &transport);
    if (!self)
        co_return Result(ICloudFailure {{ICloudErrorType::unknown, QStringLiteral("The sign-in was stopped."), std::nullopt}});
    if (!complete)
        co_return networkFailure(transport);
    extractSessionHeaders(*complete);

    // The status decides which way the sign-in goes on. Only 200 leads straight to the account
    // login; 409 and 412 are successes too, with a state that tells the caller what is still to be
    // done.
    switch (complete->status) {
    case 200: {
        // A 200 alone is not enough: the session counts as authenticated only once the setup
        // service has accepted the token, so a failure there becomes the failure of the login.
        const ICloudResult<bool> account = co_await accountLogin();
        if (account.isFailure())
            co_return ICloudFailure {account.error()};
        co_return ICloudSuccess<ICloudAuthState> {ICloudAuthState::authenticated};
    }
    case 409:
        // The outcome of the push is ignored on purpose of the result: needs2FA is returned either
        // way, and the caller can still ask for a text message.
        co_await trigger2FAPush();
        co_return ICloudSuccess<ICloudAuthState> {ICloudAuthState::needs2FA};
    case 412: {
        // Posts an empty JSON object to the repair address and keeps the session headers of the
        // answer. Whatever its status, the result is needsRepair, and accountLogin is not run on
        // this path.
        const std::optional<Answer> repair =
            co_await send("POST", _endpoints.repairCompleteUrl(), freshAuthHeaders(), QByteArrayLiteral("{}"), &transport);
        if (!self)
            co_return Result(ICloudFailure {{ICloudErrorType::unknown, QStringLiteral("The sign-in was stopped."), std::nullopt}});
        if (!repair)
            co_return networkFailure(transport);
        extractSessionHeaders(*repair);
        co_return ICloudSuccess<ICloudAuthState> {ICloudAuthState::needsRepair};
    }
    case 403:
        co_return ICloudFailure {{ICloudErrorType::accountLocked,
                                  QStringLiteral("Account locked due to too many failed attempts"), 403}};
    default:
        co_return ICloudFailure {{ICloudErrorType::invalidCredentials,
                                  QStringLiteral("Invalid email/password combination (status %1)").arg(complete->status),
                                  complete->status}};
    }
}

// Uses the same address as submit2FACode, but with PUT and no body. A failure of whatever kind
// gives just false, without a reason.
QCoro::Task<bool> ICloudAuth::trigger2FAPush()
{
    QPointer<ICloudAuth> self(this);
    QString transport;
    const std::optional<Answer> answer = co_await send("PUT", _endpoints.verify2FAUrl(), freshAuthHeaders(), {}, &transport);
    if (!self || !answer)
        co_return false;
    extractSessionHeaders(*answer);
    co_return answer->status == 200 || answer->status == 204;
}

// Checks a code from a trusted device. Acceptance is only the first step: the result is that of
// trustSession and the account login behind it, so a correct code can still end in a failure such
// as termsUpdateNeeded.
QCoro::Task<ICloudResult<bool>> ICloudAuth::submit2FACode(QString code)
{
    QPointer<ICloudAuth> self(this);
    QString transport;
    // The doubled braces make a nested object, {"securityCode":{"code":"012345"}}. The code stays
    // a string, which keeps its leading zeros.
    const AuthJson body = {{"securityCode", {{"code", code.toStdString()}}}};
    const std::optional<Answer> answer =
        co_await send("POST", _endpoints.verify2FAUrl(), freshAuthHeaders(), authJsonBody(body), &transport);
    if (!self)
        co_return ICloudFailure {{ICloudErrorType::unknown, QStringLiteral("The verification was stopped."), std::nullopt}};
    if (!answer)
        co_return ICloudFailure {{ICloudErrorType::networkError, QStringLiteral("Network error during 2FA: ") + transport, std::nullopt}};
    extractSessionHeaders(*answer);
    if (answer->status == 200 || answer->status == 204)
        co_return co_await trustSession();
    if (answer->status == 400 || answer->status == 403)
        co_return ICloudFailure {{ICloudErrorType::invalidCredentials, QStringLiteral("Incorrect verification code"), std::nullopt}};
    co_return ICloudFailure {{ICloudErrorType::unknown,
                              QStringLiteral("2FA verification failed with status %1").arg(answer->status), answer->status}};
}

// Reads the numbers out of the sign-in page, so it needs the session headers of a login that has
// already begun. An empty list can mean that no numbers were found, that the request failed or
// that the object is gone.
QCoro::Task<QList<TrustedPhoneNumber>> ICloudAuth::getTrustedPhoneNumbers()
{
    QPointer<ICloudAuth> self(this);
    AppleHeaders headers = freshAuthHeaders();
    // The answer wanted here is a web page, not JSON, and the GET has no body, so Accept is
    // replaced and Content-Type is taken out by its empty value.
    setAuthHeader(headers, "Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    setAuthHeader(headers, "Content-Type", {});
    QString transport;
    const std::optional<Answer> answer = co_await send("GET", _endpoints.authEndpoint(), headers, {}, &transport);
    if (!self || !answer)
        co_return QList<TrustedPhoneNumber> {};
    extractSessionHeaders(*answer);
    if (answer->status != 200 && answer->status != 204)
        co_return QList<TrustedPhoneNumber> {};
    co_return parseTrustedPhoneNumbers(QString::fromUtf8(answer->body));
}

// Asks for a code by text message to the number with this id. Success says that the service took
// the request, not that the message has arrived.
QCoro::Task<ICloudResult<bool>> ICloudAuth::requestSMS2FA(qint64 phoneId)
{
    QPointer<ICloudAuth> self(this);
    AppleHeaders headers = freshAuthHeaders();
    setAuthHeader(headers, "Content-Type", "application/json; charset=utf-8");
    const AuthJson body = {{"phoneNumber", {{"id", phoneId}}}, {"mode", "sms"}};
    QString transport;
    const std::optional<Answer> answer =
        co_await send("PUT", _endpoints.verifySMSSendUrl(), headers, authJsonBody(body), &transport);
    if (!self)
        co_return ICloudFailure {{ICloudErrorType::unknown, QStringLiteral("The verification was stopped."), std::nullopt}};
    if (!answer)
        co_return ICloudFailure {{ICloudErrorType::networkError, QStringLiteral("Network error requesting SMS: ") + transport, std::nullopt}};
    extractSessionHeaders(*answer);
    if (answer->status == 200 || answer->status == 204)
        co_return ICloudSuccess<bool> {true};
    co_return ICloudFailure {{ICloudErrorType::unknown,
                              QStringLiteral("SMS request failed with status %1").arg(answer->status), answer->status}};
}

// The text message counterpart of submit2FACode. The body names the phone again, so phoneId has to
// be the one given to requestSMS2FA. A refusal is reported as invalidCredentials together with its
// status.
QCoro::Task<ICloudResult<bool>> ICloudAuth::submitSMS2FACode(QString code, qint64 phoneId)
{
    QPointer<ICloudAuth> self(this);
    AppleHeaders headers = freshAuthHeaders();
    setAuthHeader(headers, "Content-Type", "application/json; charset=utf-8");
    setAuthHeader(headers, "Accept", "application/json; charset=utf-8");
    const AuthJson body = {{"phoneNumber", {{"id", phoneId}}}, {"securityCode", {{"code", code.toStdString()}}}, {"mode", "sms"}};
    QString transport;
    const std::optional<Answer> answer =
        co_await send("POST", _endpoints.verifySMSCodeUrl(), headers, authJsonBody(body), &transport);
    if (!self)
        co_return ICloudFailure {{ICloudErrorType::unknown, QStringLiteral("The verification was stopped."), std::nullopt}};
    if (!answer)
        co_return ICloudFailure {{ICloudErrorType::networkError, QStringLiteral("Network error verifying SMS code: ") + transport, std::nullopt}};
    extractSessionHeaders(*answer);
    if (answer->status == 200 || answer->status == 204)
        co_return co_await trustSession();
    co_return ICloudFailure {{ICloudErrorType::invalidCredentials,
                              QStringLiteral("SMS code verification failed with status %1").arg(answer->status), answer->status}};
}

// Asks the service to trust this session after a verified code. A trust token in the answer must
// be stored before accountLogin runs, since that sends it along. The status of this answer is not
// looked at; the account login decides the result.
QCoro::Task<ICloudResult<bool>> ICloudAuth::trustSession()
{
    QPointer<ICloudAuth> self(this);
    QString transport;
    const std::optional<Answer> answer = co_await send("GET", _endpoints.trustSessionUrl(), freshAuthHeaders(), {}, &transport);
    if (!self)
        co_return ICloudFailure {{ICloudErrorType::unknown, QStringLiteral("The verification was stopped."), std::nullopt}};
    if (!answer)
        co_return ICloudFailure {{ICloudErrorType::networkError, QStringLiteral("Network error trusting session: ") + transport, std::nullopt}};
    extractSessionHeaders(*answer);
    co_return co_await accountLogin();
}

// Exchanges the session token for the account's data at the setup service, the last step of each
// successful sign-in and of restoreSession. Failures come back as an ICloudFailure, except that a
// body which is no JSON object throws std::runtime_error.
QCoro::Task<ICloudResult<bool>> ICloudAuth::accountLogin()
{
    QPointer<ICloudAuth> self(this);
    QString transport;
    const auto trust = _sessionData.find(QStringLiteral("trust_token"));
    // A country or session token that was never set goes out as JSON null, whereas a missing trust
    // token goes out as an empty string.
    const AuthJson body = {{"accountCountryCode", authTextOrNull(_sessionData, QStringLiteral("account_country"))},
                           {"dsWebAuthToken", authTextOrNull(_sessionData, QStringLiteral("session_token"))},
                           {"extended_login", true},
                           {"trustToken", trust == _sessionData.end() ? std::string() : trust->toStdString()}};
    const std::optional<Answer> answer =
        co_await send("POST", _endpoints.accountLoginUrl(), _endpoints.setupHeaders(), authJsonBody(body), &transport);
    if (!self)
        co_return ICloudFailure {{ICloudErrorType::unknown, QStringLiteral("The account login was stopped."), std::nullopt}};
    if (!answer)
        co_return ICloudFailure {{ICloudErrorType::networkError,
                                  QStringLiteral("Network error during account login: ") + transport, std::nullopt}};
    extractSessionHeaders(*answer);
    // Must come before the general test, which 421 would meet as well and then be reported as an
    // expired session.
    if (answer->status == 421)
        co_return ICloudFailure {{ICloudErrorType::accessDenied, QStringLiteral("Access denied - check iCloud settings"), 421}};
    if (answer->status >= 400)
        co_return ICloudFailure {{ICloudErrorType::sessionExpired,
                                  QStringLiteral("Account login failed with status %1").arg(answer->status), answer->status}};
    AuthJson data = readOutsideJsonOrDiscarded(answer->body, kPhotoAnswerJsonLimits);
    // Checked before the data is stored, so _accountLoginData stays a JSON object at all times and
    // getSession can search it without a check. It is stored before the tests further down, so the
    // data is kept even when one of them fails the login.
    if (!data.is_object())
        throw std::runtime_error("The iCloud setup service answered the account login with no JSON object.");
    *_accountLoginData = data;

    // The summary holds the status, selected flags, a count and the names of the top-level keys,
    // but no token values. The names are sorted so that the summaries of two logins can be
    // compared.
    QStringList keys;
    for (const auto& item : data.items())
        keys.append(QString::fromStdString(item.key()));
    std::sort(keys.begin(), keys.end());
    const auto dsInfo = data.find("dsInfo");
    const auto webservices = data.find("webservices");
    const auto request = data.find("requestInfo");
    QStringList summary {
        QStringLiteral("status=%1").arg(answer->status),
        QStringLiteral("hsaChallengeRequired=") + authPlainValue(data, "hsaChallengeRequired"),
        QStringLiteral("hsaTrustedBrowser=") + authPlainValue(data, "hsaTrustedBrowser"),
        QStringLiteral("requestInfo=") + QLatin1String(request != data.end() && !request->is_null() ? "true" : "false"),
        QStringLiteral("hsaVersion=")
            + (dsInfo != data.end() && dsInfo->is_object() ? authPlainValue(*dsInfo, "hsaVersion") : QStringLiteral("null")),
        QStringLiteral("webservices=%1").arg(webservices != data.end() && webservices->is_object() ? webservices->size() : 0),
    };
    for (const char* key : {"isRepairNeeded", "termsUpdateNeeded", "iCDPEnabled", "pcsEnabled", "pcsDeleted",
                            "pcsServiceIdentitiesIncluded", "hasMinimumDeviceForPhotosWeb", "isExtendedLogin",
                            "isUnderMaintenance"})
        summary.append(QString::fromLatin1(key) + QLatin1Char('=') + authPlainValue(data, key));
    summary.append(QStringLiteral("trustToken=") + QLatin1String(trust != _sessionData.end() ? "true" : "false"));
    summary.append(QStringLiteral("keys=[") + keys.join(QStringLiteral(", ")) + QLatin1Char(']'));
    _accountLoginSummary = summary.join(QLatin1Char(' '));

    // From here on a successful status can still become a failure. The order counts when several
    // apply: first the prompts the user must settle, then a denial, then the demand for another
    // domain.
    if (std::optional<ICloudError> gate = accountGateFor(data))
        co_return ICloudFailure {*gate};
    if (const std::optional<QString> denied = jsonread::lenient::text(data, "ACCESS_DENIED"))
        co_return ICloudFailure {{ICloudErrorType::accessDenied,
                                  QStringLiteral("Access denied - check iCloud settings: ") + *denied, std::nullopt}};
    // The domain is only reported, not switched to: _endpoints is set up in the constructor, so
    // going on with another domain takes a new object.
    if (const std::optional<QString> domain = jsonread::lenient::text(data, "domainToUse"))
        co_return ICloudFailure {{ICloudErrorType::domainRedirect,
                                  QStringLiteral("Apple requires using domain: ") + *domain, std::nullopt}};
    co_return ICloudSuccess<bool> {true};
}

// Supplies a trust token kept from earlier. It has to be set before login, which offers it with
// the proofs. An empty token is ignored, so it can't wipe one already there.
void ICloudAuth::useTrustToken(const QString& token)
{
    if (!token.isEmpty())
        _sessionData.insert(QStringLiteral("trust_token"), token);
}

// Takes a snapshot of the current state and sends nothing. Before an account login it has no
// service addresses and no dsid, because _accountLoginData starts as an empty object.
ICloudSession ICloudAuth::getSession() const
{
    ICloudSession session;
    // The cookies of the three addresses are merged by name. A later address replaces the value
    // but keeps the position: a cookie that is "1" for the home address and "2" for the setup
    // address ends up as one entry with "2". Domain, path and expiry are not kept.
    for (const QString& address : {_endpoints.homeEndpoint(), _endpoints.authRootEndpoint(), _endpoints.setupEndpoint()}) {
        for (const QNetworkCookie& cookie : _network->cookieJar()->cookiesForUrl(QUrl(address))) {
            const QString name = QString::fromUtf8(cookie.name());
            const QString value = QString::fromUtf8(cookie.value());
            auto it = std::find_if(session.cookies.begin(), session.cookies.end(),
                                   [&name](const auto& entry) { return entry.first == name; });
            if (it != session.cookies.end())
                it->second = value;
            else
                session.cookies.append({name, value});
        }
    }
    const AuthJson& data = *_accountLoginData;
    if (const auto services = data.find("webservices"); services != data.end() && services->is_object()) {
        for (const auto& [name, service] : services->items()) {
            if (!service.is_object())
                continue;
            const std::optional<QString> url = jsonread::lenient::text(service, "url");
            // A service address that is not https is dropped.
            if (url && _endpoints.isAllowedAddress(*url))
                session.serviceEndpoints.append({QString::fromStdString(name), *url});
        }
    }
    if (const auto dsInfo = data.find("dsInfo"); dsInfo != data.end() && dsInfo->is_object()) {
        // The id may come as a string or as a number; 123 and "123" both give the text 123. A null
        // or missing id leaves the field as it was constructed.
        if (const auto dsid = dsInfo->find("dsid"); dsid != dsInfo->end() && !dsid->is_null())
            session.dsid = dsid->is_string() ? QString::fromStdString(dsid->get<std::string>()) : QString::fromStdString(dsid->dump());
    }
    session.appleId = _accountName;
    session.clientId = _clientId;
    session.domain = _endpoints.domain();
    session.sessionToken = _sessionData.value(QStringLiteral("session_token"));
    // The trust token is optional in the session and stays unset when there is none, while the
    // plain text fields around it just become empty.
    if (const auto it = _sessionData.find(QStringLiteral("trust_token")); it != _sessionData.end())
        session.trustToken = *it;
    session.scnt = _sessionData.value(QStringLiteral("scnt"));
    session.sessionId = _sessionData.value(QStringLiteral("session_id"));
    session.accountCountry = _sessionData.value(QStringLiteral("account_country"));
    const QDateTime now = QDateTime::currentDateTime();
    session.createdAt = now;
    return session;
}

// Loads a stored session and tests it with an account login, whose result it returns; password and
// code are not needed. Stored values replace the present ones even when empty, except for a
// missing trust token. The client id is not taken over: it is fixed at construction, so keeping
// the old one means passing it to the constructor.
QCoro::Task<ICloudResult<bool>> ICloudAuth::restoreSession(ICloudSession session)
{
    _accountName = session.appleId;
    _sessionData.insert(QStringLiteral("scnt"), session.scnt);
    _sessionData.insert(QStringLiteral("session_id"), session.sessionId);
    _sessionData.insert(QStringLiteral("session_token"), session.sessionToken);
    _sessionData.insert(QStringLiteral("account_country"), session.accountCountry);
    if (session.trustToken)
        _sessionData.insert(QStringLiteral("trust_token"), *session.trustToken);
    if (!session.cookies.isEmpty()) {
        QList<QNetworkCookie> cookies;
        for (const auto& [name, value] : session.cookies)
            cookies.append(QNetworkCookie(name.toUtf8(), value.toUtf8()));
        // The stored cookies have only a name and a value, and the jar fills in domain and path
        // from the address given. They are therefore set once for each of the three addresses
        // getSession reads; set for one alone, they would not go out to the other hosts.
        for (const QString& address : {_endpoints.homeEndpoint(), _endpoints.authRootEndpoint(), _endpoints.setupEndpoint()})
            _network->cookieJar()->setCookiesFromUrl(cookies, QUrl(address));
    }
    co_return co_await accountLogin();
}

} // namespace cirrodesk
