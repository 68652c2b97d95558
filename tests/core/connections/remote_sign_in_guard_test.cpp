#include "rc/api_listings.h"
#include "rc/rc_call_error.h"
#include "support/text.h"
#include "connections/connection_controller.h"
#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "base/global.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "base/single_flight.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

using namespace cirrodesk;

namespace {

using cirrodesk::test::s;

using test::appLogMessages;

// A guard and a store of the test's own over a private preferences file.
class GuardTest : public test::ApiTest {
protected:
    void SetUp() override
    {
        test::ApiTest::SetUp();
        store.currentConnectionKey = [] { return s("embedded"); };
        store.refreshThrottle = std::chrono::milliseconds(0);
        RemoteSignInStore::setInstance(&store);
        RemoteSignInGuard::setInstance(&guard);
        guard.hostIsWindows = [] { return false; };
        guard.typeOf = [this](const QString& name) -> std::optional<QString> {
            if (types.contains(name))
                return types.value(name);
            return std::nullopt;
        };
        guard.wrappedRemoteOf = [this](const QString& name) -> std::optional<QString> {
            if (wrapped.contains(name))
                return wrapped.value(name);
            return std::nullopt;
        };
    }
    void TearDown() override
    {
        RemoteSignInGuard::setInstance(nullptr);
        RemoteSignInStore::setInstance(nullptr);
        test::ApiTest::TearDown();
    }

    RemoteSignInStore store { [this] { return &preferences; } };
    RemoteSignInGuard guard;
    QHash<QString, QString> types { { s("box"), s("sftp") }, { s("safe"), s("crypt") }, { s("loc"), s("crypt") },
                                    { s("a1"), s("alias") }, { s("a2"), s("alias") }, { s("mem"), s("memory") } };
    QHash<QString, QString> wrapped { { s("safe"), s("box:vault") }, { s("loc"), s("/tmp/x") },
                                      { s("a1"), s("a2:") }, { s("a2"), s("a1:") } };
};

TEST_F(GuardTest, TargetsBehindWrappersAndNames)
{
    EXPECT_EQ(guard.signInTargetsOf(s("safe:")), QSet<QString> { s("box") });
    EXPECT_EQ(guard.signInTargetsOf(s("box,description=t:dir")), QSet<QString> { s("box") });
    EXPECT_TRUE(guard.signInTargetsOf(s("loc:")).isEmpty());
    EXPECT_TRUE(guard.signInTargetsOf(s("a1:")).isEmpty()); // loops
    EXPECT_TRUE(guard.signInTargetsOf(s("/home/me")).isEmpty());
    EXPECT_TRUE(guard.signInTargetsOf(s(":sftp:host")).isEmpty());
    EXPECT_EQ(backendTypeBehind(s("safe:"), guard.typeOf, guard.wrappedRemoteOf), s("sftp"));

    int probes = 0;
    guard.probe = [&probes](QString) -> QCoro::Task<void> {
        ++probes;
        co_return;
    };
    for (const char* text : { "", "/abs/path", ":local:x", "mem:" })
        EXPECT_TRUE(QCoro::waitFor(guard.admit(s(text))).isAllowed()) << text;
    EXPECT_EQ(probes, 0);

    // Two callers at once share one probe; then the remote is verified.
    auto first = guard.admit(s("safe:"));
    auto second = guard.admit(s("box:"));
    EXPECT_TRUE(QCoro::waitFor(std::move(first)).isAllowed());
    EXPECT_TRUE(QCoro::waitFor(std::move(second)).isAllowed());
    EXPECT_TRUE(QCoro::waitFor(guard.admit(s("box"))).isAllowed());
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(guard.isVerified(s("safe:")));
    guard.forgetAllVerified();
    EXPECT_TRUE(QCoro::waitFor(guard.admit(s("box"))).isAllowed());
    EXPECT_EQ(probes, 2);

    EXPECT_THROW(test::awaitTask(guard.checkNow(s("safe"))), std::invalid_argument);
}

TEST_F(GuardTest, ProbeTimeOutsAndUnreachableServers)
{
    guard.probeTimeout = std::chrono::milliseconds(100);
    guard.probe = [](QString) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(400));
        throw RcloneCallError(s("ssh: handshake failed: ssh: unable to authenticate"));
    };
    const SignInGate late = QCoro::waitFor(guard.admit(s("box")));
    EXPECT_EQ(late, SignInGate::unreachable(s("box"), s("No answer within 0 seconds.")));
    EXPECT_FALSE(store.isFailed(s("box")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.isFailed(s("box")); }, 5000))
        << "the late sign-in failure is recorded";

    test::awaitTask(store.clear(s("box")));
    guard.probe = [](QString) -> QCoro::Task<void> {
        throw RcloneCallError(s("dial tcp 127.0.0.1:1: connect: connection refused"));
        co_return;
    };
    guard.probeTimeout = std::chrono::seconds(5);
    EXPECT_EQ(QCoro::waitFor(guard.admit(s("box"))).kind, SignInGateKind::unreachable);
    EXPECT_TRUE(QCoro::waitFor(guard.admit(s("box"), true)).isAllowed());
    EXPECT_FALSE(store.isFailed(s("box")));
}

// A probe that waits for its gate, then fails as a rejected sign-in does.
struct GuardGoneProbe {
    std::shared_ptr<detail::FlightSignal> gate = std::make_shared<detail::FlightSignal>();
    bool started = false;
    bool ended = false;
};

QCoro::Task<void> runGuardGoneProbe(std::shared_ptr<GuardGoneProbe> state)
{
    state->started = true;
    co_await detail::awaitSettled(state->gate);
    state->ended = true;
    throw RcloneCallError(s("ssh: handshake failed: ssh: unable to authenticate"));
}

// A guard that goes away (the services of a window end) while its probe is
// under way: the probe's end touches neither the guard nor the store.
TEST_F(GuardTest, AProbeThatEndsAfterItsGuardTouchesNothing)
{
    const auto makeGuard = [this] {
        auto own = std::make_unique<RemoteSignInGuard>();
        own->hostIsWindows = [] { return false; };
        own->typeOf = guard.typeOf;
        own->wrappedRemoteOf = guard.wrappedRemoteOf;
        return own;
    };
    const auto gatedProbe = [](std::shared_ptr<GuardGoneProbe> state) {
        return [state](QString) { return runGuardGoneProbe(state); };
    };

    // A caller still waits for the probe: it gets an error, not a decision.
    auto probe = std::make_shared<GuardGoneProbe>();
    auto own = makeGuard();
    own->probe = gatedProbe(probe);
    QCoro::Task<SignInGate> waiting = own->admit(s("safe:"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe->started; }, 5000));
    own.reset();
    probe->gate->settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe->ended; }, 5000));
    EXPECT_THROW(test::awaitTask(std::move(waiting)), std::runtime_error);
    EXPECT_FALSE(store.isFailed(s("box")));

    // The caller gave up at the time limit; the probe's late failure comes
    // after the guard is gone.
    probe = std::make_shared<GuardGoneProbe>();
    own = makeGuard();
    own->probe = gatedProbe(probe);
    own->probeTimeout = std::chrono::milliseconds(50);
    EXPECT_EQ(QCoro::waitFor(own->admit(s("box"))).kind, SignInGateKind::unreachable);
    own.reset();
    probe->gate->settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe->ended; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.isFailed(s("box")));
}

// A real sftp server with a password, reached through a real daemon.
TEST_F(GuardTest, AWrongPasswordIsHeldBackUntilTheUserRetries)
{
    test::RcloneDaemonFixture daemon;
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    selectDaemon(daemon);

    const quint16 port = test::pickFreeLoopbackPort();
    const QString served = environment.makeDir(s("served"));
    const QString password = test::randomToken(16);
    QProcess sftp;
    ASSERT_TRUE(test::startSftpPeer(sftp, served, port, s("me"), password, environment.root() + s("/none.conf")));

    const QString wrongPassword = s("wrong-") + test::randomToken(10);
    auto create = [&](const char* name, const QString& pass) {
        return daemon.call(s("config/create"),
                           { { "name", name },
                             { "type", "sftp" },
                             { "parameters",
                               { { "host", "127.0.0.1" }, { "port", QString::number(port).toStdString() },
                                 { "user", "me" }, { "pass", pass.toStdString() } } },
                             { "opt", { { "obscure", true }, { "nonInteractive", true } } } });
    };
    ASSERT_TRUE(create("box", wrongPassword).ok());
    ASSERT_TRUE(create("good", password).ok());
    types.insert(s("good"), s("sftp"));

    int probes = 0;
    guard.probe = [&probes](QString remote) {
        ++probes;
        return API::checkRemoteConnection(remote, 1, newSignInProbeTag());
    };
    API::SignInHooks::admit = [this](QString text, bool flag) { return guard.admit(text, flag); };

    EXPECT_TRUE(QCoro::waitFor(guard.admit(s("good:"))).isAllowed());

    auto status = std::make_shared<ListingStatus>();
    auto parent = std::make_shared<FileItem>();
    parent->remote = s("safe");
    API::ListingOptions options;
    options.status = status;
    QCoro::waitFor(API::fetchChildFileItems(parent, false, options));
    EXPECT_TRUE(status->failed);
    EXPECT_TRUE(status->blocked);
    EXPECT_EQ(status->heldBackRemote, s("box"));
    EXPECT_EQ(probes, 2);
    ASSERT_TRUE(store.isFailed(s("box")));
    EXPECT_TRUE(preferences.getString(RemoteSignInStore::kKey)->contains(s("\"box\"")));

    // The next call sends nothing.
    QCoro::waitFor(API::fetchChildFileItems(parent, false, options));
    EXPECT_TRUE(status->blocked);
    EXPECT_EQ(probes, 2);

    // A second window sees the record.
    RemoteSignInStore otherWindow([this] { return &preferences; });
    otherWindow.currentConnectionKey = [] { return s("embedded"); };
    test::awaitTask(otherWindow.load());
    EXPECT_TRUE(otherWindow.isFailed(s("box")));

    // checkNow answers from this process's own failure without probing.
    const SignInCheck check = test::awaitTask(guard.checkNow(s("box")));
    EXPECT_EQ(check.kind, SignInCheckKind::authFailed);
    EXPECT_EQ(probes, 2);

    // The user retries: probed again (still wrong).
    const SignInGate retried = QCoro::waitFor(guard.admit(s("box"), false, true));
    EXPECT_EQ(retried.kind, SignInGateKind::blocked);
    EXPECT_EQ(probes, 3);
    EXPECT_TRUE(appLogMessages().contains(s("sign-in check: retrying \"box\" at the user's request")));
    for (const QString& line : appLogMessages())
        EXPECT_FALSE(line.contains(wrongPassword) || line.contains(password)) << line.toStdString();

    sftp.kill();
    sftp.waitForFinished();
}

} // namespace
