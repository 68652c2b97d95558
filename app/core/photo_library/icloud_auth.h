#pragma once

#include "photo_library/apple_endpoints.h"
#include "photo_library/icloud_error.h"
#include "photo_library/icloud_session.h"
#include "photo_library/trusted_phone_parser.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace cirrodesk {

// The most password-hashing rounds a sign-in computes (the service asks for
// some tens of thousands).
inline constexpr qint64 kMaxSignInHashRounds = 1'000'000;


// Where the sign-in goes and how long a request may take. Tests point the
// origins at a local service.
struct ICloudAuthSettings {
    std::optional<AppleServiceOrigins> origins; // none: the domain's own
    QString webClientKey = AppleEndpoints::defaultWebClientKey();
    std::chrono::milliseconds requestLimit = std::chrono::seconds(30);
};

// The account gate of an account login answer: new terms to accept, or a
// pending account repair, or none.
std::optional<ICloudError> accountGateFor(const nlohmann::ordered_json& accountLoginData);

// The sign-in client of the photo library: Apple ID and password through the
// SRP-6a proof, the verification code steps, the account login, and the
// session record it produces or is restored from. One client serves one
// sign-in or one restore; its network access manager (with the session's
// cookies in its own in-memory jar) is then handed on. The caller runs one
// operation at a time and keeps the client alive until it ends.
//
// Expected failures come back as ICloudFailure; an answer that breaks the
// protocol (a 200 challenge without its fields, a duplicated session header,
// an account login answer that is no JSON object) throws std::runtime_error.
// No password, derived value, token, scnt, session id or cookie value is ever
// logged or put into an error text.
class ICloudAuth : public QObject {
    Q_OBJECT
public:
    // Throws std::invalid_argument for a domain other than "com" or "cn" or a
    // service address that is not https (loopback http is allowed for tests).
    explicit ICloudAuth(const QString& domain, std::optional<QString> clientId = std::nullopt,
                        ICloudAuthSettings settings = {}, QObject* parent = nullptr);
    ~ICloudAuth() override;

    QCoro::Task<ICloudResult<ICloudAuthState>> login(QString appleId, QString password);
    QCoro::Task<bool> trigger2FAPush();
    QCoro::Task<ICloudResult<bool>> submit2FACode(QString code);
    // The trusted phone numbers from the sign-in service's page; empty when
    // they cannot be read.
    QCoro::Task<QList<TrustedPhoneNumber>> getTrustedPhoneNumbers();
    QCoro::Task<ICloudResult<bool>> requestSMS2FA(qint64 phoneId);
    QCoro::Task<ICloudResult<bool>> submitSMS2FACode(QString code, qint64 phoneId);
    QCoro::Task<ICloudResult<bool>> restoreSession(ICloudSession session);
    // The trust token of an earlier sign-in of this device: a password
    // sign-in sends it, so that the service need not ask for a code again.
    void useTrustToken(const QString& token);
    ICloudSession getSession() const;

    QNetworkAccessManager* httpClient() const { return _network; }
    QString accountLoginSummary() const { return _accountLoginSummary; }
    QString clientId() const { return _clientId; }
    const AppleEndpoints& endpoints() const { return _endpoints; }

private:
    struct Answer;
    QCoro::Task<std::optional<Answer>> send(QByteArray verb, QString url, AppleHeaders headers, QByteArray body,
                                            QString* transportError);
    AppleHeaders freshAuthHeaders() const;
    void extractSessionHeaders(const Answer& answer);
    QCoro::Task<ICloudResult<bool>> accountLogin();
    QCoro::Task<ICloudResult<bool>> trustSession();

    AppleEndpoints _endpoints;
    QString _clientId;
    ICloudAuthSettings _settings;
    QNetworkAccessManager* _network = nullptr;
    QString _accountName;
    QMap<QString, QString> _sessionData;
    std::unique_ptr<nlohmann::ordered_json> _accountLoginData;
    QString _accountLoginSummary;
};

} // namespace cirrodesk
