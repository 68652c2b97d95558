// Quitting and locking across real window processes: the host's quit
// handshake (the executable's delegate), the main window's quit sequence over
// a real window server and a real rclone daemon, and secondary windows that
// are copies of this test binary connected through the window channel.

#include "app_delegate.h"

#include "lifecycle/app_lock.h"
#include "jobs/core_stats_notifier.h"
#include "daemon/embedded_rclone_manager.h"
#include "lifecycle/quit_flow.h"
#include "rc/connection_info.h"
#include "base/global.h"
#include "platform/app_window.h"
#include "platform/method_channel.h"
#include "lifecycle/app_lock_password.h"
#include "base/app_logger.h"
#include "ipc/comm.h"
#include "ipc/comm_client.h"
#include "ipc/comm_server.h"
#include "ui/components/dialogs.h"
#include "ui/components/widget_prompts.h"
#include "ui/shell/widget_app_window.h"
#include "base/preferences.h"
#include "settings/settings_controller.h"
#include "base/secure_storage.h"
#include "ui/shell/app_lock_guard.h"
#include "ui/components/custom_buttons.h"

#include "support/await_task.h"
#include "support/child_process.h"
#include "support/window_process_scan.h"
#include "support/secondary_window.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {


// A secondary window. CIRRODESK_TEST_JOBS=yes: it follows a running job.
// CIRRODESK_TEST_LOCK=1: it has a window guarded by the app lock and reports
// its password prompts. CIRRODESK_TEST_SEND: sent once connected.
int secondaryWindowMain(const QStringList& arguments)
{
    // A launch that is not taken on ends the process with code 1, before any window or connection
    // exists. The tests can tell it from the 3 of the time limit below and from the 0 of an
    // ordinary quit.
    if (!adoptSecondaryWindowLaunch(arguments))
        return 1;

    std::unique_ptr<QWidget> window;
    if (qEnvironmentVariable("CIRRODESK_TEST_LOCK") == QLatin1String("1")) {
        // The tests store the password and the enabled flag before they start this process,
        // because the flag is read only once, here.
        AppLock::instance().setEnabled(AppLockPassword::lockOnAtStart(SecureSharedPreferences::instance()));
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->show();
        new AppLockGuard(window.get());
        // Each prompt is reported first and then shown without blocking, so the event loop goes on
        // serving the channel while the prompt is open.
        DialogPresenter::present = [](QDialog* dialog) {
            reportToParent(QStringLiteral("lock prompt"));
            dialog->show();
        };
        QObject::connect(&Global::appLocked(), &ObservableNotifier::changed, [] {
            reportToParent(Global::appLocked().value() ? QStringLiteral("locked") : QStringLiteral("unlocked"));
        });
    }

    WidgetPrompts::install();
    WidgetAppWindow::install();
    CommClient& client = CommClient::instance();
    client.setStateReader([] { return qEnvironmentVariable("CIRRODESK_TEST_JOBS") == QLatin1String("yes"); });
    // The report goes out before the event loop is told to stop. The code becomes the result of
    // exec() and so the exit code of the process, which the parent test compares with 0.
    CommClient::exitApp = [](int code) {
        reportToParent(QStringLiteral("terminated"));
        QCoreApplication::exit(code);
    };
    const QString toSend = qEnvironmentVariable("CIRRODESK_TEST_SEND");
    // Connected to the signal before client.connect() below, so the report cannot be missed. The
    // text is sent 200 ms later, and only if one was given; with the client as context, the timer
    // dies with it.
    QObject::connect(&client, &CommClient::connected, &client, [&client, toSend] {
        reportToParent(QStringLiteral("connected"));
        if (!toSend.isEmpty())
            QTimer::singleShot(200, &client, [&client, toSend] { client.sendMessage(toSend); });
    });
    // A limit for a window that nobody ends: after 60 seconds it leaves by itself with code 3, so
    // it neither outlives a broken test for long nor passes for a proper quit.
    QTimer::singleShot(60s, [] { QCoreApplication::exit(3); });
    client.connect(Global::commClientAuthKey());
    return QCoreApplication::exec();
}

// The name has to match the value that startWindow() puts in the kChildMainVariable entry; that is
// how the copy of the test binary finds this main function.
const ChildMainRegistration quitSecondaryWindowRegistration("quit_secondary_window", &secondaryWindowMain);

// Listening on port 0 lets the system choose a port. The probe closes when the function returns,
// which leaves the number for the window server; 0 is returned if listening failed.
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The main window process: its preferences, window server, window, host
// delegate and quit handling; secondary windows on demand.
class WindowProcesses : public ::testing::Test {
protected:
    // The order matters: state left by an earlier test is dropped first, then the window id and
    // port are set, then the server starts on that port. The window has to exist before the
    // delegate and the quit handling are set up around it.
    void SetUp() override
    {
        WidgetPrompts::install();
        WidgetAppWindow::install();
        // The settings hold the preferences of this test's home.
        SettingsController::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        Global::resetForTests();
        AppLock::resetForTests();
        AppQuitFlow::resetForTests();
        FinalExit::resetForTests();
        CoreStatsNotifier::resetForTests();
        // Id 0 stands for the main window here; the tests give secondary windows ids from 1 on.
        Global::setWindowId(0);
        Global::setCommServerPort(freePort());
        CommServer::instance().start();

        savedPresent = DialogPresenter::present.function();
        // Shows the dialog without blocking and remembers it, so that a test can look for it and
        // press its buttons from the same thread.
        DialogPresenter::present = [this](QDialog* dialog) {
            dialogs.append(dialog);
            dialog->show();
        };
        window = std::make_unique<QWidget>();
        window->resize(640, 480);
        window->show();
        AppWindow::setWindow(window.get());

        delegate = std::make_unique<AppDelegate>(&messenger);
        // Both ways out are replaced by recorders, since a real exit would end the test binary. A
        // host exit raises hostExits, and a finished quit adds its code to exitCodes.
        delegate->exitApplication = [this] { ++hostExits; };
        delegate->log = [](const QString&) {};
        delegate->applicationDidFinishLaunching();
        QuitFlow::install(messenger);
        QuitFlow::useFullQuitFlow();
        FinalExit::exitProcess = [this](int code) { exitCodes.append(code); };
    }

    // Child processes go first, then the daemon, then the hooks and objects they worked with. The
    // hooks that capture this fixture must be gone or replaced before it is destroyed.
    void TearDown() override
    {
        for (auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        processes.clear();
        // A test that does not quit, or fails before the quit is through, leaves its daemon
        // running; it is killed here so that it does not outlive the test.
        if (daemonPid && processAlive(*daemonPid))
            ::kill(static_cast<pid_t>(*daemonPid), SIGKILL);
        // The manager is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture goes.
        EmbeddedRcloneManager::setInstance(nullptr);
        EmbeddedRcloneManager::credential = nullptr;
        EmbeddedRcloneManager::readSavedInternalConnection = nullptr;
        EmbeddedRcloneManager::startConfigWatcher = nullptr;
        EmbeddedRcloneManager::stopConfigWatcher = nullptr;
        EmbeddedRcloneManager::basePort = 5582;
        EmbeddedRcloneManager::portSearchLimit = 100;
        AppQuitChannel::uninstall();
        delegate.reset();
        DialogPresenter::present = savedPresent;
        // AppWindow holds a plain pointer to the window, so it is cleared before window.reset()
        // destroys the widget.
        AppWindow::setWindow(nullptr);
        AppWindow::setBackend(nullptr);
        UserPrompts::install(nullptr);
        window.reset();
        AppLock::resetForTests();
        AppQuitFlow::resetForTests();
        FinalExit::resetForTests();
        // The lock tests lower this to 1000; it is a global value and would otherwise carry over
        // into later tests.
        AppLockPassword::iterations = 600000;
        Global::resetForTests();
        SettingsController::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
    }

    // The embedded daemon, started by the real manager.
    void startDaemon()
    {
        const QString configPath = QDir(env.home()).filePath(QStringLiteral("rclone.conf"));
        QFile file(configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[mem]\ntype = memory\n\n");
        file.close();
        // The pair is drawn once and captured by value, so every call of the credential hook
        // answers with the same login.
        const DaemonCredential credential { randomToken(12), randomToken(24) };
        EmbeddedRcloneManager::credential = [credential] { return credential; };
        // No saved connection and no config watcher: the start depends only on what this function
        // sets up.
        EmbeddedRcloneManager::readSavedInternalConnection = [] { return std::optional<ConnectionInfo>(); };
        EmbeddedRcloneManager::startConfigWatcher = [](const QString&) {};
        EmbeddedRcloneManager::stopConfigWatcher = [] {};
        EmbeddedRcloneManager::basePort = pickFreeLoopbackPort();
        EmbeddedRcloneManager::portSearchLimit = 10;
        EmbeddedRcloneManager::setInstance(&manager);
        const RcloneStartResponse response = awaitTask(
            manager.start(env.makeDir(QStringLiteral("cache")), configPath, QString(), QString(), QString()));
        ASSERT_TRUE(response.success) << response.message.toStdString();
        // Kept apart from the manager, so a test can still check after the quit whether this very
        // process has ended, and TearDown() can kill it.
        daemonPid = manager.daemonPid();
        ASSERT_TRUE(daemonPid.has_value());
    }

    QProcess& startWindow(int windowId, const QHash<QString, QString>& settings = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A key inherited from the test's own surroundings must not reach the child; the current
        // one is handed to the launch spec below.
        environment.remove(QString::fromLatin1(kCommKeyVariable));
        SubWindowLaunchSpec spec = subWindowLaunchSpec(QString::number(windowId), Global::commServerPort(),
                                                       Global::commClientAuthKey(), environment);
        spec.environment.insert(QString::fromLatin1(kChildMainVariable), "quit_secondary_window");
        spec.environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Inserted last, so a test's own setting replaces an entry of the same name.
        for (auto it = settings.begin(); it != settings.end(); ++it)
            spec.environment.insert(it.key(), it.value());
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(spec.environment);
        process->start(QCoreApplication::applicationFilePath(), spec.arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        // processes and outputs grow together, so one index serves both. It counts starts from 0
        // and is not the window id: the window started first with id 1 is index 0.
        processes.push_back(std::move(process));
        outputs.append(QByteArray());
        // The vector holds pointers, so this reference stays valid when later windows make it
        // grow.
        return *processes.back();
    }

    // Reading empties the pipe, so the output is collected in outputs. A text split over two reads
    // is still found, and so is one that arrived during an earlier wait; a second wait for the
    // same text therefore returns at once.
    bool waitOutput(int index, const QByteArray& text, int ms = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                outputs[index] += processes[index]->readAllStandardOutput();
                return outputs[index].contains(text);
            },
            ms);
    }

    bool waitClients(int count)
    {
        return QTest::qWaitFor([&] { return CommServer::instance().clientCount() == count; }, 20000);
    }

    // Answered dialogs stay in the list, but hidden ones are skipped here and deleted ones have
    // turned into null pointers. After one question was cancelled and another asked, dialogs has
    // two entries and this returns one.
    QList<QDialog*> openDialogs() const
    {
        QList<QDialog*> open;
        for (const QPointer<QDialog>& dialog : dialogs) {
            if (dialog && dialog->isVisible())
                open.append(dialog);
        }
        return open;
    }

    // Presses the first button whose label matches exactly and returns at once, because the click
    // may close the dialog whose buttons are being walked. Without a match the test is marked as
    // failed but goes on.
    static void press(QDialog* dialog, const QString& label)
    {
        for (CustomFilledButton* button : dialog->findChildren<CustomFilledButton*>()) {
            if (button->label() == label) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
    }

    // Members are destroyed in reverse order: the home declared first outlives the manager that
    // works in it, and the messenger outlives the delegate that points to it.
    TempEnvironment env;
    ChannelMessenger messenger;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<QWidget> window;
    EmbeddedRcloneManager manager;
    std::optional<qint64> daemonPid;
    std::function<void(QDialog*)> savedPresent;
    QList<QPointer<QDialog>> dialogs;
    std::vector<std::unique_ptr<QProcess>> processes;
    QList<QByteArray> outputs;
    QList<int> exitCodes;
    int hostExits = 0;
};

TEST_F(WindowProcesses, WithoutTransfersQuitEndsEveryWindowAndTheDaemonWithoutAsking)
{
    startDaemon();
    startWindow(1);
    ASSERT_TRUE(waitClients(1));

    QElapsedTimer elapsed;
    elapsed.start();
    delegate->requestQuit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exitCodes.isEmpty(); }, 25000));
    // The wait above is longer than this limit, so a quit that takes 22 seconds is reported as too
    // slow and not as missing.
    EXPECT_LT(elapsed.elapsed(), 20000);
    EXPECT_EQ(exitCodes, QList<int> { 0 });
    // Looks at the full list and not at openDialogs(), so a dialog that came up and closed again
    // would count too.
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(delegate->quitApproved());
    EXPECT_FALSE(processAlive(*daemonPid));
    EXPECT_TRUE(waitOutput(0, "terminated"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return processes[0]->state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(processes[0]->exitCode(), 0);
    EXPECT_TRUE(appLogContains(QStringLiteral("quit: exiting (stop rclone: true)")));
}

TEST_F(WindowProcesses, ATransferInASecondaryWindowIsConfirmedAndCancelKeepsEverythingRunning)
{
    startDaemon();
    startWindow(1);
    // Only this window reports a running job, so the question shows that one busy window among
    // several is enough.
    startWindow(2, { { "CIRRODESK_TEST_JOBS", "yes" } });
    ASSERT_TRUE(waitClients(2));
    window->hide();

    delegate->requestQuit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs().size() == 1; }, 10000));
    // The main window was brought up for the question.
    EXPECT_TRUE(window->isVisible());
    QDialog* confirm = openDialogs().first();
    press(confirm, QStringLiteral("Cancel"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate->quitInProgress(); }, 5000));
    EXPECT_TRUE(appLogContains(QStringLiteral("quit: cancelled by the user")));
    QTest::qWait(300); // quiet period: a quit that went on anyway would show in this time
    EXPECT_FALSE(delegate->quitApproved());
    EXPECT_EQ(hostExits, 0);
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_TRUE(processAlive(*daemonPid));
    EXPECT_EQ(CommServer::instance().clientCount(), 2);

    // Asked again, the user agrees: the quit goes through.
    delegate->requestQuit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs().size() == 1; }, 10000));
    press(openDialogs().first(), QStringLiteral("OK"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exitCodes.isEmpty(); }, 25000));
    EXPECT_TRUE(delegate->quitApproved());
    EXPECT_FALSE(processAlive(*daemonPid));
    EXPECT_TRUE(waitOutput(0, "terminated"));
    EXPECT_TRUE(waitOutput(1, "terminated"));
}

// A signal has nobody at the screen: transfers or not, the quit asks
// nothing and ends every window and the daemon within the signal's limit.
TEST_F(WindowProcesses, ASignalQuitsWithoutAskingAlthoughATransferRuns)
{
    startDaemon();
    startWindow(1, { { "CIRRODESK_TEST_JOBS", "yes" } });
    ASSERT_TRUE(waitClients(1));
    window->hide();

    QElapsedTimer elapsed;
    elapsed.start();
    delegate->requestQuit(AppDelegate::QuitReason::Signal);
    // Ends on either outcome, so a question that should not come up fails the test at once and not
    // after 15 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exitCodes.isEmpty() || !openDialogs().isEmpty(); }, 15000));
    EXPECT_TRUE(openDialogs().isEmpty()) << "a signal quit asked a question";
    EXPECT_EQ(exitCodes, QList<int> { 0 });
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_TRUE(delegate->quitApproved());
    EXPECT_FALSE(processAlive(*daemonPid));
    EXPECT_TRUE(waitOutput(0, "terminated"));
    EXPECT_TRUE(appLogContains(QStringLiteral("quit: asked to quit by a signal; quitting without asking")));
}

TEST_F(WindowProcesses, SecondaryWindowLocksWhenTheMainWindowLocks)
{
    // Fewer rounds keep storing and checking the password quick; this must be set before the
    // password is stored.
    AppLockPassword::iterations = 1000;
    ASSERT_TRUE(AppLockPassword::store(SecureSharedPreferences::instance(), QStringLiteral("open sesame")));
    ASSERT_TRUE(SecureSharedPreferences::instance().setBool(AppLockPassword::kEnabledKey, true));
    AppLock::instance().setEnabled(true);
    new AppLockGuard(window.get());

    startWindow(1, { { "CIRRODESK_TEST_LOCK", "1" } });
    ASSERT_TRUE(waitClients(1));
    // The lock must not happen before the window is connected, since the test is about the change
    // reaching a window that is already running.
    ASSERT_TRUE(waitOutput(0, "connected"));

    window->setWindowState(Qt::WindowMinimized);
    // Checked without waiting: minimising has to lock the main window within the call itself.
    EXPECT_TRUE(Global::appLocked().value());
    EXPECT_TRUE(waitOutput(0, "locked\n"));
    EXPECT_TRUE(waitOutput(0, "lock prompt\n"));
}

TEST_F(WindowProcesses, MainWindowAndOtherSecondaryWindowsLockWhenASecondaryWindowLocks)
{
    AppLockPassword::iterations = 1000;
    ASSERT_TRUE(AppLockPassword::store(SecureSharedPreferences::instance(), QStringLiteral("open sesame")));
    ASSERT_TRUE(SecureSharedPreferences::instance().setBool(AppLockPassword::kEnabledKey, true));
    AppLock::instance().setEnabled(true);
    new AppLockGuard(window.get());

    startWindow(1, { { "CIRRODESK_TEST_LOCK", "1" } });
    ASSERT_TRUE(waitClients(1));
    ASSERT_TRUE(waitOutput(0, "connected"));
    // Started only once the first window is connected. This one asks for the lock 200 ms after
    // connecting, so the lock reaches the other window through the main one.
    startWindow(2, { { "CIRRODESK_TEST_LOCK", "1" }, { "CIRRODESK_TEST_SEND", "lock_app" } });

    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialogs().size() == 1; }, 15000));
    EXPECT_TRUE(Global::appLocked().value());
    EXPECT_TRUE(waitOutput(0, "lock prompt\n"));
}

} // namespace
