// Settings across real window processes: this test plays the main window
// with its window server and a real web server; a secondary window is a copy
// of this test binary with the real web server section of the settings. What
// the secondary window changes reaches the main window's server at once, and
// the secondary window shows what that server really does.

#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "lifecycle/app_lock_password.h"
#include "settings/settings_controller.h"
#include "startup/settings_sync_wiring.h"
#include "ui/components/form_rows.h"
#include "ui/settings/settings_common.h"
#include "ui/web_server/web_server_settings.h"
#include "web_server/session_manager.h"
#include "web_server/web_server.h"

#include "support/await_task.h"
#include "support/child_process.h"
#include "support/rclone_daemon_fixture.h"
#include "support/secondary_window.h"
#include "support/temp_environment.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kWebPortVariable = "CIRRODESK_TEST_WEB_PORT";
constexpr const char* kNewWebPortVariable = "CIRRODESK_TEST_NEW_WEB_PORT";

// Whether something accepts connections on the port at a loopback address
// other than 127.0.0.1: only a server on every interface does.
bool settingsWindowsListenBeyondLocalhost(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.2"), quint16(port));
    return socket.waitForConnected(2000);
}

bool settingsWindowsListen(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(2000);
}

// The secondary window: its settings, the production wiring between windows
// and the web server section, driven as a person would, step by step; each
// step waits until the section shows what the main window's server does.
int settingsSecondaryWindowMain(const QStringList& arguments)
{
    if (!adoptSecondaryWindowLaunch(arguments))
        return 1;
    const QString port = qEnvironmentVariable(kWebPortVariable);
    SettingsController& settings = SettingsController::instance();
    QCoro::waitFor(settings.loadSettings());
    installSettingsSyncWiring();
    CommClient::exitApp = [](int code) { QCoreApplication::exit(code); };
    auto section = std::make_unique<WebServerSettings>(WebServer::instance());
    section->show();
    QTimer::singleShot(90s, [] { QCoreApplication::exit(3); });
    QCoro::waitFor(CommClient::instance().connect(Global::commClientAuthKey()));

    const auto waitShown = [&section](const QString& enable, const QString& remote) {
        return QTest::qWaitFor([&] {
            return section->enableRow()->subtitleLabel()->text() == enable
                && section->remoteAccessRow()->subtitleLabel()->text() == remote;
        }, 30000);
    };
    const QString running = QStringLiteral("Running on port ") + port;
    const QString everywhere = QStringLiteral("Accessible from other devices on the network");
    const QString localhost = QStringLiteral("Localhost only (127.0.0.1)");
    if (!waitShown(running, everywhere))
        return 4;
    reportToParent(QStringLiteral("shows running everywhere"));

    section->remoteAccessRow()->checkBox()->click();
    if (!waitShown(running, localhost))
        return 5;
    reportToParent(QStringLiteral("shows running on localhost"));

    settings.updateTelegramToken(QStringLiteral("123:token-from-window-2"));
    section->enableRow()->checkBox()->click();
    if (!waitShown(QStringLiteral("Stopped"), localhost))
        return 6;
    reportToParent(QStringLiteral("shows stopped"));

    section->enableRow()->checkBox()->click();
    if (!waitShown(running, localhost))
        return 7;
    reportToParent(QStringLiteral("shows running again"));

    // A new port typed out and confirmed, once the test has looked at the
    // server: the main window's server moves.
    std::string go;
    std::getline(std::cin, go);
    const QString newPort = qEnvironmentVariable(kNewWebPortVariable);
    section->portField()->selectAll();
    QTest::keyClicks(section->portField(), newPort);
    QTest::keyClick(section->portField(), Qt::Key_Return);
    if (!waitShown(QStringLiteral("Running on port ") + newPort, localhost))
        return 8;
    reportToParent(QStringLiteral("shows running on the new port"));
    return QCoreApplication::exec();
}

const ChildMainRegistration settingsSecondaryWindowRegistration("settings_secondary_window", &settingsSecondaryWindowMain);

class SettingsAcrossWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedIterations = AppLockPassword::iterations;
        AppLockPassword::iterations = 1000;
        SettingsController::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        Global::resetForTests();
        Global::setWindowId(0);
        Global::setCommServerPort(pickFreeLoopbackPort());
        CommServer::instance().start();
        WebServer::setInstance(&server);
        WebServer::frontEndCandidates = [this] { return QStringList { env.root() + QStringLiteral("/none") }; };
        settings = &SettingsController::instance(Preferences::instance(), SecureSharedPreferences::instance());
        awaitTask(settings->loadSettings());
        installSettingsSyncWiring();
    }

    void TearDown() override
    {
        if (window.state() != QProcess::NotRunning) {
            window.kill();
            window.waitForFinished(5000);
        }
        awaitTask(server.stop());
        SessionManager::instance().endAllSessions();
        WebServer::setInstance(nullptr);
        Global::resetForTests();
        SettingsController::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        AppLockPassword::iterations = savedIterations;
    }

    void startWindow(int webPort, int newWebPort)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QString::fromLatin1(kCommKeyVariable));
        SubWindowLaunchSpec spec = subWindowLaunchSpec(QStringLiteral("1"), Global::commServerPort(),
                                                       Global::commClientAuthKey(), environment);
        spec.environment.insert(QString::fromLatin1(kChildMainVariable), "settings_secondary_window");
        spec.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        spec.environment.insert(QString::fromLatin1(kWebPortVariable), QString::number(webPort));
        spec.environment.insert(QString::fromLatin1(kNewWebPortVariable), QString::number(newWebPort));
        window.setProcessEnvironment(spec.environment);
        window.start(QCoreApplication::applicationFilePath(), spec.arguments);
        ASSERT_TRUE(window.waitForStarted(10000));
    }

    bool waitOutput(const QByteArray& text)
    {
        return QTest::qWaitFor(
            [&] {
                output += window.readAllStandardOutput();
                return output.contains(text) || window.state() == QProcess::NotRunning;
            },
            60000)
            && output.contains(text);
    }

    TempEnvironment env;
    WebServer server;
    SettingsController* settings = nullptr;
    QProcess window;
    QByteArray output;
    int savedIterations = 0;
};

TEST_F(SettingsAcrossWindows, TheWebServerSectionOfASecondaryWindowDrivesAndShowsTheMainWindowsServer)
{
    // The main window serves on every interface.
    const int port = pickFreeLoopbackPort();
    settings->updateWebServerPort(port);
    settings->updateWebServerPassword(AppLockPassword::hash(QStringLiteral("pass")));
    settings->updateWebServerAllowRemoteAccess(true);
    settings->updateWebServerEnabled(true);
    ASSERT_TRUE(awaitTask(server.startFromSettings(*settings)));
    ASSERT_TRUE(settingsWindowsListenBeyondLocalhost(port));

    const int newPort = pickFreeLoopbackPort();
    startWindow(port, newPort);
    ASSERT_TRUE(waitOutput("shows running everywhere")) << output.toStdString();

    // Remote access switched off there: the main window's server moves to
    // the loopback address.
    ASSERT_TRUE(waitOutput("shows running on localhost")) << output.toStdString();
    EXPECT_TRUE(server.running());
    EXPECT_FALSE(server.config().allowRemoteAccess);
    EXPECT_FALSE(settingsWindowsListenBeyondLocalhost(port));
    EXPECT_FALSE(settings->state().webServerAllowRemoteAccess());

    // Switched off there: the main window's server stops; the bot token typed
    // there is what the main window's bots read.
    ASSERT_TRUE(waitOutput("shows stopped")) << output.toStdString();
    EXPECT_FALSE(server.running());
    EXPECT_FALSE(settingsWindowsListen(port));
    EXPECT_EQ(settings->state().telegramToken(), QStringLiteral("123:token-from-window-2"));

    // Switched on there: the server runs in the main window, not in the
    // secondary one.
    ASSERT_TRUE(waitOutput("shows running again")) << output.toStdString();
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.listeningPort(), port);
    EXPECT_TRUE(settings->state().webServerEnabled());

    // A new port typed there: the server moves to it.
    window.write("go\n");
    ASSERT_TRUE(waitOutput("shows running on the new port")) << output.toStdString();
    EXPECT_EQ(server.listeningPort(), newPort);
    EXPECT_EQ(settings->state().webServerPort(), newPort);
    EXPECT_FALSE(settingsWindowsListen(port));
    awaitTask(server.stop());
    EXPECT_FALSE(settingsWindowsListen(newPort));
}

} // namespace
