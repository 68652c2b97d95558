/*
 * Drives ICloudAuth through sign-in, second factor and session restore against a local Python
 * process that answers for the remote services. The fixture starts that process and reads its port
 * from the first output line, so a client can be built only once SetUp has passed. Tests await the
 * client's coroutine tasks to a result, then compare the result and the session with what the
 * service logged, which is fetched from /_requests. The process belongs to the fixture object, so
 * its log and its issued tokens start afresh with each test.
 */
#include "photo_library/icloud_auth.h"

#include "support/await_task.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>

#include <nlohmann/json.hpp>

using namespace cirrodesk;

namespace {

// The service gets this text as an argument and the client gets it in its settings, so both sides
// work with the same key. It is 64 lowercase hex digits; the bad-key test shows that the
// upper-case form is refused.
const QString kFakeWebClientKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// The local stand-in for the sign-in and setup services.
class FakeAppleSignIn : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body but still run TearDown, which therefore
    // has to cope with a process that did not start.
    void SetUp() override
    {
        // The port is read from standard output. Separate channels keep error text out of that
        // line and let the check below print it.
        _service.setProcessChannelMode(QProcess::SeparateChannels);
        _service.start(QStringLiteral(CIRRODESK_PYTHON),
                       {QStringLiteral(CIRRODESK_TEST_SOURCE_DIR "/core/photo_library/fake_apple_signin.py"), kFakeWebClientKey});
        ASSERT_TRUE(_service.waitForStarted(10000));
        // The interpreter can start and the script still fail, so a started process is not enough:
        // the first output shows that the service is up.
        ASSERT_TRUE(_service.waitForReadyRead(20000)) << _service.readAllStandardError().toStdString();
        // toInt gives 0 for text that is no number, so the check below catches a garbled line as
        // well as an empty one.
        _port = QString::fromLatin1(_service.readLine().trimmed()).toInt();
        ASSERT_GT(_port, 0);
    }
    void TearDown() override
    {
        // End of input tells the service to stop. If it still runs after 5 s it is killed and
        // waited for, so that QProcess is not destroyed with a running child.
        _service.closeWriteChannel();
        if (!_service.waitForFinished(5000)) {
            _service.kill();
            _service.waitForFinished(5000);
        }
    }

    // Needs the port, so it can be called only after SetUp. The limit defaults to 20 s, and the
    // stall test shortens it.
    ICloudAuthSettings settings(std::chrono::milliseconds limit = std::chrono::seconds(20)) const
    {
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(_port);
        ICloudAuthSettings s;
        // One process answers for the three services, hence the same origin three times.
        s.origins = AppleServiceOrigins {origin, origin, origin};
        s.webClientKey = kFakeWebClientKey;
        s.requestLimit = limit;
        return s;
    }

    // Without an id the client makes its own; a restore passes the stored id to go on as the same
    // client.
    std::unique_ptr<ICloudAuth> client(std::optional<QString> clientId = std::nullopt) const
    {
        return std::make_unique<ICloudAuth>(QStringLiteral("com"), clientId, settings());
    }

    // Every request the service received, in order.
    nlohmann::json received() const
    {
        // The probe does not sign in; it only lends its network manager. It must live until the
        // body has been read, because the manager comes from it.
        ICloudAuth probe(QStringLiteral("com"), std::nullopt, settings());
        QNetworkAccessManager* network = probe.httpClient();
        QNetworkReply* reply = network->get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/_requests").arg(_port))));
        QEventLoop loop;
        // Connecting after get() loses nothing: the reply finishes from the event loop, which
        // first runs in exec() below.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return nlohmann::json::parse(body.toStdString());
    }

    // Later matches overwrite earlier ones, and no match leaves a null value. This is a prefix
    // test: "/appleauth/auth" also matches "/appleauth/auth/signin/init", so a short prefix finds
    // the wanted request only if nothing longer came after it.
    nlohmann::json lastRequest(const std::string& pathStart) const
    {
        nlohmann::json found;
        for (const auto& r : received())
            if (r["path"].get<std::string>().rfind(pathStart, 0) == 0)
                found = r;
        return found;
    }

    QProcess _service;
    int _port = 0;
};

// Blocks until the login task has ended. The client is taken by reference because the caller goes
// on to read its session. The literals hold non-ASCII text, hence fromUtf8.
ICloudResult<ICloudAuthState> signIn(ICloudAuth& auth, const char* account, const char* password)
{
    return test::awaitTask(auth.login(QString::fromUtf8(account), QString::fromUtf8(password)));
}

} // namespace

// Covers accounts and passwords outside ASCII and a password of two letters. Each pair gets a new
// client, so nothing carries over from the sign-in before.
TEST_F(FakeAppleSignIn, PasswordsSignInAndProduceTheSession)
{
    for (const auto& [account, password] : {std::pair {"user@example.com", "hunter2"},
                                            std::pair {"jürgen@example.de", "pässwort"},
                                            std::pair {"wang@example.cn", "密码"},
                                            std::pair {"short@example.com", "pw"}}) {
        auto auth = client();
        const auto result = signIn(*auth, account, password);
        // gtest evaluates the streamed text only when the check fails, so error() is not called on
        // a success.
        ASSERT_TRUE(result.isSuccess()) << account << " " << result.error().toString().toStdString();
        EXPECT_EQ(result.value(), ICloudAuthState::authenticated);
        const ICloudSession session = auth->getSession();
        EXPECT_EQ(session.appleId, QString::fromUtf8(account));
        EXPECT_TRUE(session.clientId.startsWith(QStringLiteral("auth-")));
        // Five characters for the prefix and 36 for the rest.
        EXPECT_EQ(session.clientId.size(), 41);
        EXPECT_TRUE(session.sessionToken.startsWith(QStringLiteral("tok-")));
        // The completion's empty scnt header keeps the initiation's value.
        EXPECT_TRUE(session.scnt.startsWith(QStringLiteral("scnt-")));
        EXPECT_EQ(session.accountCountry, QStringLiteral("DEU"));
        EXPECT_EQ(session.dsid, QStringLiteral("8765309"));
        // No second factor was asked for, so no trust token was issued.
        EXPECT_FALSE(session.trustToken);
        // The plain-http service address is dropped.
        EXPECT_EQ(session.serviceEndpoints,
                  (ICloudTextMap {{QStringLiteral("ckdatabasews"), QStringLiteral("https://p1-ckdatabasews.icloud.com:443")}}));
        ASSERT_EQ(session.cookies.size(), 1);
        EXPECT_EQ(session.cookies[0].first, QStringLiteral("X-APPLE-WEBAUTH-HSA-TRUST"));
        // The summary describes the answer, not the session: it counts three web services although
        // the session kept one endpoint.
        EXPECT_TRUE(auth->accountLoginSummary().startsWith(QStringLiteral("status=200 hsaChallengeRequired=null hsaTrustedBrowser=true requestInfo=false hsaVersion=2 webservices=3 ")));
        EXPECT_TRUE(auth->accountLoginSummary().endsWith(QStringLiteral("trustToken=false keys=[cookieSeen, dsInfo, hsaTrustedBrowser, webservices]")));
    }
    const nlohmann::json login = lastRequest("/setup/ws/1/accountLogin");
    EXPECT_EQ(login["body"]["trustToken"], "");
    EXPECT_EQ(login["body"]["extended_login"], true);
}

// One row per account. On success rows only the state is compared; on the others only the error
// type and status are, and the unused fields hold fillers.
TEST_F(FakeAppleSignIn, RefusalsAndStatuses)
{
    const struct {
        const char* account;
        const char* password;
        bool success;
        ICloudAuthState state;
        ICloudErrorType type;
        // std::nullopt demands that the error carries no HTTP status, as for the refused
        // challenges and the terms gate.
        std::optional<int> status;
    } cases[] = {
        {"user@example.com", "wrong", false, {}, ICloudErrorType::invalidCredentials, 401},
        {"nobody@example.com", "pw", false, {}, ICloudErrorType::invalidCredentials, 401},
        {"locked@example.com", "pw", false, {}, ICloudErrorType::accountLocked, 403},
        {"twofa@example.com", "pw", true, ICloudAuthState::needs2FA, {}, {}},
        {"repair@example.com", "pw", true, ICloudAuthState::needsRepair, {}, {}},
        {"terms@example.com", "pw", false, {}, ICloudErrorType::termsUpdateNeeded, std::nullopt},
        {"domain@example.com", "pw", false, {}, ICloudErrorType::domainRedirect, std::nullopt},
        {"gate421@example.com", "pw", false, {}, ICloudErrorType::accessDenied, 421},
        {"gate400@example.com", "pw", false, {}, ICloudErrorType::sessionExpired, 400},
        {"gate503@example.com", "pw", false, {}, ICloudErrorType::sessionExpired, 503},
        {"zero@example.com", "pw", false, {}, ICloudErrorType::invalidCredentials, std::nullopt},
        {"n@example.com", "pw", false, {}, ICloudErrorType::invalidCredentials, std::nullopt},
        {"twon@example.com", "pw", false, {}, ICloudErrorType::invalidCredentials, std::nullopt},
        // A hundred million hashing rounds are refused at once.
        {"rounds@example.com", "pw", false, {}, ICloudErrorType::unknown, std::nullopt},
    };
    for (const auto& c : cases) {
        // The service's log grows across the rows, so what this sign-in adds is measured against
        // the length before it.
        const auto before = received().size();
        auto auth = client();
        const auto result = signIn(*auth, c.account, c.password);
        ASSERT_EQ(result.isSuccess(), c.success) << c.account;
        if (c.success) {
            EXPECT_EQ(result.value(), c.state) << c.account;
            continue;
        }
        EXPECT_EQ(result.error().type, c.type) << c.account << " " << result.error().toString().toStdString();
        EXPECT_EQ(result.error().statusCode, c.status) << c.account;
        // The error text must not quote the password that was tried.
        EXPECT_FALSE(result.error().message.contains(QString::fromUtf8(c.password))) << c.account;
        const QByteArray name(c.account);
        // QByteArray compares the characters; == on two const char pointers would compare
        // addresses.
        if (name == "zero@example.com" || name == "n@example.com" || name == "twon@example.com"
            || name == "rounds@example.com") {
            // A refused challenge sends no completion.
            const nlohmann::json all = received();
            // The one request is the init. Fetching the log does not add to it, or this sum would
            // be off.
            EXPECT_EQ(all.size(), before + 1) << c.account;
            EXPECT_EQ(all.back()["path"], "/appleauth/auth/signin/init") << c.account;
        }
    }
}

// Wrong codes leave the sign-in open: the same client fails twice and is then trusted with the
// right code, without a new login.
TEST_F(FakeAppleSignIn, DeviceCodeTrustsTheSessionAndItsTokenIsSentNextTime)
{
    auto auth = client();
    ASSERT_EQ(signIn(*auth, "twofa@example.com", "pw").value(), ICloudAuthState::needs2FA);
    const auto wrong = test::awaitTask(auth->submit2FACode(QStringLiteral("111111")));
    ASSERT_TRUE(wrong.isFailure());
    EXPECT_EQ(wrong.error().message, QStringLiteral("Incorrect verification code"));
    EXPECT_EQ(wrong.error().statusCode, std::nullopt);
    const auto unauthorised = test::awaitTask(auth->submit2FACode(QStringLiteral("000401")));
    ASSERT_TRUE(unauthorised.isFailure());
    // A 401 at the code step is not reported as wrong credentials, unlike the 401 of a refused
    // password. The type stays unknown and the status is kept.
    EXPECT_EQ(unauthorised.error().type, ICloudErrorType::unknown);
    EXPECT_EQ(unauthorised.error().statusCode, 401);

    const auto right = test::awaitTask(auth->submit2FACode(QStringLiteral("123456")));
    ASSERT_TRUE(right.isSuccess()) << right.error().toString().toStdString();
    const ICloudSession session = auth->getSession();
    ASSERT_TRUE(session.trustToken);
    EXPECT_TRUE(session.trustToken->startsWith(QStringLiteral("trust-")));
    // Submitting the right code ends with another account login that already carries the new trust
    // token.
    EXPECT_EQ(lastRequest("/setup/ws/1/accountLogin")["body"]["trustToken"], session.trustToken->toStdString());

    // The next sign-in on this client sends the trust token.
    ASSERT_EQ(signIn(*auth, "user@example.com", "hunter2").value(), ICloudAuthState::authenticated);
    EXPECT_EQ(lastRequest("/appleauth/auth/signin/complete")["body"]["trustTokens"],
              nlohmann::json::array({session.trustToken->toStdString()}));
}

TEST_F(FakeAppleSignIn, StoredSessionsAreRestoredWithAndWithoutCookies)
{
    auto first = client();
    ASSERT_TRUE(signIn(*first, "user@example.com", "hunter2").isSuccess());
    // The round trip through JSON text makes the restore work from what survives saving.
    const ICloudSession stored = ICloudSession::fromJsonText(first->getSession().toJsonText());
    // With the first client gone, the restored one can take its cookies and tokens only from the
    // stored session.
    first.reset();

    auto restored = client(stored.clientId);
    const auto result = test::awaitTask(restored->restoreSession(stored));
    ASSERT_TRUE(result.isSuccess()) << result.error().toString().toStdString();
    const nlohmann::json withCookies = lastRequest("/setup/ws/1/accountLogin");
    // value() gives empty text when the header is missing, so the check fails instead of throwing.
    EXPECT_NE(withCookies["headers"].value("Cookie", "").find("X-APPLE-WEBAUTH-HSA-TRUST"), std::string::npos);
    EXPECT_EQ(withCookies["body"]["dsWebAuthToken"], stored.sessionToken.toStdString());
    EXPECT_EQ(restored->getSession().cookies, stored.cookies);
    EXPECT_EQ(restored->getSession().clientId, stored.clientId);

    ICloudSession bare = stored;
    bare.cookies.clear();
    // The session token alone is enough for the account login: without stored cookies no Cookie
    // header is sent and the restore still succeeds.
    auto noCookies = client(stored.clientId);
    ASSERT_TRUE(test::awaitTask(noCookies->restoreSession(bare)).isSuccess());
    EXPECT_FALSE(lastRequest("/setup/ws/1/accountLogin")["headers"].contains("Cookie"));
    EXPECT_TRUE(noCookies->getSession().cookies.isEmpty());

    ICloudSession expired = stored;
    // The service did not issue this token. The refusal must come back as sessionExpired, which
    // tells the caller that a new sign-in is needed.
    expired.sessionToken = QStringLiteral("tok-unknown");
    auto stale = client();
    const auto refused = test::awaitTask(stale->restoreSession(expired));
    ASSERT_TRUE(refused.isFailure());
    EXPECT_EQ(refused.error().type, ICloudErrorType::sessionExpired);
}

TEST_F(FakeAppleSignIn, AStallFailsWithinTheLimitAndABadKeyIsRefused)
{
    ICloudAuth auth(QStringLiteral("com"), std::nullopt, settings(std::chrono::milliseconds(700)));
    QElapsedTimer clock;
    clock.start();
    const auto stalled = signIn(auth, "stall@example.com", "pw");
    // The client's limit is 700 ms. The bound of 5 s leaves room for a slow machine but lies well
    // below the 20 s default, so a client that ignored its setting would fail.
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_TRUE(stalled.isFailure());
    EXPECT_EQ(stalled.error().type, ICloudErrorType::networkError);

    // An empty key, one of three letters that are no hex digits, and the good key in capitals:
    // letter case alone is enough for a refusal.
    for (const QString& key : {QString(), QStringLiteral("XYZ"), kFakeWebClientKey.toUpper()}) {
        ICloudAuthSettings s = settings();
        s.webClientKey = key;
        ICloudAuth badKey(QStringLiteral("com"), std::nullopt, s);
        const auto result = signIn(badKey, "user@example.com", "hunter2");
        ASSERT_TRUE(result.isFailure());
        EXPECT_TRUE(result.error().message.contains(QStringLiteral("web client key")));
    }
}

TEST_F(FakeAppleSignIn, SmsCodeFromATrustedNumberTrustsTheSession)
{
    auto auth = client();
    ASSERT_EQ(signIn(*auth, "twofa@example.com", "pw").value(), ICloudAuthState::needs2FA);
    const QList<TrustedPhoneNumber> phones = test::awaitTask(auth->getTrustedPhoneNumbers());
    EXPECT_EQ(phones, (QList<TrustedPhoneNumber> {{7, QStringLiteral("**** *42")}}));
    // The short prefix finds the page request because nothing under /appleauth/auth has been sent
    // since.
    const nlohmann::json page = lastRequest("/appleauth/auth");
    EXPECT_EQ(page["headers"]["Accept"], "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_FALSE(page["headers"].contains("Content-Type"));

    // The list above holds only id 7, so 8 is an id the service does not know.
    const auto unknownPhone = test::awaitTask(auth->requestSMS2FA(8));
    ASSERT_TRUE(unknownPhone.isFailure());
    EXPECT_EQ(unknownPhone.error().type, ICloudErrorType::unknown);
    EXPECT_EQ(unknownPhone.error().statusCode, 400);
    EXPECT_TRUE(test::awaitTask(auth->requestSMS2FA(7)).isSuccess());

    const auto wrong = test::awaitTask(auth->submitSMS2FACode(QStringLiteral("000000"), 7));
    ASSERT_TRUE(wrong.isFailure());
    // The same status 400 means different things by step: asking for a code with an unknown phone
    // gives unknown, submitting a wrong code gives invalidCredentials.
    EXPECT_EQ(wrong.error().type, ICloudErrorType::invalidCredentials);
    EXPECT_EQ(wrong.error().statusCode, 400);
    const auto right = test::awaitTask(auth->submitSMS2FACode(QStringLiteral("654321"), 7));
    ASSERT_TRUE(right.isSuccess()) << right.error().toString().toStdString();
    EXPECT_TRUE(auth->getSession().trustToken);
}
