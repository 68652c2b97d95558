// The daemon identity check: a restart behind the selected address is told by
// a new pid, or by a shorter uptime when the daemon has no core/pid.
#include "daemon/rclone_daemon_identity.h"

#include "restart_test_support.h"
#include "support/fake_http_server.h"

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

class DaemonIdentityTest : public RealDaemonTest {
protected:
    void SetUp() override
    {
        RealDaemonTest::SetUp();
        RcloneDaemonIdentity::resetForTests();
    }

    void selectAddress(const QString& address, const QString& user = QStringLiteral("u"),
                       const QString& password = QStringLiteral("p"), bool disableSSLVerification = false)
    {
        ConnectionInfo record;
        record.setDisplayName(QStringLiteral("fake"));
        record.setRemoteAddress(address);
        record.setUserName(user);
        record.setPassword(password);
        record.disableSSLVerification = disableSSLVerification;
        controller->setSelectedConnection(std::make_shared<ConnectionInfo>(record));
    }
};

TEST_F(DaemonIdentityTest, AnOutsideRestartOnTheSameAddressIsReportedOnce)
{
    EmbeddedRcloneManager first;
    ASSERT_TRUE(startDaemon(first).success);
    const int port = first.port();
    const qint64 firstPid = *first.daemonPid();
    selectEmbedded(port);

    EXPECT_FALSE(awaitTask(RcloneDaemonIdentity::check())); // first look: only remembered
    EXPECT_FALSE(awaitTask(RcloneDaemonIdentity::check())); // same pid

    // Someone else replaces the daemon on the very same port.
    awaitTask(first.kill());
    EmbeddedRcloneManager::basePort = port;
    EmbeddedRcloneManager::portSearchLimit = 1;
    EmbeddedRcloneManager second;
    ASSERT_TRUE(startDaemon(second).success);
    ASSERT_EQ(second.port(), port);
    const QString runBefore = Global::rcloneRunId();

    EXPECT_TRUE(awaitTask(RcloneDaemonIdentity::check()));
    EXPECT_NE(Global::rcloneRunId(), runBefore);
    EXPECT_TRUE(logged(QStringLiteral("was restarted (pid %1 -> %2); new run %3")
                           .arg(firstPid)
                           .arg(*second.daemonPid())
                           .arg(Global::rcloneRunId())));
    EXPECT_FALSE(awaitTask(RcloneDaemonIdentity::check()));

    // Nothing answering: no verdict, nothing remembered.
    awaitTask(second.kill());
    const QString runAfter = Global::rcloneRunId();
    EXPECT_FALSE(awaitTask(RcloneDaemonIdentity::check()));
    EXPECT_EQ(Global::rcloneRunId(), runAfter);
}

TEST_F(DaemonIdentityTest, WithoutCorePidTheUptimeDecidesAndAnotherAddressIsOnlyRemembered)
{
    struct Step {
        const char* server; // "a" or "b"
        double uptime;
        bool restarted;
        const char* description;
    };
    const Step steps[] = {
        { "a", 3605.4, false, nullptr },
        { "a", 12.0, true, "uptime 3605s -> 12s" },
        { "a", 20.0, false, nullptr },
        { "b", 1.0, false, nullptr },  // another address: never a restart
        { "a", 1.4, false, nullptr },  // back again: the last look was at b
        { "a", 0.2, true, "uptime 1s -> 0s" },
    };
    FakeHttpServer a;
    FakeHttpServer b;
    ASSERT_TRUE(a.listen());
    ASSERT_TRUE(b.listen());
    double uptime = 0;
    for (FakeHttpServer* server : { &a, &b }) {
        server->route("POST", QStringLiteral("/core/pid"), [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::text("{\"error\":\"couldn't find method\"}", 404, "application/json");
        });
        server->route("POST", QStringLiteral("/core/stats"), [&uptime](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json({ { "bytes", 0 }, { "elapsedTime", uptime } });
        });
    }
    for (const Step& step : steps) {
        SCOPED_TRACE(step.uptime);
        selectAddress(QString::fromLatin1(step.server) == QLatin1String("a") ? a.url() : b.url());
        uptime = step.uptime;
        EXPECT_EQ(awaitTask(RcloneDaemonIdentity::check()), step.restarted);
        if (step.description) {
            EXPECT_TRUE(logged(QString::fromLatin1(step.description)));
        }
    }
    // The selected connection's credential went with every request.
    ASSERT_FALSE(a.requests().isEmpty());
    EXPECT_EQ(a.requests().constFirst().header("authorization"),
              QByteArrayLiteral("Basic ") + QByteArrayLiteral("u:p").toBase64());
}

// The connection's certificate setting holds for the identity check as for
// every other request: a daemon with a self-signed certificate is answered
// only when the user turned the check off for that connection.
TEST_F(DaemonIdentityTest, TheConnectionsCertificateSettingHoldsForTheIdentityCheck)
{
    RcloneDaemonFixture daemon;
    QString error;
    ASSERT_TRUE(daemon.useSelfSignedTls(&error)) << error.toStdString();
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    const QString address = QStringLiteral("https://127.0.0.1:%1").arg(daemon.port());

    selectAddress(address, daemon.user(), daemon.password(), true);
    const auto accepted = awaitTask(RcloneDaemonIdentity::_identify(controller->selectedConnection()));
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->pid, std::optional<qint64>(daemon.pid()));

    selectAddress(address, daemon.user(), daemon.password(), false);
    EXPECT_FALSE(awaitTask(RcloneDaemonIdentity::_identify(controller->selectedConnection())).has_value());
}

} // namespace
