// The application reset asked for in a secondary window, across real
// processes: this test process is the main window (window server, job
// database, preferences, encrypted store and an embedded rclone daemon under
// a temporary home), the real executable is one secondary window, and copies
// of this test binary are others, one of which asks for the reset.
#include "base/app_logger.h"
#include "base/detached_task.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "base/user_prompts.h"
#include "rc/connection_info.h"
#include "daemon/embedded_rclone_manager.h"
#include "db/job_database.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "ipc/window_launcher.h"
#include "lifecycle/app_reset.h"
#include "lifecycle/quit_flow.h"
#include "settings/settings_controller.h"
#include "platform/app_window.h"
#include "ui/components/widget_prompts.h"
#include "ui/shell/widget_app_window.h"
#include "test_paths.h"

#include "support/await_task.h"
#include "support/child_process.h"
#include "support/window_process_scan.h"
#include "support/rclone_daemon_fixture.h"
#include "support/secondary_window.h"
#include "support/temp_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

// A secondary window. CIRRODESK_TEST_RESET=1: once connected it asks for the
// application reset as its lock dialog's Reset App does, and reports
// "unavailable" when the main window does not take it over.
int resetSecondaryWindowMain(const QStringList& arguments)
{
    // Takes over the launch arguments first; a copy started without usable ones ends with code 1
    // before it touches any window or connection.
    if (!adoptSecondaryWindowLaunch(arguments))
        return 1;
    WidgetPrompts::install();
    WidgetAppWindow::install();
    CommClient& client = CommClient::instance();
    client.setStateReader([] { return false; });
    const bool asks = qEnvironmentVariable("CIRRODESK_TEST_RESET") == QLatin1String("1");
    // Connected before client.connect is called below, so the signal cannot be missed. Both kinds
    // of window report the connection, but only the asking one goes on to the reset.
    QObject::connect(&client, &CommClient::connected, &client, [asks] {
        reportToParent(QStringLiteral("connected"));
        if (!asks)
            return;
        // A signal handler cannot await, so the reset runs as a detached task. The coroutine
        // lambda captures nothing: the lambda object is gone once this statement ends, while the
        // coroutine may still be suspended.
        runDetached(
            []() -> QCoro::Task<void> {
                try {
                    co_await AppReset::instance().run();
                } catch (const AppResetUnavailable&) {
                    // The second test waits for this word in the window's output, and the first
                    // checks that it is absent. A reset that is taken over reports nothing here.
                    reportToParent(QStringLiteral("unavailable"));
                }
            }(),
            QStringLiteral("reset"));
    });
    // A backstop: if the test process dies or never ends this window, it leaves by itself with
    // code 3 after a minute.
    QTimer::singleShot(60s, [] { QCoreApplication::exit(3); });
    client.connect(Global::commClientAuthKey());
    return QCoreApplication::exec();
}

// The name must match the value startTestWindow puts into the child's environment; it makes a copy
// of the test binary run the function above in place of the tests.
const ChildMainRegistration resetSecondaryWindowRegistration("reset_secondary_window", &resetSecondaryWindowMain);

// Sets up the main window's side in this process and ends what the tests started. The port chosen
// in SetUp ties the parts together: the server listens on it, the windows are launched with it,
// and the process scans find leftover windows by it.
class AppResetProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        WidgetPrompts::install();
        WidgetAppWindow::install();
        // These objects are shared by the whole process, so state from an earlier test is dropped
        // before anything here uses them.
        SettingsController::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        Global::resetForTests();
        WindowLauncher::resetForTests();
        FinalExit::resetForTests();
        AppReset::resetForTests();
        Global::setWindowId(0);
        // Port 0 lets the system pick a free port. The probe is closed again so that the server
        // can bind the same number; the boundPort check below catches the case where another
        // process took it in between.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
        Global::setCommServerPort(port);
        CommServer::instance().start();
        ASSERT_EQ(CommServer::instance().boundPort(), port);
        // As the main window's start-up installs it.
        CommServer::instance().setResetRequestHandler([] { return AppReset::instance().handleRequest(); });
        // Records the exit code and returns, so the reset can run to its last step while the test
        // process lives on to check the result. The window is likewise left to the fixture.
        FinalExit::exitProcess = [this](int code) { exitCodes.append(code); };
        FinalExit::destroyWindow = [] {};
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->show();
        AppWindow::setWindow(window.get());
    }

    void TearDown() override
    {
        // The windows started as copies of this binary are held here as QProcess objects. Each is
        // killed and waited for before the object is destroyed.
        for (auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        processes.clear();
        // The real executable is started by WindowLauncher and is not in the list above, so what
        // is left of the windows is looked up by port.
        for (const qint64 pid : secondaryWindowsOfPort(port))
            ::kill(pid_t(pid), SIGKILL);
        // Only the daemons of this test's own home folder: the real
        // executable's window, started without a saved internal connection,
        // may have brought up a daemon of its own, which outlives its window
        // by design.
        for (const qint64 pid : rcloneDaemonsOfHome(env.home().toUtf8()))
            ::kill(pid_t(pid), SIGKILL);
        // The shared pointer refers to this fixture's manager member, so it is cleared before the
        // fixture is destroyed. The hooks and port settings are static too and would carry over
        // into the next test.
        EmbeddedRcloneManager::setInstance(nullptr);
        EmbeddedRcloneManager::credential = nullptr;
        EmbeddedRcloneManager::readSavedInternalConnection = nullptr;
        EmbeddedRcloneManager::startConfigWatcher = nullptr;
        EmbeddedRcloneManager::stopConfigWatcher = nullptr;
        EmbeddedRcloneManager::basePort = 5582;
        EmbeddedRcloneManager::portSearchLimit = 100;
        // The shared pointer is cleared before window.reset() deletes the widget it points to.
        AppWindow::setWindow(nullptr);
        AppWindow::setBackend(nullptr);
        UserPrompts::install(nullptr);
        window.reset();
        awaitTask(JobDatabase::closeDatabase());
        AppReset::resetForTests();
        FinalExit::resetForTests();
        WindowLauncher::resetForTests();
        Global::resetForTests();
        // The settings hold the preferences of this test's home.
        SettingsController::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
    }

    void startDaemon(const QString& configPath)
    {
        // Made once and captured by value, so each call of the hook hands out the same user and
        // password; generating them inside the hook would give a different pair every time.
        const DaemonCredential credential { randomToken(12), randomToken(24) };
        EmbeddedRcloneManager::credential = [credential] { return credential; };
        // With no saved connection to offer, the manager has nothing to reuse and has to bring up
        // a daemon of its own.
        EmbeddedRcloneManager::readSavedInternalConnection = [] { return std::optional<ConnectionInfo>(); };
        EmbeddedRcloneManager::startConfigWatcher = [](const QString&) {};
        EmbeddedRcloneManager::stopConfigWatcher = [] {};
        EmbeddedRcloneManager::basePort = pickFreeLoopbackPort();
        EmbeddedRcloneManager::portSearchLimit = 10;
        EmbeddedRcloneManager::setInstance(&manager);
        const RcloneStartResponse response = awaitTask(
            manager.start(env.makeDir(QStringLiteral("cache")), configPath, QString(), QString(), QString()));
        ASSERT_TRUE(response.success) << response.message.toStdString();
        // Kept apart from the manager, so that the test can still ask the system about this
        // process after the reset.
        daemonPid = manager.daemonPid();
        ASSERT_TRUE(daemonPid.has_value());
    }

    QProcess& startTestWindow(int windowId, bool asksForReset)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A key inherited from this process's own environment is removed first; the child is to
        // get the key passed to subWindowLaunchSpec.
        environment.remove(QString::fromLatin1(kCommKeyVariable));
        SubWindowLaunchSpec spec = subWindowLaunchSpec(QString::number(windowId), port, Global::commClientAuthKey(),
                                                       environment);
        // Makes the copy run resetSecondaryWindowMain. The offscreen platform set next lets it run
        // without a display.
        spec.environment.insert(QString::fromLatin1(kChildMainVariable), "reset_secondary_window");
        spec.environment.insert("QT_QPA_PLATFORM", "offscreen");
        if (asksForReset)
            spec.environment.insert("CIRRODESK_TEST_RESET", "1");
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(spec.environment);
        process->start(QCoreApplication::applicationFilePath(), spec.arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        // The list holds pointers, so the returned reference stays valid when a later window makes
        // the list grow.
        processes.push_back(std::move(process));
        return *processes.back();
    }

    // Joins two views: the states of the copies started here and a scan by port, which also covers
    // the real executable. QProcess notices an end while events are processed, so this is polled
    // from within qWaitFor.
    bool allWindowsEnded() const
    {
        for (const auto& process : processes) {
            if (process->state() != QProcess::NotRunning)
                return false;
        }
        return secondaryWindowsOfPort(port).isEmpty();
    }

    // Declared first, so the temporary home exists before the other members are built and is
    // removed after they are gone.
    TempEnvironment env;
    std::unique_ptr<QWidget> window;
    EmbeddedRcloneManager manager;
    std::optional<qint64> daemonPid;
    std::vector<std::unique_ptr<QProcess>> processes;
    QList<int> exitCodes;
    int port = 0;
};

TEST_F(AppResetProcesses, AResetAskedForInASecondaryWindowEndsEveryWindowWipesTheAppAndKeepsTheRemotes)
{
    // What a user has: remotes in rclone.conf, settings, a secret and jobs.
    const QString configPath = QDir(env.home()).filePath(QStringLiteral("rclone.conf"));
    // The test compares these bytes exactly at the end, so even a rewrite with the same remotes
    // but other spacing would fail.
    const QByteArray remotes("[mem]\ntype = memory\n\n[alias-of-mem]\ntype = alias\nremote = mem:kept\n\n");
    {
        QFile file(configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(remotes);
    }
    // The preferences hold only the path of the file. The reset must wipe this entry and still
    // leave the file it names alone.
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("tovir.rcloneConfigLocation"), configPath));
    ASSERT_TRUE(Preferences::instance().setInt(QStringLiteral("panelCount"), 2));
    ASSERT_TRUE(SecureSharedPreferences::instance().setString(QStringLiteral("tovir.appLockPassword"), "secret"));
    awaitTask(JobDatabase::database());
    const QString databaseFile = JobDatabase::getDatabasePath() + u'/' + JobDatabase::kFileName;
    // Checked before the reset, so that the file's absence afterwards proves it was deleted and
    // not merely never created.
    ASSERT_TRUE(QFileInfo::exists(databaseFile));
    startDaemon(configPath);

    // Two secondary windows: the real executable and a copy of this binary.
    WindowLauncher::executablePath = [] { return QStringLiteral(CIRRODESK_EXECUTABLE); };
    awaitTask(WindowLauncher::createClientWindow());
    startTestWindow(7, false);
    // Both windows must be connected before the third asks, or the reset could pass without having
    // had to end them.
    ASSERT_TRUE(QTest::qWaitFor([] { return CommServer::instance().clientCount() == 2; }, 60000));

    // A third window asks for the reset.
    QProcess& asking = startTestWindow(8, true);
    // The replaced exitProcess fills this list, so an entry means that the reset has reached its
    // final exit. The other windows may still be closing then, which is why their end is waited
    // for separately.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !exitCodes.isEmpty(); }, 60000))
        << asking.readAllStandardOutput().toStdString();
    // Comparing the whole list also fails if the exit is reached a second time before this check.
    EXPECT_EQ(exitCodes, QList<int> { 0 });
    EXPECT_TRUE(QTest::qWaitFor([this] { return allWindowsEnded(); }, 30000)) << "a window outlived the reset";
    EXPECT_FALSE(asking.readAllStandardOutput().contains("unavailable"));

    EXPECT_FALSE(QFileInfo::exists(databaseFile));
    // Reads the preferences again, so that the check is about what is stored and not about values
    // still held in memory.
    Preferences::instance().reload();
    EXPECT_TRUE(Preferences::instance().getKeys().isEmpty()) << Preferences::instance().getKeys().join(u' ').toStdString();
    EXPECT_TRUE(SecureSharedPreferences::instance().getKeys().isEmpty());
    QFile config(configPath);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), remotes);
    // Uses the process id saved at the start, so the system is asked and not the manager.
    EXPECT_FALSE(processAlive(*daemonPid)) << "the daemon outlived the reset";
    EXPECT_TRUE(appLogContains(QStringLiteral("reset: resetting the app")));
    EXPECT_TRUE(appLogContains(QStringLiteral("quit: exiting (stop rclone: true)")));
}

TEST_F(AppResetProcesses, WithoutTheMainWindowsAcknowledgementTheSecondaryWindowSaysSoAndNothingIsReset)
{
    // Takes away the handler that SetUp installed: the server still runs and accepts the window,
    // but nothing in the main window takes the reset over.
    CommServer::instance().setResetRequestHandler({});
    ASSERT_TRUE(Preferences::instance().setInt(QStringLiteral("panelCount"), 2));
    awaitTask(JobDatabase::database());
    const QString databaseFile = JobDatabase::getDatabasePath() + u'/' + JobDatabase::kFileName;

    QProcess& asking = startTestWindow(8, true);
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each read returns just the new output, so the pieces are joined; the word may arrive
            // split over two of them.
            output += asking.readAllStandardOutput();
            return output.contains("unavailable");
        },
        30000))
        << output.toStdString();
    // The refusal ends the detached task but not the window's event loop, so the process must
    // still be running after its report.
    EXPECT_EQ(asking.state(), QProcess::Running) << "the window stays open";
    EXPECT_TRUE(exitCodes.isEmpty());
    // The database and the stored panelCount of 2 stand for the user's data: both must have
    // survived the refused reset, and the main window must not have exited.
    EXPECT_TRUE(QFileInfo::exists(databaseFile));
    EXPECT_EQ(Preferences::instance().getInt(QStringLiteral("panelCount")), 2);
}

} // namespace
