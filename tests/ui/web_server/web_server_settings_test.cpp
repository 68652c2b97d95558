// The settings dialog's web server section against a real server: what it
// stores as the user types, and how turning it on and changing remote access
// start and move the server.
#include "ui/web_server/web_server_settings.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "lifecycle/app_lock_password.h"
#include "settings/settings_controller.h"
#include "ui/components/form_rows.h"
#include "ui/settings/settings_common.h"
#include "web_server/session_manager.h"
#include "web_server/web_server.h"

#include "../../core/web_server/web_server_fixture.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Each test gets a stopped server and a visible section over freshly loaded settings. The section
// works on the shared SettingsController, which is why tests read what was stored through
// settings.
class WebServerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _savedIterations = AppLockPassword::iterations;
        // Static for the whole process, so the old value is saved here and put back in TearDown.
        // The low count keeps the hashing of typed passwords quick.
        AppLockPassword::iterations = 1000;
        _savedDebounce = FormRowTiming::debounce;
        // Shortens the rows' delay to 20 ms, which lets the quiet periods in the tests stay short:
        // a wait of 100 ms is five times the delay.
        FormRowTiming::debounce = std::chrono::milliseconds(20);
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        // The controller is created again on top of the stores just reset. Doing this before the
        // resets would tie it to the previous test's instances.
        settings = &SettingsController::instance(Preferences::instance(), SecureSharedPreferences::instance());
        awaitTask(settings->loadSettings());
        SessionManager::instance().endAllSessions();
        // Points the search for the web front end at a path under the temporary root that nothing
        // here creates, so the section reports API-only mode whatever is installed on the machine.
        WebServer::frontEndCandidates = [this] { return QStringList { env.root() + QStringLiteral("/none") }; };
        section = std::make_unique<WebServerSettings>(server);
        section->resize(600, 500);
        section->show();
    }
    void TearDown() override
    {
        // The section refers to the server and reacts to its state, so it goes first; stopping the
        // server afterwards can no longer reach its widgets.
        section.reset();
        awaitTask(server.stop());
        SessionManager::instance().endAllSessions();
        SettingsController::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        FormRowTiming::debounce = _savedDebounce;
        AppLockPassword::iterations = _savedIterations;
    }

    // Goes through real key events instead of setText(), so the field's input rules and its
    // handlers for user edits take part. The old text is removed first, otherwise the digits would
    // be added to it.
    void typePort(const QString& text)
    {
        section->portField()->selectAll();
        QTest::keyClick(section->portField(), Qt::Key_Backspace);
        QTest::keyClicks(section->portField(), text);
    }
    // Whether something accepts connections on the port at a loopback address
    // other than 127.0.0.1: only a server on every interface does.
    static bool listensBeyondLocalhost(int port)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.2"), quint16(port));
        return socket.waitForConnected(2000);
    }

    // Members are destroyed in reverse order, so the environment declared first outlives the
    // server and the section that use it.
    TempEnvironment env;
    SettingsController* settings = nullptr;
    WebServer server;
    std::unique_ptr<WebServerSettings> section;

private:
    int _savedIterations = 0;
    std::chrono::milliseconds _savedDebounce {};
};

TEST_F(WebServerSettingsTest, ThePortIsStoredWithinItsRangeAndAnEmptyFieldStoresNothing)
{
    // Values outside 1 to 65535 are stored as the nearest bound: 70000 becomes 65535, and 0
    // becomes 1. The setting is read right after the last key, without waiting and without Return.
    typePort(QStringLiteral("70000"));
    EXPECT_EQ(settings->state().webServerPort(), 65535);
    typePort(QStringLiteral("0"));
    EXPECT_EQ(settings->state().webServerPort(), 1);
    typePort(QStringLiteral("8600"));
    EXPECT_EQ(settings->state().webServerPort(), 8600);
    // Clearing the field leaves 8600 in the settings, so a half-finished edit never replaces the
    // port with nothing.
    section->portField()->selectAll();
    QTest::keyClick(section->portField(), Qt::Key_Backspace);
    EXPECT_EQ(settings->state().webServerPort(), 8600);
    // Letters do not get in.
    QTest::keyClicks(section->portField(), QStringLiteral("8a"));
    EXPECT_EQ(section->portField()->text(), QStringLiteral("8"));
}

TEST_F(WebServerSettingsTest, ThePasswordFieldNeverShowsTheStoredHashAndStoresANewOneHashed)
{
    settings->updateWebServerPassword(AppLockPassword::hash(QStringLiteral("old secret")));
    // The section from SetUp was built before this password existed. A new one is needed to see
    // how the field starts out when a hash is already stored.
    section = std::make_unique<WebServerSettings>(server);
    section->show();
    EXPECT_TRUE(section->passwordRow()->field()->text().isEmpty());
    EXPECT_EQ(section->passwordRow()->field()->echoMode(), QLineEdit::Password);

    QTest::keyClicks(section->passwordRow()->field(), QStringLiteral("new secret"));
    // The hash is stored some time after typing, hence the wait. It is compared through matches(),
    // and the next check makes sure the plain text itself was not stored.
    ASSERT_TRUE(QTest::qWaitFor([this] { return AppLockPassword::matches(settings->state().webServerPassword(), QStringLiteral("new secret")); }, 10000));
    EXPECT_NE(settings->state().webServerPassword(), QStringLiteral("new secret"));

    // Showing the text changes nothing stored.
    const QString stored = settings->state().webServerPassword();
    section->passwordRow()->eyeButton()->click();
    EXPECT_EQ(section->passwordRow()->field()->echoMode(), QLineEdit::Normal);
    QTest::qWait(100); // quiet period: a new hash would be stored in this time
    EXPECT_EQ(settings->state().webServerPassword(), stored);
}

TEST_F(WebServerSettingsTest, TheLastTypedPasswordWinsWhenTheSectionClosesWithTwoHashesUnderWay)
{
    // The first text hashes slowly, the second quickly: the first finishes
    // last, after the section has closed.
    AppLockPassword::iterations = 3000000;
    QTest::keyClicks(section->passwordRow()->field(), QStringLiteral("older"));
    // A worker must have started on the first text before the count drops to 1000. Lowered sooner,
    // the older text could be hashed quickly as well and would finish first.
    ASSERT_TRUE(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() > 0; }, 5000));
    AppLockPassword::iterations = 1000;
    section->passwordRow()->field()->selectAll();
    QTest::keyClicks(section->passwordRow()->field(), QStringLiteral("newer"));
    // With 1000 rounds against 3000000, the newer hash has about 3000 times less work and is
    // stored while the older one is normally still being computed.
    ASSERT_TRUE(QTest::qWaitFor([this] {
        return AppLockPassword::matches(settings->state().webServerPassword(), QStringLiteral("newer"));
    }, 10000));
    section.reset();
    // Waits for the workers themselves, up to a minute; this does not run the event loop. The wait
    // after it does, so that a result posted to this thread would be delivered before the checks.
    QThreadPool::globalInstance()->waitForDone(60000);
    QTest::qWait(100); // quiet period: the older hash's late answer arrives and is ignored
    EXPECT_TRUE(AppLockPassword::matches(settings->state().webServerPassword(), QStringLiteral("newer")));
    EXPECT_FALSE(AppLockPassword::matches(settings->state().webServerPassword(), QStringLiteral("older")));
}

TEST_F(WebServerSettingsTest, EnablingStartsTheServerAndRemoteAccessMovesItToEveryInterface)
{
    const int port = pickFreeLoopbackPort();
    // The port is set while the server is stopped, so it is the one used at the first start below.
    typePort(QString::number(port));
    EXPECT_FALSE(section->restartButton()->isVisible());
    EXPECT_FALSE(section->webUiLabel()->isVisible());

    // Without a password the server stays stopped.
    section->enableRow()->checkBox()->click();
    EXPECT_TRUE(settings->state().webServerEnabled());
    QTest::qWait(200); // quiet period: the server would start in this time
    EXPECT_FALSE(server.running());
    EXPECT_EQ(section->enableRow()->subtitleLabel()->text(), QStringLiteral("Stopped"));
    EXPECT_TRUE(section->restartButton()->isVisible());

    QTest::keyClicks(section->passwordRow()->field(), QStringLiteral("pass"));
    // Restarting before the hash has been stored would find no password and leave the server
    // stopped, so the click waits for it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !settings->state().webServerPassword().isEmpty(); }, 10000));
    section->restartButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.running(); }, 10000));
    EXPECT_EQ(server.listeningPort(), port);
    EXPECT_EQ(section->enableRow()->subtitleLabel()->text(), QStringLiteral("Running on port %1").arg(port));
    EXPECT_TRUE(section->webUiLabel()->isVisible());
    EXPECT_EQ(section->webUiLabel()->text(), QStringLiteral("Web UI: Not found (API-only mode)"));
    // The 401 with a JSON body shows that this server is answering HTTP on the port, and that a
    // request without a session is not signed in.
    const CurlAnswer session = runCurl({ QStringLiteral("http://127.0.0.1:%1/api/auth/session").arg(port) });
    EXPECT_EQ(session.status, 401);
    EXPECT_EQ(session.json(), nlohmann::ordered_json({ { "authenticated", false } }));
    EXPECT_FALSE(listensBeyondLocalhost(port));

    section->remoteAccessRow()->checkBox()->click();
    EXPECT_TRUE(settings->state().webServerAllowRemoteAccess());
    EXPECT_EQ(section->remoteAccessRow()->subtitleLabel()->text(), QStringLiteral("Accessible from other devices on the network"));
    // Both parts are needed: the old server may still be running just after the click, and only
    // the moved one answers beyond 127.0.0.1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.running() && listensBeyondLocalhost(port); }, 10000));
    EXPECT_TRUE(server.config().allowRemoteAccess);

    // Turning it off stops it; remote access then only changes the setting.
    section->enableRow()->checkBox()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !server.running(); }, 10000));
    EXPECT_FALSE(section->restartButton()->isVisible());
    // The box was ticked earlier in the test, so this click turns remote access off.
    section->remoteAccessRow()->checkBox()->click();
    EXPECT_FALSE(settings->state().webServerAllowRemoteAccess());
    QTest::qWait(200); // quiet period: the server would start in this time
    EXPECT_FALSE(server.running());
    EXPECT_EQ(section->enableRow()->subtitleLabel()->text(), QStringLiteral("Stopped"));
}

TEST_F(WebServerSettingsTest, ANewPortTypedWhileTheServerRunsMovesItThere)
{
    const int first = pickFreeLoopbackPort();
    typePort(QString::number(first));
    QTest::keyClicks(section->passwordRow()->field(), QStringLiteral("pass"));
    // Port and password are both in place before the switch is clicked, so here enabling alone
    // starts the server, without the restart button.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !settings->state().webServerPassword().isEmpty(); }, 10000));
    section->enableRow()->checkBox()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.running(); }, 10000));
    ASSERT_EQ(server.listeningPort(), first);

    // Typed out and confirmed with Return: the server follows, and the
    // section says where it now runs.
    const int second = pickFreeLoopbackPort();
    typePort(QString::number(second));
    EXPECT_EQ(settings->state().webServerPort(), second);
    QTest::keyClick(section->portField(), Qt::Key_Return);
    // running() alone could still be true for the server on the first port, so the listening port
    // is checked with it. On a timeout the message shows which port it stayed on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.running() && server.listeningPort() == second; }, 10000)) << server.listeningPort();
    EXPECT_EQ(section->enableRow()->subtitleLabel()->text(), QStringLiteral("Running on port %1").arg(second));
    EXPECT_EQ(runCurl({ QStringLiteral("http://127.0.0.1:%1/api/auth/session").arg(second) }).status, 401);
    // Anything but 401 passes, including no answer at all, which is what a closed port gives.
    EXPECT_NE(runCurl({ QStringLiteral("http://127.0.0.1:%1/api/auth/session").arg(first) }).status, 401);

    // Confirming the port it runs on restarts nothing (a restart would stop
    // it before the key returns).
    int changes = 0;
    // The section is the context object, so the connection ends when TearDown destroys it. That
    // happens before the server is stopped; otherwise the stop would increment a local variable
    // that no longer exists.
    QObject::connect(&server.isRunning(), &ObservableNotifier::changed, section.get(), [&changes] { ++changes; });
    QTest::keyClick(section->portField(), Qt::Key_Return);
    // Read straight after the key, with no event loop turn between: a restart would already have
    // counted at least one change here.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(server.listeningPort(), second);
}

} // namespace
