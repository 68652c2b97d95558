// The application library's start on the offscreen platform with the real
// rclone daemon: phases, readiness, the internal connection and the window.
#include "startup/app_services.h"
#include "startup/app_startup.h"

#include "startup/app_main.h"
#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/global_flags_precheck.h"
#include "daemon/rclone_settings.h"
#include "rc/rclone_flags.h"
#include "rc/rc_reply.h"
#include "lifecycle/app_lock.h"
#include "lifecycle/app_lock_password.h"
#include "lifecycle/window_visibility.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "l10n/localization_scope.h"
#include "ui/theme/app_theme.h"
#include "rc/connection_info.h"
#include "db/job_database.h"
#include "ui/components/dialogs.h"
#include "base/global.h"
#include "platform/method_channel.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "lifecycle/startup_failure.h"
#include "ui/shell/window_geometry.h"
#include "ui/shell/app_lock_dialog.h"
#include "ui/shell/app_lock_guard.h"
#include "ui/components/custom_buttons.h"
#include "ui/shell/root_view.h"
#include "ui/shell/tray_controller.h"
#include "settings/settings_controller.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMainWindow>
#include <QScopeGuard>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

template <typename Predicate>
bool spinUntil(Predicate done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A daemon that cannot start: the start goes on without taking a port.
QString writeFailingRcloneStub(const TempEnvironment& env)
{
    const QString stub = env.makeDir(QStringLiteral("bin")) + QStringLiteral("/rclone");
    QFile script(stub);
    if (script.open(QIODevice::WriteOnly)) {
        script.write("#!/bin/sh\nexit 3\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    return stub;
}

QStringList labelTexts(const QDialog* dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

class AppStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        awaitTask(JobDatabase::closeDatabase());
        Global::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        StartupFailureState::resetForTests();
        AppStartup::resetForTests();
        AppStartup::exitProcess = [this](int code) { exitCode = code; };
        // Ports of the test's own choosing, never the shared defaults.
        Global::setCommServerPort(pickFreeLoopbackPort());
        EmbeddedRcloneManager::basePort = pickFreeLoopbackPort();
        EmbeddedRcloneManager::portSearchLimit = 10;
        WindowGeometry::displayFrames = [] { return QList<QRectF> { QRectF(0, 0, 1920, 1080) }; };
        WindowGeometry::primaryDisplay = [] { return QRectF(0, 0, 1920, 1080); };
    }

    void TearDown() override
    {
        // A start that went wrong on a loaded machine is read from its log.
        if (HasFailure()) {
            for (const QString& message : appLogMessages())
                std::fprintf(stderr, "app log: %s\n", qPrintable(message));
        }
        awaitTask(EmbeddedRcloneManager::instance().stop());
        awaitTask(JobDatabase::closeDatabase());
        window.reset();
        // The services the start built for the process go with the test:
        // the next test's start builds its own, and a test that installs
        // services of its own finds none of these in place.
        delete AppServices::current();
        AppStartup::resetForTests();
        AppStartup::exitProcess = nullptr;
        EmbeddedRcloneManager::basePort = 5582;
        EmbeddedRcloneManager::portSearchLimit = 100;
        WindowGeometry::displayFrames = nullptr;
        WindowGeometry::primaryDisplay = nullptr;
        StartupFailureState::resetForTests();
    }

    TempEnvironment env;
    ChannelMessenger messenger;
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    std::optional<int> exitCode;
};

TEST_F(AppStartupTest, TheMainWindowStartsTheDaemonAndRecordsAWorkingInternalConnection)
{
    QList<StartupPhase> phases { Global::startupPhase().value() };
    QList<bool> readyAtPhase;
    QObject::connect(&Global::startupPhase(), &ObservableNotifier::changed, window.get(), [&] {
        phases.append(Global::startupPhase().value());
        readyAtPhase.append(Global::rcloneReady().value());
    });

    // The host reports the login item as switched on.
    messenger.setHandler(ChannelMessenger::Side::Host, channels::launchAtStartup,
                         [](const QString& method, const QVariant&, MethodReply reply) {
                             if (method == QLatin1String("launchAtStartupIsEnabled"))
                                 reply(MethodResponse::success(true));
                             else
                                 reply(MethodResponse::notImplemented());
                         });

    appMain(AppHost { {}, &messenger, window.get() });
    ASSERT_TRUE(spinUntil([] { return Global::rcloneReady().value(); }, 90000));
    EXPECT_EQ(exitCode, std::nullopt);
    // The host's answer reaches the settings the app reads, not only the file.
    EXPECT_TRUE(spinUntil([] { return SettingsController::instance().state().launchAtLogin(); }, 5000));
    EXPECT_EQ(phases, (QList<StartupPhase> { StartupPhase::starting, StartupPhase::startingRclone,
                                              StartupPhase::loadingRemotes }));
    // rclone is ready by the time the last phase is published.
    EXPECT_EQ(readyAtPhase, (QList<bool> { false, true }));

    const ConnectionPtr internal = ConnectionController::instance().internalConnection();
    ASSERT_TRUE(internal);
    EXPECT_TRUE(internal->isInternal);
    EXPECT_EQ(internal->displayName(), QStringLiteral("Embedded Rclone"));
    const int port = EmbeddedRcloneManager::instance().port();
    ASSERT_GE(port, EmbeddedRcloneManager::basePort);
    EXPECT_EQ(internal->remoteAddress(), QStringLiteral("http://127.0.0.1:%1").arg(port));

    const RcResponse version = awaitTask(EmbeddedRcloneManager::callDaemon(
        port, QStringLiteral("core/version"), nlohmann::ordered_json::object(), std::chrono::seconds(10),
        DaemonCredential { internal->userName(), internal->password() }));
    EXPECT_EQ(version.statusCode, 200) << version.errorText.toStdString();
    EXPECT_TRUE(version.body.contains("\"version\""));
    const RcResponse refused = awaitTask(EmbeddedRcloneManager::callDaemon(
        port, QStringLiteral("core/version"), nlohmann::ordered_json::object(), std::chrono::seconds(10),
        DaemonCredential { internal->userName(), internal->password() + QStringLiteral("x") }));
    EXPECT_EQ(refused.statusCode, 401);

    // The window: titled, shown with the default geometry, the root view in it.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Cirrodesk ") + QCoreApplication::applicationVersion());
    EXPECT_TRUE(window->isVisible());
    // The default size, kept within the screen's free area (the offscreen
    // screen is smaller than the default).
    const QRect free = window->screen()->availableGeometry();
    EXPECT_LE(window->width(), free.width());
    EXPECT_LE(window->height(), free.height());
    EXPECT_GE(window->width(), std::min(1440, free.width()) - 16);
    EXPECT_GE(window->height(), std::min(864, free.height()) - 48);
    EXPECT_EQ(window->centralWidget(), AppStartup::rootView());
    // The window server of the main window listens on the port it stored.
    EXPECT_EQ(Preferences::instance().getInt(QStringLiteral("serverPort")), Global::commServerPort());
    EXPECT_TRUE(StartupFailureState::appViewStarted);

    // The tray icon comes up from the start, on a first run too (no notice
    // about the tray given before), so a hidden window can be reached again.
    EXPECT_TRUE(spinUntil([] { return TrayController::instance().hasIcon(); }, 5000));
    TrayController::resetForTests();

    // The dock icon shows the window again.
    window->hide();
    messenger.invoke(ChannelMessenger::Side::App, channels::dockIcon, QStringLiteral("onDockIconClicked"));
    EXPECT_TRUE(spinUntil([&] { return window->isVisible(); }, 5000));
}

// A program that takes connections on the saved daemon port and never
// answers: nothing of the saved login reaches it, and the start does not wait
// for it.
TEST_F(AppStartupTest, ASilentListenerOnTheSavedDaemonPortGetsNothingAndHoldsUpNothing)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> accepted;
    qint64 received = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection()) {
            accepted.append(socket);
            QObject::connect(socket, &QIODevice::readyRead, socket, [&received, socket] {
                received += socket->readAll().size();
            });
        }
    });
    // The last run's embedded connection, selected, on that port.
    const DaemonCredential credential = EmbeddedRcloneManager::currentCredential();
    const QString saved = ConnectionInfo::embedded(silent.serverPort(), credential.user, credential.password).toJsonText();
    ASSERT_TRUE(SecureSharedPreferences::instance().setString(QStringLiteral("internalConnection"), saved));
    ASSERT_TRUE(SecureSharedPreferences::instance().setString(Global::selectedConnectionKey(), saved));
    EmbeddedRcloneManager::basePort = silent.serverPort(); // the search steps over it

    appMain(AppHost { {}, &messenger, window.get() });
    ASSERT_TRUE(spinUntil([] { return Global::rcloneReady().value(); }, 90000));
    const int port = EmbeddedRcloneManager::instance().port();
    ASSERT_GT(port, 0);
    EXPECT_NE(port, int(silent.serverPort()));
    const ConnectionPtr selected = ConnectionController::instance().selectedConnection();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->remoteAddress(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_TRUE(spinUntil([&] { return selected->connected; }, 10000));
    EXPECT_EQ(received, 0);
    // Nothing ever connected to it, so nothing waited on it: the start is not
    // held up by a request that would only end at its time limit.
    EXPECT_TRUE(accepted.isEmpty()) << accepted.size() << " connections to the silent program";
    qDeleteAll(accepted);
}

// rclone boots while the window is made: on a later start (what this rclone
// makes of the global flags is stored) its process is launched before the
// root view is built, and the start that stage 3 waits for is that one.
TEST_F(AppStartupTest, ALaterStartLaunchesTheDaemonBeforeTheRootViewIsBuilt)
{
    const QString rclone = awaitTask(EmbeddedRcloneManager::getRcloneExecutablePath(QString()));
    ASSERT_FALSE(rclone.isEmpty());
    const QStringList words = splitFlagsString(RcloneSettings::defaultGlobalFlags);
    // What a finished first start stores. The probe gets time to spare: one
    // that overruns on a loaded machine tells nothing and counts as accepted,
    // and a first start keeps such an answer only once rclone ran with it.
    const GlobalFlagPrecheck asked
        = awaitTask(precheckGlobalFlags(rclone, words, rcloneHelpProbe(rclone, std::chrono::minutes(2)), nullptr));
    ASSERT_TRUE(asked.record);
    GlobalFlagProbeRecord record = *asked.record;
    record.version = QStringLiteral("v1.0.0");
    GlobalFlagProbeStore::write(record);

    QList<bool> rootViewAtLaunch;
    EmbeddedRcloneManager::startProcess = [&](const QString& program, const QStringList& arguments,
                                              const QString& workingDirectory, const QHash<QString, QString>& environment) {
        rootViewAtLaunch.append(AppStartup::rootView() != nullptr);
        return EmbeddedRcloneManager::defaultStartProcess(program, arguments, workingDirectory, environment);
    };
    const auto restore = qScopeGuard([] { EmbeddedRcloneManager::startProcess = nullptr; });

    appMain(AppHost { {}, &messenger, window.get() });
    ASSERT_TRUE(spinUntil([] { return Global::rcloneReady().value(); }, 90000));
    EXPECT_EQ(rootViewAtLaunch, QList<bool> { false });
    EXPECT_GT(EmbeddedRcloneManager::instance().port(), 0);
    EXPECT_EQ(Global::startupPhase().value(), StartupPhase::loadingRemotes);
}

TEST_F(AppStartupTest, ADaemonThatCannotStartStillEndsTheRclonePhase)
{
    const QString stub = env.makeDir(QStringLiteral("bin")) + QStringLiteral("/rclone");
    QFile script(stub);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("tovir.rcloneLocation"), stub));
    // The user's language and theme apply from the start.
    ASSERT_TRUE(Preferences::instance().setInt(QStringLiteral("tovir.uiLanguage"), 3));
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("tovir.themeMode"), QStringLiteral("dark")));

    appMain(AppHost { {}, &messenger, window.get() });
    ASSERT_TRUE(spinUntil([] { return Global::rcloneReady().value(); }, 60000));
    EXPECT_EQ(exitCode, std::nullopt);
    EXPECT_EQ(Global::startupPhase().value(), StartupPhase::loadingRemotes);
    EXPECT_TRUE(window->isVisible());
    // The main page comes up under the splash and handles the missing daemon.
    ASSERT_TRUE(AppStartup::rootView());
    EXPECT_NE(AppStartup::rootView()->mainPage(), nullptr);
    EXPECT_EQ(LocalizationScope::instance().locale().languageCode, QStringLiteral("de"));
    EXPECT_TRUE(AppTheme::current().isDark());
    LocalizationScope::instance().applyUiLanguage(0);
}

// The database folder cannot be made (a plain file stands where its parent
// should be, which stops root too): the application starts without a
// database, and once the main page is up a dialog says where and why.
TEST_F(AppStartupTest, ADatabaseThatCannotBeOpenedIsExplainedOnceTheMainPageIsUp)
{
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("tovir.rcloneLocation"), writeFailingRcloneStub(env)));
    ASSERT_TRUE(QDir(env.dataHome()).removeRecursively());
    ASSERT_TRUE(QFile(env.dataHome()).open(QIODevice::WriteOnly));

    // Other dialogs come up as well (no daemon, no connection): the notice is
    // told apart by its title.
    const QString title = QStringLiteral("History and jobs cannot be saved");
    QList<QPointer<QDialog>> presented;
    QList<QStringList> notices;
    QList<bool> uiReadyAtNotice;
    const auto savedPresent = DialogPresenter::present.function();
    DialogPresenter::present = [&](QDialog* dialog) {
        presented.append(dialog);
        const QStringList texts = labelTexts(dialog);
        if (texts.contains(title)) {
            notices.append(texts);
            uiReadyAtNotice.append(Global::uiReady().value());
        }
        dialog->show();
    };
    const auto restore = qScopeGuard([&] {
        DialogPresenter::present = savedPresent;
        for (const QPointer<QDialog>& dialog : std::as_const(presented))
            delete dialog.data();
    });

    appMain(AppHost { {}, &messenger, window.get() });
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }, 60000));
    EXPECT_EQ(uiReadyAtNotice, QList<bool> { true });
    EXPECT_EQ(exitCode, std::nullopt);
    EXPECT_TRUE(window->isVisible());
    const QString folder = env.dataHome() + u'/' + QCoreApplication::applicationName();
    EXPECT_TRUE(notices.first().contains(
        QStringLiteral("Cirrodesk cannot write its database in %1: Cannot create folder: %1 (OS Error: Not a directory, "
                       "errno = 20)\n\nJobs, their history and schedules are not saved until this is fixed. Choose "
                       "another folder in the settings or make this one writable.")
            .arg(folder)))
        << notices.first().join(u'|').toStdString();
}

// With the app lock on, the start covers the window and asks for the password
// before the daemon starts; once unlocked, a minimise locks the window again
// and bringing it back asks once more.
TEST_F(AppStartupTest, TheLockAsksAtTheStartAndAgainWhenTheMinimisedWindowComesBack)
{
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("tovir.rcloneLocation"), writeFailingRcloneStub(env)));
    const QString password = QStringLiteral("Open Sesame");
    AppLockPassword::iterations = 1000;
    ASSERT_TRUE(AppLockPassword::store(SecureSharedPreferences::instance(), password));
    ASSERT_TRUE(SecureSharedPreferences::instance().setBool(AppLockPassword::kEnabledKey, true));

    QList<QPointer<QDialog>> presented;
    const auto savedPresent = DialogPresenter::present.function();
    DialogPresenter::present = [&](QDialog* dialog) {
        presented.append(dialog);
        dialog->show();
    };
    const auto restore = qScopeGuard([&] {
        DialogPresenter::present = savedPresent;
        for (const QPointer<QDialog>& dialog : std::as_const(presented))
            delete dialog.data();
        AppLockPassword::iterations = 600000;
        AppLock::resetForTests();
    });
    const auto lockDialogs = [&] {
        QList<AppLockPasswordDialog*> open;
        for (const QPointer<QDialog>& dialog : std::as_const(presented)) {
            if (auto* lock = qobject_cast<AppLockPasswordDialog*>(dialog.data()); lock && lock->isVisible())
                open.append(lock);
        }
        return open;
    };
    const auto unlock = [&](AppLockPasswordDialog* dialog) {
        dialog->passwordField()->setText(password);
        dialog->unlockButton()->click();
    };

    // No rclone is launched while the app is locked.
    int launches = 0;
    EmbeddedRcloneManager::startProcess = [&](const QString& program, const QStringList& arguments,
                                              const QString& workingDirectory, const QHash<QString, QString>& environment) {
        ++launches;
        return EmbeddedRcloneManager::defaultStartProcess(program, arguments, workingDirectory, environment);
    };
    const auto restoreLaunch = qScopeGuard([] { EmbeddedRcloneManager::startProcess = nullptr; });

    appMain(AppHost { {}, &messenger, window.get() });
    ASSERT_TRUE(spinUntil([&] { return lockDialogs().size() == 1; }, 20000));
    EXPECT_TRUE(Global::appLocked().value());
    EXPECT_EQ(launches, 0);
    auto* cover = window->findChild<AppLockCover*>();
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_FALSE(Global::rcloneReady().value());
    unlock(lockDialogs().first());
    ASSERT_TRUE(spinUntil([] { return Global::rcloneReady().value(); }, 60000));
    EXPECT_GE(launches, 1);
    EXPECT_FALSE(Global::appLocked().value());
    EXPECT_FALSE(cover->isVisible());
    EXPECT_EQ(exitCode, std::nullopt);

    window->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(Global::appLocked().value());
    EXPECT_TRUE(AppLock::instance().unlockRequired());
    spinUntil([] { return false; }, 200);
    EXPECT_TRUE(lockDialogs().isEmpty());

    window->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(spinUntil([&] { return lockDialogs().size() == 1; }, 5000));
    EXPECT_TRUE(cover->isVisible());
    unlock(lockDialogs().first());
    ASSERT_TRUE(spinUntil([] { return !Global::appLocked().value(); }, 5000));
    EXPECT_FALSE(AppLock::instance().unlockRequired());
}

TEST_F(AppStartupTest, TheFirstCloseWithTheLockOnTellsOfTheBackgroundAndHidesTheWindow)
{
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("tovir.rcloneLocation"), writeFailingRcloneStub(env)));
    const QString password = QStringLiteral("Open Sesame");
    AppLockPassword::iterations = 1000;
    ASSERT_TRUE(AppLockPassword::store(SecureSharedPreferences::instance(), password));
    ASSERT_TRUE(SecureSharedPreferences::instance().setBool(AppLockPassword::kEnabledKey, true));
    const auto restore = qScopeGuard([] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(widget))
                delete widget;
        }
        AppLockPassword::iterations = 600000;
        AppLock::resetForTests();
    });
    // The dialogs on screen, as the application presents them.
    const auto openDialogs = [](bool lock) {
        QList<QDialog*> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog && dialog->isVisible() && (qobject_cast<AppLockPasswordDialog*>(dialog) != nullptr) == lock)
                open.append(dialog);
        }
        return open;
    };

    appMain(AppHost { {}, &messenger, window.get() });
    ASSERT_TRUE(spinUntil([&] { return openDialogs(true).size() == 1; }, 20000));
    auto* lockDialog = qobject_cast<AppLockPasswordDialog*>(openDialogs(true).first());
    QTest::keyClicks(lockDialog->passwordField(), password);
    QTest::mouseClick(lockDialog->unlockButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return !Global::appLocked().value(); }, 10000));
    ASSERT_TRUE(window->isVisible());

    // The window's close button, a first time: the notice that the
    // application goes on in the background.
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(spinUntil([&] { return openDialogs(false).size() == 1; }, 5000));
    QDialog* notice = openDialogs(false).first();
    EXPECT_TRUE(labelTexts(notice).join(u'\n').contains(textsOf().runInBackgroundNotice()));
    ThemedButton* ok = nullptr;
    for (ThemedButton* button : notice->findChildren<ThemedButton*>()) {
        if (button->label() == textsOf().ok())
            ok = button;
    }
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);

    // Hidden to the tray, and locked for the next showing; nothing asks now,
    // also when the window manager hands the focus back to the window the
    // notice stood over once it has gone (an X window manager does so
    // after the window has hidden itself).
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }, 5000));
    QEvent focusBack(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window.get(), &focusBack);
    spinUntil([] { return false; }, 1000);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(openDialogs(true).isEmpty());
    EXPECT_TRUE(AppLock::instance().unlockRequired());
    EXPECT_EQ(exitCode, std::nullopt);
}

TEST_F(AppStartupTest, AFailingBodyIsLoggedAndEndsTheProcessWithoutAWindow)
{
    const QString folder = env.makeDir(QStringLiteral("support"));
    StartupFailureState::supportFolder = [folder] { return folder; };
    appMain(AppHost { { QStringLiteral("--simulate-startup-failure") }, &messenger, window.get() });
    ASSERT_TRUE(spinUntil([&] { return exitCode.has_value(); }, 20000));
    EXPECT_EQ(exitCode, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(AppStartup::rootView(), nullptr);
    EXPECT_FALSE(Global::rcloneReady().value());
    QFile log(folder + QStringLiteral("/startup_error.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Error: Simulated startup failure (--simulate-startup-failure)\n")));
}

} // namespace
