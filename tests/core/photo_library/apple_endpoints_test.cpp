/*
 * Pins down the addresses and headers used for signing in to iCloud, the stored JSON form of a
 * session, and the text and result forms of errors. Nothing here goes over the network: endpoints
 * are built for a domain or for three given origins and then compared as strings and URLs.
 * Sessions start from one sample, which the tests fill in, turn into JSON, damage and read back.
 * Bad domains, origins and stored sessions are all expected to surface as std::invalid_argument.
 */
#include "photo_library/apple_endpoints.h"
#include "photo_library/icloud_error.h"
#include "photo_library/icloud_session.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace cirrodesk;

namespace {

// The fixed order lets two domains be compared index by index. An address added to the class is
// covered only once it is listed here too.
QStringList allAppleAddresses(const AppleEndpoints& e)
{
    return {e.authRootEndpoint(), e.setupEndpoint(), e.homeEndpoint(), e.authEndpoint(), e.signinInitUrl(),
            e.signinCompleteUrl(), e.repairCompleteUrl(), e.verify2FAUrl(), e.verifySMSSendUrl(),
            e.verifySMSCodeUrl(), e.trustSessionUrl(), e.accountLoginUrl()};
}

// Leaves trustToken and dsid unset, so it is also a session with just the required texts. Each
// test changes its own copy.
ICloudSession sampleSession()
{
    ICloudSession s;
    s.appleId = QStringLiteral("user@example.com");
    s.clientId = QStringLiteral("auth-8f1c2b4e-1111-4222-8333-444455556666");
    s.domain = QStringLiteral("com");
    s.sessionToken = QStringLiteral("tok");
    s.scnt = QStringLiteral("sc");
    s.sessionId = QStringLiteral("sid");
    s.accountCountry = QStringLiteral("DEU");
    s.cookies = {{QStringLiteral("X-APPLE-WEBAUTH-USER"), QStringLiteral("v=1")}, {QStringLiteral("a"), QStringLiteral("b")}};
    s.serviceEndpoints = {{QStringLiteral("ckdatabasews"), QStringLiteral("https://p1-ckdatabasews.icloud.com:443")}};
    // QDateTime stops at milliseconds, so the remaining 12 microseconds are kept in a field of
    // their own. Together they are written as .089012.
    s.createdAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    s.createdAtMicroseconds = 12;
    return s;
}

} // namespace

TEST(AppleEndpoints, CnDiffersOnlyByHostAndOtherDomainsAreRefused)
{
    const QStringList com = allAppleAddresses(AppleEndpoints(QStringLiteral("com")));
    const QStringList cn = allAppleAddresses(AppleEndpoints(QStringLiteral("cn")));
    // The loop below uses one index for both lists.
    ASSERT_EQ(com.size(), cn.size());
    for (int i = 0; i < com.size(); ++i) {
        const QUrl a(com[i]), b(cn[i]);
        EXPECT_EQ(a.scheme(), QStringLiteral("https")) << com[i].toStdString();
        // Equal paths and different hosts together show that the domain changes the host and
        // nothing after it.
        EXPECT_EQ(a.path(), b.path()) << com[i].toStdString();
        EXPECT_NE(a.host(), b.host()) << com[i].toStdString();
        EXPECT_TRUE(b.host().endsWith(QStringLiteral(".cn")));
    }
    EXPECT_EQ(AppleEndpoints(QStringLiteral("com")).accountLoginUrl(),
              AppleEndpoints(QStringLiteral("com")).setupEndpoint() + QStringLiteral("/accountLogin"));
    // EXPECT_THROW would check only the type. The message is caught by hand because it must name
    // the refused domain.
    try {
        AppleEndpoints bad(QStringLiteral("de"));
        FAIL() << "accepted domain de";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Domain must be 'com' or 'cn', got 'de'");
    }
}

TEST(AppleEndpoints, PlainHttpOnlyWhenEveryOriginIsLoopback)
{
    // The origins are given in the order auth, setup, home.
    const auto make = [](const char* auth, const char* setup, const char* home) {
        return AppleEndpoints(QStringLiteral("com"), {QString::fromUtf8(auth), QString::fromUtf8(setup), QString::fromUtf8(home)});
    };
    // The first origin ends in a slash and the second does not. The address built from the first
    // must still have a single slash before "appleauth".
    const AppleEndpoints local = make("http://127.0.0.1:5000/", "http://127.0.0.1:5000", "http://localhost:5000");
    EXPECT_EQ(local.signinInitUrl(), QStringLiteral("http://127.0.0.1:5000/appleauth/auth/signin/init"));
    // Port 9 belongs to none of the three origins: with local origins, plain HTTP is accepted on
    // loopback whatever the port.
    EXPECT_TRUE(local.isAllowedAddress(QStringLiteral("http://127.0.0.1:9/x")));
    // Local origins do not open plain HTTP to other hosts.
    EXPECT_FALSE(local.isAllowedAddress(QStringLiteral("http://example.com/x")));
    EXPECT_THROW(make("http://example.com", "https://a.example", "https://b.example"), std::invalid_argument);
    // A single loopback origin over HTTP is refused when the others are remote, because the
    // exception needs all three to be loopback.
    EXPECT_THROW(make("http://127.0.0.1:1", "https://a.example", "https://b.example"), std::invalid_argument);
    // Being loopback is not enough; the scheme still has to be one that is supported.
    EXPECT_THROW(make("ftp://127.0.0.1:1", "ftp://127.0.0.1:1", "ftp://127.0.0.1:1"), std::invalid_argument);
    const AppleEndpoints remote(QStringLiteral("com"));
    // The host is not among the configured origins, yet it is accepted over HTTPS with its port
    // written out. Service addresses of a session have this form.
    EXPECT_TRUE(remote.isAllowedAddress(QStringLiteral("https://p1-ckdatabasews.icloud.com:443")));
    // The loopback exception depends on the origins, so the address accepted above is refused for
    // the normal domain.
    EXPECT_FALSE(remote.isAllowedAddress(QStringLiteral("http://127.0.0.1:9/x")));
    EXPECT_FALSE(remote.isAllowedAddress(QStringLiteral("http://p1-ckdatabasews.icloud.com")));
}

TEST(AppleEndpoints, HeaderSets)
{
    const AppleEndpoints e(QStringLiteral("com"));
    const QString key = AppleEndpoints::defaultWebClientKey();
    const QString client = QStringLiteral("auth-1");
    // Without the optional values there are 13 headers. The optional ones are appended, so
    // positions 0 to 12 stay the same and can be checked by index.
    const AppleHeaders bare = e.authHeaders(key, client);
    EXPECT_EQ(bare.size(), 13);
    const AppleHeaders both = e.authHeaders(key, client, QStringLiteral("sc"), QStringLiteral("sid"));
    ASSERT_EQ(both.size(), 15);
    EXPECT_EQ(both[13], (QPair<QByteArray, QByteArray>("scnt", "sc")));
    EXPECT_EQ(both[14], (QPair<QByteArray, QByteArray>("X-Apple-ID-Session-Id", "sid")));
    // Either optional value can be missing on its own: a session id without scnt adds one header,
    // not two.
    EXPECT_EQ(e.authHeaders(key, client, std::nullopt, QStringLiteral("sid")).size(), 14);
    // The web client key is sent twice, at positions 5 and 12, and both must carry the same value.
    EXPECT_EQ(bare[5].second, key.toLatin1());
    EXPECT_EQ(bare[12].second, key.toLatin1());
    EXPECT_EQ(bare[11].second, "auth-1");
    // The root address has no closing slash, but this header needs one; the first setup header
    // below uses the home address without it.
    EXPECT_EQ(bare[4].second, (e.authRootEndpoint() + QLatin1Char('/')).toUtf8());
    EXPECT_EQ(e.setupHeaders().size(), 4);
    EXPECT_EQ(e.setupHeaders()[0].second, e.homeEndpoint().toUtf8());

    EXPECT_TRUE(AppleEndpoints::isValidWebClientKey(key));
    EXPECT_FALSE(AppleEndpoints::isValidWebClientKey(QString()));
    // The check is case-sensitive.
    EXPECT_FALSE(AppleEndpoints::isValidWebClientKey(key.toUpper()));
    // A key cut to 63 characters is too short, so a truncated one does not pass.
    EXPECT_FALSE(AppleEndpoints::isValidWebClientKey(key.left(63)));
}

TEST(ICloudSession, JsonRoundTrip)
{
    // One session has every field set and the other has its optional ones empty, so both ways of
    // writing a field go through the round trip.
    ICloudSession full = sampleSession();
    ICloudSession nulls = sampleSession();
    nulls.trustToken = std::nullopt;
    nulls.dsid = std::nullopt;
    nulls.cookies.clear();
    nulls.createdAtMicroseconds = 0;
    full.trustToken = QStringLiteral("trust");
    full.dsid = QStringLiteral("12345");
    for (const ICloudSession& s : {full, nulls}) {
        // The ordered type keeps the insertion order, which makes the comparison below check the
        // order of the keys as well as their names.
        const nlohmann::ordered_json json = s.toJson();
        std::vector<std::string> keys;
        for (const auto& item : json.items())
            keys.push_back(item.key());
        // All twelve keys are expected for both sessions: an unset trustToken or dsid is written
        // as null rather than left out.
        EXPECT_EQ(keys, (std::vector<std::string> {"appleId", "clientId", "domain", "sessionToken", "trustToken", "scnt",
                                                   "sessionId", "accountCountry", "dsid", "cookies",
                                                   "serviceEndpoints", "createdAt"}));
        EXPECT_EQ(ICloudSession::fromJsonText(s.toJsonText()), s);
    }
    EXPECT_EQ(full.toJson()["createdAt"], "2026-03-04T05:06:07.089012");
    // With no extra microseconds the fraction has three digits instead of six.
    EXPECT_EQ(nulls.toJson()["createdAt"], "2026-03-04T05:06:07.089");
    EXPECT_TRUE(nulls.toJson()["trustToken"].is_null());
    // No cookies must give an empty object, since reading back refuses a session whose cookies are
    // missing.
    EXPECT_TRUE(nulls.toJson()["cookies"].is_object() && nulls.toJson()["cookies"].empty());
}

TEST(ICloudSession, MalformedStoredSessionsAreRefused)
{
    const nlohmann::ordered_json good = sampleSession().toJson();
    // Each case starts from a fresh copy of the good session and differs in one key. A discarded
    // value means "remove the key", which keeps a missing key apart from one set to null.
    const auto broken = [&](const char* key, nlohmann::ordered_json value) {
        nlohmann::ordered_json json = good;
        if (value.is_discarded())
            json.erase(key);
        else
            json[key] = value;
        return json;
    };
    const nlohmann::ordered_json gone = nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    // Required texts are tried missing, null and as a number, and the maps missing or of the wrong
    // type. {{"a", 1}} becomes the object {"a": 1}, a proper map with a value that is not text.
    // Month 13 has the right shape but is no date. The trust token may be null, but not a number.
    const nlohmann::ordered_json cases[] = {
        broken("appleId", gone),
        broken("scnt", 5),
        broken("sessionToken", nullptr),
        broken("cookies", gone),
        broken("cookies", "x"),
        broken("serviceEndpoints", {{"a", 1}}),
        broken("createdAt", "yesterday"),
        broken("createdAt", "2026-13-40T00:00:00"),
        broken("trustToken", 7),
    };
    for (const auto& json : cases)
        EXPECT_THROW(ICloudSession::fromJson(json), std::invalid_argument) << json.dump();
    // Null or absent trust token and dsid are allowed; a zone is accepted.
    EXPECT_NO_THROW(ICloudSession::fromJson(broken("dsid", gone)));
    EXPECT_NO_THROW(ICloudSession::fromJson(broken("createdAt", "2026-03-04T05:06:07Z")));
    // Text that is not JSON must give the same exception type as a bad field, not the JSON
    // library's own parse error, so a caller needs one handler.
    EXPECT_THROW(ICloudSession::fromJsonText(QStringLiteral("{not json")), std::invalid_argument);
}

TEST(ICloudError, TextForms)
{
    const ICloudError error {ICloudErrorType::networkError, QStringLiteral("timed out"), std::nullopt};
    // The text is built from the type and the message; the unset third field leaves no trace in
    // it.
    EXPECT_EQ(error.toString(), QStringLiteral("ICloudError(ICloudErrorType.networkError: timed out)"));
    EXPECT_EQ(toString(ICloudAuthState::needs2FA), QStringLiteral("ICloudAuthState.needs2FA"));
    // A result is made by converting a success or a failure into it, and value() and error() are
    // read only on the matching kind.
    const ICloudResult<int> ok = ICloudSuccess<int> {3};
    const ICloudResult<int> failed = ICloudFailure {error};
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_EQ(ok.value(), 3);
    EXPECT_TRUE(failed.isFailure());
    EXPECT_EQ(failed.error().type, ICloudErrorType::networkError);
}
