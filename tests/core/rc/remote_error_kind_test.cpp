#include "connections/compat_dns.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"
#include "support/text.h"
#include "rc/connection_refused.h"
#include "rc/create_remote_failure.h"
#include "rc/rc_reply.h"
#include "rc/rc_error_text.h"
#include "rc/remote_error_kind.h"
#include "rc/sftp_error_kind.h"
#include "rc/webdav_error_kind.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <QNetworkReply>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

struct KindCase {
    const char* text;
    RemoteErrorKind kind;
};

class ClassifyRemoteErrorTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(ClassifyRemoteErrorTest, Classifies)
{
    EXPECT_EQ(toString(classifyRemoteError(s(GetParam().text))), toString(GetParam().kind)) << GetParam().text;
}

using K = RemoteErrorKind;
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyRemoteErrorTest,
    ::testing::Values(
        KindCase { "", K::other },
        KindCase { "directory not found", K::other },
        KindCase { "NewFs: couldn't connect SSH: ssh: handshake failed: ssh: unable to authenticate, attempted "
                   "methods [none password], no supported methods remain",
                   K::authFailed },
        KindCase { "ssh: handshake failed\nretrying\nfailed to authenticate", K::authFailed }, // "." spans lines
        KindCase { "Too Many Authentication Failures", K::authFailed },
        KindCase { "webdav: 401 Unauthorized", K::authFailed },
        KindCase { "HTTP Error 401: bad", K::authFailed },
        KindCase { "HTTP error 4012", K::other },
        KindCase { "530 Login incorrect.", K::authFailed },
        KindCase { "ftp: \"530-User cannot log in\"", K::authFailed },
        KindCase { "reply: 530 \"not logged in", K::authFailed },
        KindCase { "x530 login", K::other }, // 530 must start a word
        KindCase { "530 welcome", K::other },
        KindCase { "smb: STATUS_LOGON_FAILURE", K::authFailed },
        KindCase { "The attempted logon is invalid", K::authFailed },
        KindCase { "logon failure: unknown user", K::authFailed },
        KindCase { "error \"logon failure", K::other },
        KindCase { "authentication failed", K::authFailed },
        KindCase { "\"authentication failed", K::other },
        KindCase { "path/authentication failed", K::other },
        KindCase { "Permission denied (publickey,password)", K::authFailed },
        KindCase { "dial tcp 127.0.0.1:22: connect: connection refused", K::connectionRefused },
        KindCase { "No connection could be made because the target machine actively refused it.",
                   K::connectionRefused },
        KindCase { "read: connection reset by peer", K::connectionRefused },
        KindCase { "An existing connection was forcibly closed by the remote host", K::connectionRefused },
        KindCase { "dial tcp 10.0.0.9:22: connect: no route to host", K::connectionRefused },
        KindCase { "dial tcp 10.0.0.9:22: i/o timeout", K::timeout },
        KindCase { "context deadline exceeded", K::timeout },
        KindCase { "Operation timed out", K::timeout },
        KindCase { "net/http: TLS handshake timeout", K::timeout },
        KindCase { "connection refused ... then timed out", K::connectionRefused },
        KindCase { "authentication failed after connection reset by peer", K::authFailed }));

TEST(ErrorClassification, MissingTextIsOther)
{
    EXPECT_EQ(classifyRemoteError(std::optional<QString>()), RemoteErrorKind::other);
}

// The one reader of rclone's error text and the two views of it the callers
// use, over the edges where the former readers disagreed.
struct ErrorTextCase {
    const char* body;
    std::optional<const char*> text;   // rcErrorText
    std::optional<const char*> detail; // rcErrorDetail
    const char* failure;               // a reply's failureText after status 500, fallback "F"
};

class RcErrorText : public ::testing::TestWithParam<ErrorTextCase> { };

TEST_P(RcErrorText, ReadsTheSameEverywhere)
{
    const ErrorTextCase c = GetParam();
    const auto opt = [](std::optional<const char*> v) { return v ? std::optional<QString>(s(*v)) : std::nullopt; };
    const QByteArray body(c.body);
    EXPECT_EQ(rcErrorText(body), opt(c.text));
    EXPECT_EQ(rcErrorText(nlohmann::ordered_json::parse(c.body, nullptr, false)), opt(c.text));
    EXPECT_EQ(rcErrorDetail(QString::fromUtf8(body)), opt(c.detail));
    RcResponse response;
    response.statusCode = 500;
    response.body = body;
    const RcReply failed = RcReply::of(response);
    EXPECT_EQ(failed.error, opt(c.text));
    EXPECT_EQ(failed.isJson(), !nlohmann::ordered_json::parse(c.body, nullptr, false).is_discarded());
    EXPECT_EQ(failed.failureText(s("F")), s(c.failure));
    response.statusCode = 200;
    EXPECT_EQ(RcReply::of(response).failureText(s("F")), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    ErrorClassification, RcErrorText,
    ::testing::Values(
        ErrorTextCase { R"( {"error":"  bad thing  ","status":500} )", "bad thing", "bad thing", "bad thing" },
        ErrorTextCase { R"({"error":"   "})", std::nullopt, R"({"error":"   "})", "F" },
        ErrorTextCase { R"({"error":""})", std::nullopt, R"({"error":""})", "F" },
        ErrorTextCase { R"({"error":null,"status":500})", std::nullopt, R"({"error":null,"status":500})", "F" },
        ErrorTextCase { R"({"error":42})", "42", "42", "42" },
        ErrorTextCase { R"({"error":{"code":7}})", R"({"code":7})", R"({"code":7})", R"({"code":7})" },
        ErrorTextCase { R"({"status":500})", std::nullopt, R"({"status":500})", "F" },
        ErrorTextCase { R"(["error"])", std::nullopt, R"(["error"])", "F" },
        ErrorTextCase { R"([{"error":"x"}])", std::nullopt, R"([{"error":"x"}])", "F" },
        ErrorTextCase { R"("error")", std::nullopt, R"("error")", "F" },
        ErrorTextCase { "  plain failure \n", std::nullopt, "plain failure", "F" },
        ErrorTextCase { "", std::nullopt, std::nullopt, "F" },
        ErrorTextCase { "  \n", std::nullopt, std::nullopt, "F" },
        ErrorTextCase { "(empty body)", std::nullopt, std::nullopt, "F" },
        ErrorTextCase { "(body unreadable: reset)", std::nullopt, std::nullopt, "F" }));

TEST(ErrorClassification, AReplysErrorTextIsFitToShow)
{
    RcResponse response;
    response.statusCode = 500;
    response.body = R"({"error":"dial https://bob:hunter2@nas: refused, pass=hunter2","input":{"pass":"hunter2"}})";
    const RcReply reply = RcReply::of(response);
    ASSERT_TRUE(reply.error.has_value());
    EXPECT_EQ(*reply.error, s("dial https://***@nas: refused, pass=***"));
}

TEST(ErrorClassification, ListingErrorText)
{
    EXPECT_EQ(listingErrorText(s("ClientException: Connection refused ")), s("Connection refused"));
    EXPECT_EQ(listingErrorText(s("Exception:   x")), s("x"));
    EXPECT_EQ(listingErrorText(s("Error: ClientException: x")), s("Error: ClientException: x"));
}

TEST(ErrorClassification, ConnectionRefusedComesFromTheSocketError)
{
    EXPECT_TRUE(isConnectionRefused(QNetworkReply::ConnectionRefusedError));
    EXPECT_FALSE(isConnectionRefused(QNetworkReply::RemoteHostClosedError));
    EXPECT_FALSE(isConnectionRefused(QNetworkReply::TimeoutError));
}

TEST(ErrorClassification, WebDavKinds)
{
    using W = WebDavErrorKind;
    const std::pair<const char*, std::optional<W>> cases[] = {
        { "x509: certificate signed by unknown authority", W::secureConnection },
        { "http: server gave HTTP response to HTTPS client", W::secureConnection },
        { "dial tcp: lookup nas: no such host", W::serverNotFound },
        { "dial tcp: lookup nas on 1.1.1.1:53: server misbehaving", W::serverNotFound },
        { "connect: connection refused", W::cannotConnect },
        { "i/o timeout", W::cannotConnect },
        { "connect: network is unreachable", W::cannotConnect },
        { "405 Method Not Allowed", W::methodNotAllowed },
        { "401 Unauthorized", W::unauthorized },
        { "403 Forbidden", W::forbidden },
        { "PROPFIND: 404 Not Found", W::notFound },
        { "directory not found", W::notFound },
        { "4040 not found", std::nullopt },
        { "something else", std::nullopt },
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(webDavErrorKindOf(s(text)), kind) << text;

    EXPECT_TRUE(isServerUnreachableError(s("x509: bad")));
    EXPECT_TRUE(isServerUnreachableError(s("no such host")));
    EXPECT_TRUE(isServerUnreachableError(s("connection refused")));
    EXPECT_FALSE(isServerUnreachableError(s("401 Unauthorized")));
}

TEST(ErrorClassification, SftpKinds)
{
    EXPECT_EQ(sftpErrorKindOf(s("ssh: handshake failed: knownhosts: key mismatch")), SftpErrorKind::hostKeyMismatch);
    EXPECT_EQ(sftpErrorKindOf(s("Host key mismatch")), SftpErrorKind::hostKeyMismatch);
    EXPECT_EQ(sftpErrorKindOf(s("ssh: unable to authenticate")), SftpErrorKind::authFailed);
    EXPECT_EQ(sftpErrorKindOf(s("Permission denied (publickey).")), SftpErrorKind::authFailed);
    EXPECT_EQ(sftpErrorKindOf(s("connection refused")), std::nullopt);
}

TEST(ErrorClassification, CompatDnsHint)
{
    const QString lookup = s("dial tcp: lookup nas.local on 127.0.0.53:53: no such host");
    EXPECT_TRUE(isLocalNameLookupFailure(lookup));
    EXPECT_TRUE(isLocalNameLookupFailure(s("lookup NAS.LOCAL.:445 on x: no such host")));
    EXPECT_FALSE(isLocalNameLookupFailure(s("lookup nas.example: no such host")));
    EXPECT_FALSE(isLocalNameLookupFailure(std::nullopt));

    EXPECT_TRUE(compatDnsLocalHintApplies(lookup, true, true));
    EXPECT_FALSE(compatDnsLocalHintApplies(lookup, true, false));
    EXPECT_FALSE(compatDnsLocalHintApplies(lookup, false, true));

    const auto savedCompat = CompatDns::daemonUsesCompatDns.function();
    const auto savedEmbedded = CompatDns::embeddedSelected.function();
    bool compat = true;
    bool embedded = false;
    CompatDns::daemonUsesCompatDns = [&] { return compat; };
    CompatDns::embeddedSelected = [&] { return embedded; };
    EXPECT_EQ(compatDnsLocalHint(lookup), std::nullopt); // an external connection is selected
    embedded = true;
    compat = false;
    EXPECT_EQ(compatDnsLocalHint(lookup), std::nullopt); // this process started no daemon in that mode
    compat = true;
    const auto hint = compatDnsLocalHint(lookup);
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->endsWith(s("Settings \u203A General settings \u203A Embedded Rclone and restart rclone.")));
    EXPECT_EQ(withCompatDnsLocalHint(lookup, s("Mount failed")), s("Mount failed\n\n") + *hint);
    EXPECT_EQ(withCompatDnsLocalHint(s("other"), s("Mount failed")), s("Mount failed"));
    // In another interface language the hint and the names of the settings
    // it points to are that language's.
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::german));
    const auto german = compatDnsLocalHint(lookup);
    LocalizationScope::instance().applyUiLanguage(0);
    ASSERT_TRUE(german);
    EXPECT_TRUE(german->startsWith(s("Im kompatiblen DNS-Modus"))) << german->toStdString();
    EXPECT_TRUE(german->contains(s("Einstellungen \u203A Allgemeine Einstellungen \u203A Eingebettetes Rclone")))
        << german->toStdString();
    CompatDns::daemonUsesCompatDns = savedCompat;
    CompatDns::embeddedSelected = savedEmbedded;
}

TEST(ErrorClassification, CreateRemoteFailures)
{
    const QString exists = messageText(CreateRemoteFailure::alreadyExists);
    EXPECT_EQ(failureFromMessage(exists + s("  gdrive")), CreateRemoteFailure::alreadyExists);
    EXPECT_EQ(detailFromMessage(exists + s("  gdrive")), s("gdrive"));
    EXPECT_EQ(failureFromMessage(s("rclone configuration did not finish within 50 steps.")),
              CreateRemoteFailure::stepLimitExceeded);
    EXPECT_EQ(failureFromMessage(s("Something else")), std::nullopt);
    EXPECT_EQ(detailFromMessage(s("Something else")), QString());
}

} // namespace
