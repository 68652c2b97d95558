// The certificate pin of connections whose certificate checks are off, and
// the plain-http warning rule, against real daemons over TLS.
#include "rc/connection_info.h"
#include "rc/api_info.h"
#include "rc/api_transport.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// The pin is an optional tenth key: it is written only when set, so a record that never met an
// unchecked certificate has the same nine keys as before.
TEST(ConnectionCertificatePin, StoredOnlyWhenSetAndReadBack)
{
    ConnectionInfo plain;
    plain.setDisplayName(s("nas"));
    const nlohmann::ordered_json json = plain.toJson();
    EXPECT_EQ(json.size(), 9u) << "records without a pin keep their earlier layout";
    EXPECT_FALSE(json.contains("certificateSha256"));

    ConnectionInfo pinned;
    // copy() makes the two records equal first, so the pin alone causes the inequality checked
    // below. That shows the pin takes part in operator==.
    pinned.copy(plain);
    pinned.setCertificateSha256(s("ab12"));
    EXPECT_NE(pinned, plain);
    const ConnectionInfo read = ConnectionInfo::fromJsonText(pinned.toJsonText());
    EXPECT_EQ(read.certificateSha256(), s("ab12"));
    EXPECT_EQ(read, pinned);
    // A record of an earlier version (no key) reads without a pin.
    EXPECT_TRUE(ConnectionInfo::fromJsonText(plain.toJsonText()).certificateSha256().isEmpty());
}

TEST(ConnectionCertificatePin, CredentialsInClearOnlyOverPlainHttpToAnotherMachine)
{
    struct Case {
        const char* address;
        bool useAccount;
        bool warns;
    };
    const Case cases[] = {
        { "http://192.168.1.20:5572", true, true },
        { "http://nas.example.com:5572/", true, true },
        { "HTTP://10.0.0.1:5572", true, true },
        { "http://192.168.1.20:5572", false, false },
        { "https://192.168.1.20:5572", true, false },
        { "http://127.0.0.1:5572", true, false },
        { "http://127.8.0.1:5572", true, false },
        { "http://localhost:5572", true, false },
        { "http://[::1]:5572", true, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(credentialsTravelInClear(s(c.address), c.useAccount), c.warns) << c.address;
}

class ConnectionCertificateDaemonTest : public test::ApiTest {
protected:
    // ASSERT_TRUE returns from this helper only, not from the test that calls it. A caller has to
    // look at HasFatalFailure() before it uses the daemon.
    static void startTls(test::RcloneDaemonFixture& daemon)
    {
        QString error;
        ASSERT_TRUE(daemon.useSelfSignedTls(&error)) << error.toStdString();
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    }
    static ConnectionPtr recordFor(const test::RcloneDaemonFixture& daemon, bool acceptAny)
    {
        // chopped(1) drops the last character of the fixture's address, so this line depends on
        // how the fixture ends it.
        ConnectionPtr record = connectionRecord(daemon.address().chopped(1), daemon.user(), daemon.password());
        record->disableSSLVerification = acceptAny;
        return record;
    }
};

TEST_F(ConnectionCertificateDaemonTest, SelfSignedFailsChecksIsPinnedWithoutAndAnotherCertificateIsRefused)
{
    test::RcloneDaemonFixture first;
    test::RcloneDaemonFixture second;
    startTls(first);
    startTls(second);
    // Without this return the test would go on to call daemons that never came up.
    if (HasFatalFailure())
        return;

    // With checks on, a self-signed certificate fails.
    const ConnectionPtr checking = recordFor(first, false);
    // A call that fails the checks must also leave the record without a pin.
    const GetVersionResult refused = test::awaitTask(API::getVersion(checking));
    EXPECT_FALSE(refused.answered);
    EXPECT_TRUE(checking->certificateSha256().isEmpty());

    // With checks off the first use pins the certificate.
    const ConnectionPtr record = recordFor(first, true);
    const GetVersionResult accepted = test::awaitTask(API::getVersion(record));
    EXPECT_EQ(accepted.statusCode, 200);
    const QString pin = record->certificateSha256();
    // A SHA-256 digest has 32 bytes, and two hex digits for each make 64 characters.
    EXPECT_EQ(pin.size(), 64) << pin.toStdString();
    EXPECT_EQ(test::awaitTask(API::getVersion(record)).statusCode, 200) << "the same certificate again";
    EXPECT_EQ(record->certificateSha256(), pin);

    // The same record meeting another certificate at its address is refused,
    // and the pin stays as it was.
    const ConnectionPtr moved = recordFor(second, true);
    // Name, password and pin come from the first daemon while the address is the second's, as if
    // the certificate behind a saved record had changed.
    moved->setUserName(first.user());
    moved->setPassword(first.password());
    moved->setCertificateSha256(pin);
    const GetVersionResult changed = test::awaitTask(API::getVersion(moved));
    EXPECT_FALSE(changed.answered);
    EXPECT_NE(changed.statusCode, 200);
    // The two daemons need not share credentials, so the call could fail for another reason.
    // Looking for "certificate" in the message ties the failure to the pin.
    EXPECT_TRUE(changed.message.value_or(QString()).contains(s("certificate"))) << changed.message.value_or(QString()).toStdString();
    EXPECT_EQ(moved->certificateSha256(), pin);

    // Any other rc call of the record is refused the same way.
    RcRequestOptions options;
    options.connection = moved;
    const RcReply reply = test::awaitTask(API::call(s("core/version"), nlohmann::ordered_json::object(), options));
    // Status 0 together with transportFailed() means that no HTTP status came back, which sets
    // this apart from a daemon that answered with an error.
    EXPECT_EQ(reply.statusCode, 0);
    EXPECT_TRUE(reply.transportFailed());
}

} // namespace
