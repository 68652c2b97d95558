// Restarting the embedded daemon from the settings and unlocking an encrypted
// rclone.conf, against the real rclone and the real job database.
#include "ui/settings/settings_restart_flow.h"

#include "core/daemon/restart_test_support.h"
#include "core/mounts/mount_state_support.h"

#include "daemon/rclone_restart_coordinator.h"
#include "daemon/settings_restart.h"
#include "db/job.h"
#include "db/job_database.h"
#include "mounts/mount.h"
#include "mounts/mount_remote.h"
#include "rc/api_mount.h"
#include "remotes/fetch_remote_list.h"
#include "settings/rclone_settings_snapshot.h"
#include "settings/settings_controller.h"
#include "ui/components/form_rows.h"
#include "ui/components/progress_dialog.h"
#include "ui/settings/settings_dialog.h"
#include "ui/settings/settings_embedded_rclone_page.h"
#include "ui/settings/settings_general_page.h"
#include "platform/linux_platform.h"
#include "ui/shell/main_page_hooks.h"
#include "ui/shell/main_page_status_bar.h"

#include "base/detached_task.h"
#include "support/dialog_recorder.h"
#include "support/encrypted_rclone_conf.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Drives the settings' restart and config password flows against a running rclone daemon, with a
// recorder capturing the dialogs that come up. A typical test starts a daemon through manager,
// changes settings, triggers the restart by a direct call or a button, and then compares the pid,
// the command line, the recorded dialogs and the settings snapshot. The fixture's manager and
// coordinator are registered as process-wide instances, so SetUp must register them before a flow
// runs and TearDown must withdraw them before the members are destroyed. The flows are
// asynchronous: awaitTask drives one to its end, while a flow that waits for an answer runs
// detached or from a click and is followed with qWaitFor.
class SettingsRestartFlowTest : public RealDaemonTest {
protected:
    // The singletons are reset before the controller is bound to them, so nothing set by an
    // earlier test carries over. The stored settings are loaded before the two paths are
    // overridden, so that loading cannot replace the test's own config file and cache folder.
    void SetUp() override
    {
        RealDaemonTest::SetUp();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        // The hook does nothing here, so settings that change the language leave the locale of the
        // test process alone.
        SettingsController::switchLocale = [](const QLocale&) {};
        settings = &SettingsController::instance(Preferences::instance(), SecureSharedPreferences::instance());
        awaitTask(settings->loadSettings());
        settings->updateLocalRcloneConfigLocation(configPath);
        settings->updateRcloneCacheDir(cacheDir);
        EmbeddedRcloneManager::setInstance(&manager);
        RcloneRestartCoordinator::setInstance(&coordinator);
        // Only the event name is kept, in order of arrival; the parameters are dropped.
        MainPageHooks::logUsageEvent = [this](const QString& event, const QVariantMap&) { events.append(event); };
        page = std::make_unique<QWidget>();
        page->resize(1000, 800);
        page->show();
        DialogPresenter::mainPage = [this] { return page.get(); };
        // A person who reads each message and presses OK.
        recorder.answer = [](QDialog* dialog) {
            // Only an unnamed dialog whose collected text ends with an OK line is answered; one
            // ending in another button, or carrying an object name, stays open for the test to
            // handle. The accept is queued so that it runs after the presenting code has returned
            // to the event loop, and with the dialog as context it is dropped if the dialog is
            // destroyed first.
            if (dialog->objectName().isEmpty() && DialogRecorder::textsOf(dialog).endsWith(QStringLiteral("\nOK")))
                QTimer::singleShot(0, dialog, &QDialog::accept);
        };
    }

    // The order matters: open dialogs go before the page, mainPage stops handing out the page
    // before it is destroyed, and the daemon is killed while its manager is still registered.
    void TearDown() override
    {
        recorder.release();
        DialogRecorder::closeAll();
        DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
        page.reset();
        awaitTask(manager.kill());
        RcloneRestartCoordinator::setInstance(nullptr);
        EmbeddedRcloneManager::setInstance(nullptr);
        RcloneSettingsSnapshot::clear();
        // These statics outlive the fixture and a test may have shortened them. Restoring them
        // here also works when an assertion ended the test early.
        SettingsRestartTiming::deadline = std::chrono::seconds(90);
        EmbeddedRcloneManager::readinessChecks = 100;
        SettingsController::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        RealDaemonTest::TearDown();
    }

    // Asks the daemon itself which remotes it can read. An empty list means either that there are
    // none or that the call did not return 200, so a comparison with expected names fails in both
    // cases.
    QStringList remotes()
    {
        const RcReply reply = awaitTask(manager.call(QStringLiteral("config/listremotes"), nlohmann::ordered_json::object(),
                                                    std::chrono::seconds(10)));
        QStringList names;
        if (reply.statusCode != 200)
            return names;
        const auto body = nlohmann::json::parse(reply.body.toStdString());
        // A missing or null remotes entry is treated as no remotes; iterating is only done on an
        // array.
        if (body.contains("remotes") && body["remotes"].is_array()) {
            for (const auto& name : body["remotes"])
                names.append(QString::fromStdString(name.get<std::string>()));
        }
        return names;
    }

    // Looks for text as a substring of each logged message. It serves both to prove that a line
    // was written and that a password was not.
    static bool appLogContains(const QString& text)
    {
        for (const AppLogRecord& record : Global::appLogger().history()) {
            if (record.message.contains(text))
                return true;
        }
        return false;
    }

    EmbeddedRcloneManager manager;
    // Built on manager, so it must stay declared after it: members are constructed in this order
    // and destroyed in reverse.
    RcloneRestartCoordinator coordinator { manager };
    SettingsController* settings = nullptr;
    DialogRecorder recorder;
    std::unique_ptr<QWidget> page;
    QStringList events;
};

TEST_F(SettingsRestartFlowTest, ARestartWithNewSettingsAnswersOnTheNewDaemon)
{
    ASSERT_TRUE(startDaemon(manager).success);
    selectEmbedded(manager.port());
    // The pid is the mark of a restart: it is noted now and must differ afterwards.
    const qint64 before = *manager.daemonPid();
    const QString logFolder = env.makeDir(QStringLiteral("logs"));
    settings->updateRcloneLogEnabled(true);
    settings->updateRcloneLogFolder(logFolder);

    // Calls the step behind the Proceed button directly, handing over the state with the log
    // settings just made.
    const RcloneStartResponse response = awaitTask(handleProceedRestart(settings->state()));

    ASSERT_TRUE(response.success) << response.message.toStdString();
    ASSERT_TRUE(manager.daemonPid());
    EXPECT_NE(*manager.daemonPid(), before);
    // The port is read again after the restart, and the request goes to the daemon with the test's
    // credential. Status 200 shows that the new process answers, which a changed pid alone would
    // not.
    const RcResponse version = awaitTask(EmbeddedRcloneManager::callDaemon(
        manager.port(), QStringLiteral("core/version"), nlohmann::ordered_json::object(), std::chrono::seconds(5), credential));
    EXPECT_EQ(version.statusCode, 200);
    // The setting names only a folder; the daemon must be given the file rclone.log inside it.
    EXPECT_TRUE(commandLine(*manager.daemonPid()).contains(logFolder + QStringLiteral("/rclone.log")));
    EXPECT_TRUE(recorder.anyContains(QStringLiteral("Success")));
    EXPECT_EQ(currentLoadingDialog(), nullptr);
    // Comparing the whole list also shows that the event is logged once and nothing else is.
    EXPECT_EQ(events, QStringList { QStringLiteral("click_confirm_restart_rclone") });
}

TEST_F(SettingsRestartFlowTest, ARestartPastTheDeadlineGivesTheTimeOutTextAndItsLateEndShowsNothing)
{
    // The deadline must be shorter than the start's own limit. The flow gives up after 1 s while
    // the start is still checking for readiness until about 4 s, which leaves a late outcome to
    // observe.
    SettingsRestartTiming::deadline = std::chrono::seconds(1);
    EmbeddedRcloneManager::readinessChecks = 40; // the start itself gives up after about 4 s
    // An "rclone" that never answers.
    EmbeddedRcloneManager::startProcess = [this](const QString&, const QStringList&, const QString& folder,
                                                 const QHash<QString, QString>& extra) {
        // The requested program and arguments are ignored. A process that sleeps for 30 s exists
        // under a valid pid but never listens, and it outlasts both the 1 s deadline and the
        // start's own 4 s.
        const qint64 pid = EmbeddedRcloneManager::defaultStartProcess(QStringLiteral("/bin/sleep"), { QStringLiteral("30") },
                                                                      folder, extra);
        launched.append(pid);
        return pid;
    };

    const RcloneStartResponse response = awaitTask(handleProceedRestart(settings->state()));

    EXPECT_FALSE(response.success);
    EXPECT_TRUE(response.message.startsWith(QStringLiteral("rclone did not finish restarting within 1 seconds.")))
        << response.message.toStdString();
    EXPECT_TRUE(recorder.anyContains(response.message));
    EXPECT_TRUE(appLogContains(QStringLiteral("restart: no result after 1s; giving up waiting")));
    EXPECT_EQ(currentLoadingDialog(), nullptr);
    // Taken after the timeout message, so that any later increase can only come from the late
    // outcome.
    const qsizetype shown = recorder.shown.size();
    // Without a restart still in flight here, the wait below would end at once and prove nothing
    // about a late end.
    ASSERT_TRUE(coordinator.restartInFlight());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !coordinator.restartInFlight(); }, 30000));
    QTest::qWait(100); // quiet period: the late outcome shows no dialog
    EXPECT_EQ(recorder.shown.size(), shown);
}

TEST_F(SettingsRestartFlowTest, AFailedRestartKeepsTheUnappliedSettingsAndTheWarning)
{
    // Every launch is refused, so the restart fails without a daemon ever having run.
    refuseLaunch = [](const QStringList&) { return true; };
    // Builds a difference between snapshot and settings: the snapshot is taken with other-cache,
    // then the setting goes back to cacheDir. checkSettingsChanged therefore compares two
    // different folders and returns true.
    settings->updateRcloneCacheDir(env.makeDir(QStringLiteral("other-cache")));
    RcloneSettingsSnapshot::take(settings->state());
    settings->updateRcloneCacheDir(cacheDir);
    RcloneSettingsSnapshot::rcloneSettingsChanged = checkSettingsChanged(settings->state());
    ASSERT_TRUE(RcloneSettingsSnapshot::rcloneSettingsChanged);

    awaitTask(restartWithCurrentSettingsAndRetakeSnapshot(nullptr));

    EXPECT_TRUE(recorder.anyContains(QStringLiteral("Error")));
    // Had the failed restart retaken the snapshot, the pending change would count as applied and
    // the flag would be false. A snapshot must also still exist, so that later changes have
    // something to be compared with.
    EXPECT_TRUE(RcloneSettingsSnapshot::rcloneSettingsChanged);
    EXPECT_TRUE(RcloneSettingsSnapshot::current().isTaken());
}

// The rclone executable chosen in the settings cannot start a daemon: the
// restart from the settings page fails, none runs any more, and the status
// bar stops saying it is connected.
TEST_F(SettingsRestartFlowTest, AFailedRestartLeavesTheStatusBarWithoutAConnection)
{
    // Both folders lie below the test's own root, so the job database is created there and not in
    // the user's folders.
    JobDatabase::debugSupportDirectory = [this] { return env.root() + QStringLiteral("/support"); };
    JobDatabase::debugDocumentsDirectory = [this] { return env.root() + QStringLiteral("/documents"); };
    // Runs on an early return from an assertion too. The database is closed while the overrides
    // still apply; they are dropped only afterwards.
    const auto restore = qScopeGuard([] {
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
    });
    // The real version probe of the selection.
    ConnectionController::Hooks::probeVersion = [](ConnectionPtr record, bool countRefused) {
        return probeConnectionVersion(std::move(record), countRefused);
    };
    ASSERT_TRUE(startDaemon(manager).success);
    selectEmbedded(manager.port());
    MainPageStatusBar bar(page.get());
    bar.setMainView(true);
    bar.show();
    // The bar must first show a connection, or the empty text expected at the end would also be
    // met by a bar that never showed one.
    ASSERT_TRUE(bar.connectionText().startsWith(QStringLiteral("Connected to rclone"))) << bar.connectionText().toStdString();

    const QString broken = env.makeDir(QStringLiteral("bin")) + QStringLiteral("/rclone");
    QFile script(broken);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 3\n");
    // Closing flushes the script and releases it for execution: Linux refuses to run a file that
    // is still open for writing.
    script.close();
    // A newly created file has no execute permission. With it the script does start and exits with
    // 3 at once, so the failure is a daemon that dies and not a program that cannot be launched.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    settings->updateLocalRcloneLocation(broken);
    EmbeddedRclone rclonePage;
    rclonePage.show();
    rclonePage.restartButton()->click();
    // The question is not answered by the recorder, as its text does not end in OK. It comes up
    // asynchronously, so the button is waited for before it is pressed.
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder.buttonOfLast(QStringLiteral("Proceed")) != nullptr; }, 10000));
    recorder.buttonOfLast(QStringLiteral("Proceed"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder.anyContains(QStringLiteral("Error")); }, 90000));

    EXPECT_FALSE(manager.daemonPid());
    // A port of -1 is how the manager reports that no daemon is running.
    EXPECT_EQ(manager.port(), -1);
    EXPECT_TRUE(bar.connectionText().isEmpty()) << bar.connectionText().toStdString();
}

TEST_F(SettingsRestartFlowTest, RestartNowFromTheLeaveQuestionClearsTheWarningAndTheNextChangeWarnsAgain)
{
    ASSERT_TRUE(startDaemon(manager).success);
    selectEmbedded(manager.port());
    const qint64 before = *manager.daemonPid();
    // Showing the dialog is a task that can last as long as the dialog is open. It runs detached
    // because awaiting it here would keep the test from operating the dialog.
    runDetached(SettingsDialog::show(page.get()), QStringLiteral("test"));
    SettingsDialog* dialog = recorder.last<SettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* rclonePage = dialog->tabView(SettingsDialog::kEmbeddedRcloneTab)->findChild<EmbeddedRclone*>();
    ASSERT_NE(rclonePage, nullptr);
    dialog->setCurrentTab(SettingsDialog::kEmbeddedRcloneTab, false);
    // The settings change while the dialog is already open, so they differ from the snapshot its
    // page compares with, and restartRequired turns true without a reload.
    const QString logFolder = env.makeDir(QStringLiteral("restart-now-logs"));
    settings->updateRcloneLogEnabled(true);
    settings->updateRcloneLogFolder(logFolder);
    ASSERT_TRUE(rclonePage->restartRequired());

    // Leaves the tab through its header, as a user would, which is what brings up the question
    // about unapplied settings.
    dialog->tabHeaders().at(SettingsDialog::kGeneralTab)->click();
    // The question is raised from queued work; the second pass delivers what the first one may
    // have posted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QAbstractButton* restartNow = recorder.buttonOfLast(QStringLiteral("Restart Rclone Now"));
    ASSERT_NE(restartNow, nullptr);
    restartNow->click();
    // The warning is cleared only once the restart is through, so its end also marks the moment
    // when the pid can be compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rclonePage->restartRequired(); }, 60000));
    ASSERT_TRUE(manager.daemonPid());
    EXPECT_NE(*manager.daemonPid(), before);
    EXPECT_TRUE(commandLine(*manager.daemonPid()).contains(logFolder));
    // isVisibleTo asks whether the warning would show if the page did. The answer does not depend
    // on which tab is in front.
    EXPECT_FALSE(rclonePage->restartWarning()->isVisibleTo(rclonePage));

    // A later change in the same dialog warns, and leaving the tab asks.
    dialog->setCurrentTab(SettingsDialog::kEmbeddedRcloneTab, false);
    // After the restart the log folder no longer counts as a change, so this new log level alone
    // must bring the warning back. No event loop turn follows, so the page has to react directly.
    settings->updateRcloneLogLevel(RcloneLogLevel::debug);
    EXPECT_TRUE(rclonePage->restartRequired());
    EXPECT_TRUE(rclonePage->restartWarning()->isVisibleTo(rclonePage));
    // Dialogs from the first half are already recorded; the count tells the new question from the
    // earlier one.
    const qsizetype shown = recorder.shown.size();
    dialog->tabHeaders().at(SettingsDialog::kNetworkMiscTab)->click();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_GT(recorder.shown.size(), shown);
    EXPECT_TRUE(recorder.shownTexts.last().contains(QStringLiteral("Unsaved Changes to Rclone Settings")));
}

// Flags typed and then, at once, Restart Embedded Rclone: the new daemon
// starts with them, not with the flags in force before the typing paused.
TEST_F(SettingsRestartFlowTest, GlobalFlagsTypedRightBeforeTheRestartAreTheNewDaemons)
{
    ASSERT_TRUE(startDaemon(manager).success);
    selectEmbedded(manager.port());
    const qint64 before = *manager.daemonPid();
    // However long the question takes to come up, typing has not paused.
    const auto savedDelay = FormRowTiming::debounce;
    // Five minutes is longer than the 10 s and 60 s waits below together, so the debounce timer
    // cannot deliver the text. The flags reach the settings only if the restart itself commits
    // what was typed.
    FormRowTiming::debounce = std::chrono::minutes(5);
    const auto restoreDelay = qScopeGuard([savedDelay] { FormRowTiming::debounce = savedDelay; });
    EmbeddedRclone rclonePage;
    rclonePage.show();
    QLineEdit* flags = rclonePage.globalFlagsRow()->field();
    flags->setFocus();
    // Selecting the whole field makes the typed flags replace what it holds instead of being added
    // to it.
    flags->selectAll();
    QTest::keyClicks(flags, QStringLiteral("--bwlimit 3M"));
    rclonePage.restartButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder.buttonOfLast(QStringLiteral("Proceed")) != nullptr; }, 10000));
    recorder.buttonOfLast(QStringLiteral("Proceed"))->click();
    // The pid is empty between the two daemons, so it is checked for presence before it is
    // compared.
    ASSERT_TRUE(QTest::qWaitFor([this, before] { return manager.daemonPid() && *manager.daemonPid() != before; }, 60000));
    // Linux separates the arguments in this file with NUL bytes. The split gives whole arguments,
    // so the match needs --bwlimit to stand alone: the text "--bwlimit 3M" must have been divided
    // at its space.
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(*manager.daemonPid()));
    ASSERT_TRUE(command.open(QIODevice::ReadOnly));
    EXPECT_TRUE(command.readAll().split('\0').contains("--bwlimit"));
    EXPECT_EQ(settings->state().rcloneGlobalFlags(), QStringLiteral("--bwlimit 3M"));
}

TEST_F(SettingsRestartFlowTest, RestartEmbeddedRcloneSaysItsMountsGoDownAndMountsThemAgain)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    JobDatabase::debugSupportDirectory = [this] { return env.root() + QStringLiteral("/support"); };
    JobDatabase::debugDocumentsDirectory = [this] { return env.root() + QStringLiteral("/documents"); };
    MountStateCleanup cleanup;
    FetchRemoteList list;
    // The registered instance is a local. The guard below is declared after it and so runs first,
    // withdrawing the pointer before the list is destroyed.
    FetchRemoteList::setInstance(&list);
    const auto restore = qScopeGuard([] {
        FetchRemoteList::setInstance(nullptr);
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
    });
    ASSERT_TRUE(startDaemon(manager).success);
    selectEmbedded(manager.port());
    const qint64 before = *manager.daemonPid();
    ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails()));

    // A drive mounted through the embedded daemon, saved as mounted.
    const QString point = env.root() + QStringLiteral("/memory drive");
    // Registered before the mount is tried, so the cleanup knows the point even if an assertion
    // ends the test halfway.
    cleanup.points.append(point);
    Mount row;
    row.remoteName = QStringLiteral("mem");
    row.remotePath = QStringLiteral("/");
    row.mountPoint = point;
    row.mountCmdType = QStringLiteral("mount");
    row.allowNonEmpty = 1;
    row.rcloneInfo = controller->selectedConnectionInfo();
    row.id = awaitTask(Mount::insert(row));
    const MountAttempt first = awaitTask(mountRemote(row, page.get()));
    ASSERT_EQ(first.outcome, MountOutcome::mounted) << first.error.value_or(QString()).toStdString();
    // Mounting and saving the result are separate steps; the status polled below comes from the
    // row this call updates.
    awaitTask(recordMountOutcome(*row.id, first.outcome, first.error));
    ASSERT_TRUE(mountStateListedAsFuse(point));
    // Reads the row anew at each call, so it sees what the restart writes. The row must exist,
    // since the result is dereferenced unchecked.
    const auto status = [&row] { return awaitTask(Mount::getMount(*row.id))->status.valueOr(QString()); };

    EmbeddedRclone rclonePage;
    rclonePage.show();
    rclonePage.restartButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder.buttonOfLast(QStringLiteral("Proceed")) != nullptr; }, 10000));
    EXPECT_TRUE(recorder.shownTexts.last().contains(
        QStringLiteral("The drive mounted through it goes down during the restart and is mounted again afterwards.")))
        << recorder.shownTexts.last().toStdString();
    recorder.buttonOfLast(QStringLiteral("Proceed"))->click();

    // While the daemon restarts the saved row says the drive is down; then
    // it is mounted again through the new daemon.
    QStringList seen;
    // Polls the status and notes it only when it changes. The row already says mounted at the
    // start, so the new pid is part of the condition; without it the wait would end before the
    // restart began. On a timeout the statuses seen so far are printed.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QString now = status();
        if (seen.isEmpty() || seen.last() != now)
            seen.append(now);
        return manager.daemonPid() && *manager.daemonPid() != before && now == Mount::kMounted;
    }, 60000)) << seen.join(QLatin1Char(',')).toStdString();
    // What precedes the first unmounted is not judged. For mounted, unmounted, mounted the index
    // is 1, and the rest must be exactly unmounted, mounted: one drop and one return, with no
    // other status between.
    const qsizetype down = seen.indexOf(Mount::kUnmounted);
    ASSERT_GE(down, 0) << seen.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(seen.mid(down), (QStringList { Mount::kUnmounted, Mount::kMounted }));
    EXPECT_TRUE(mountStateListedAsFuse(point));
    // Asks the new daemon as well, because the saved row and the system's mount list do not tell
    // which process serves the drive. Exactly one entry also rules out a second mount.
    const std::optional<QList<MountPoint>> points = awaitTask(API::fetchMountPoints());
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 1);
    EXPECT_EQ(points->first().mountPoint, point);
}

TEST_F(SettingsRestartFlowTest, AnEncryptedConfigAsksInTheMainWindowOnlyAndTheRightPasswordOpensIt)
{
    const QString encrypted = env.root() + QStringLiteral("/encrypted/rclone.conf");
    QDir().mkpath(QFileInfo(encrypted).path());
    // A random password cannot occur in the log by chance, which the search at the end relies on.
    const QByteArray password = "cirro-" + randomToken(10).toLatin1();
    QString error;
    ASSERT_TRUE(writeEncryptedRcloneConf(encrypted, password, &error)) << error.toStdString();
    settings->updateLocalRcloneConfigLocation(encrypted);
    ASSERT_TRUE(awaitTask(manager.start(cacheDir, encrypted, QString(), QString(), QString())).success);
    // A successful start does not mean that the config is readable: the daemon runs, but still
    // lacks the password.
    ASSERT_TRUE(manager.configNeedsPassword());

    // A window id other than 0 is not the main window, so the prompt returns without a dialog and
    // can be awaited. The id goes back to 0 before the prompt that should appear.
    Global::setWindowId(2);
    awaitTask(promptForConfigPasswordIfNeeded());
    EXPECT_TRUE(recorder.shown.isEmpty());
    Global::setWindowId(0);

    runDetached(promptForConfigPasswordIfNeeded(), QStringLiteral("test"));
    // Held in a QPointer because the dialog may be deleted once it closes; the waits below test
    // for that.
    QPointer<ConfigPasswordDialog> dialog = recorder.last<ConfigPasswordDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(configPasswordPromptOpen());
    EXPECT_TRUE(DialogRecorder::textsOf(dialog).contains(encrypted));
    // A second caller while it is open shows nothing more.
    awaitTask(promptForConfigPasswordIfNeeded());
    EXPECT_EQ(recorder.shown.size(), 1);

    // Unlock with an empty field does nothing.
    dialog->unlockButton()->click();
    EXPECT_FALSE(dialog->isBusy());

    const QString wrong = QStringLiteral("wrong-") + randomToken(8);
    QTest::keyClicks(dialog->passwordField(), wrong);
    dialog->unlockButton()->click();
    // Busy must be set within the click itself, before any event is processed.
    EXPECT_TRUE(dialog->isBusy());
    // Also ends if the dialog vanishes, so the assertion after it can report a dialog that closed
    // on a wrong password.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isBusy(); }, 60000));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("This password does not decrypt the configuration file."));
    EXPECT_TRUE(dialog->passwordField()->isEnabled());
    // A wrong password leaves the config locked and the field usable, so another try is possible
    // in the same dialog.
    EXPECT_TRUE(manager.configNeedsPassword());

    // Typing adds to whatever the field still holds, so the wrong password is removed first.
    dialog->passwordField()->clear();
    QTest::keyClicks(dialog->passwordField(), QString::fromLatin1(password));
    // Submits with Return where the first try used the button, so both ways are covered.
    QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 60000));
    // The prompt counts as open until its task has ended, which may be slightly after the dialog
    // is hidden.
    ASSERT_TRUE(QTest::qWaitFor([] { return !configPasswordPromptOpen(); }, 5000));
    EXPECT_FALSE(manager.configNeedsPassword());
    // The remote's name is inside the encrypted file, so listing it proves that the daemon
    // decrypted it.
    EXPECT_EQ(remotes(), QStringList { QStringLiteral("mem") });
    // The password that worked is also stored, under the key read here.
    EXPECT_EQ(SecureSharedPreferences::instance().getString(QStringLiteral("tovir.rcloneConfigPassword")),
              QString::fromLatin1(password));
    // Typed passwords never reach the log.
    EXPECT_FALSE(appLogContains(wrong));
    EXPECT_FALSE(appLogContains(QString::fromLatin1(password)));
}

TEST_F(SettingsRestartFlowTest, RestoringDefaultsKeepsTheDatabaseItsJobsAndTheConfigPassword)
{
    JobDatabase::debugSupportDirectory = [this] { return env.root() + QStringLiteral("/support"); };
    JobDatabase::debugDocumentsDirectory = [this] { return env.root() + QStringLiteral("/documents"); };
    const QString databaseFolder = env.makeDir(QStringLiteral("jobs-db"));
    settings->updateDatabaseFolder(databaseFolder);
    // The setting reaches the preferences asynchronously. Waiting for it ensures that the folder
    // is stored before the defaults are restored.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return Preferences::instance().getString(QStringLiteral("tovir.databaseFolder")) == databaseFolder;
    }, 5000));
    Job job;
    job.title = QStringLiteral("nightly");
    job.type = 9;
    job.id = awaitTask(Job::insert(job));
    settings->updateRcloneConfigPassword(QStringLiteral("keep-me"));
    // Launch at login is on, with the desktop's autostart entry.
    GeneralPageHooks::applyLaunchAtLogin = [](bool on) {
        LinuxPlatform().setLaunchAtLoginEnabled(on, QStringLiteral("/usr/bin/cirrodesk"));
    };
    const QString autostart = env.configHome() + QStringLiteral("/autostart/cirrodesk.desktop");
    settings->updateLaunchAtLogin(true);
    // The setting and the desktop entry are changed by separate calls; the line above does not
    // create the file.
    GeneralPageHooks::applyLaunchAtLogin(true);
    ASSERT_TRUE(QFileInfo::exists(autostart));
    ASSERT_TRUE(startDaemon(manager).success);
    selectEmbedded(manager.port());
    // Unapplied daemon settings, among them flags that turn certificate
    // checks off.
    RcloneSettingsSnapshot::take(settings->state());
    // Changed after the snapshot was taken, so these flags are pending when the defaults are
    // restored and must not reach the new daemon.
    settings->updateRcloneGlobalFlags(QStringLiteral("--no-check-certificate;--ftp-no-check-certificate"));
    RcloneSettingsSnapshot::rcloneSettingsChanged = checkSettingsChanged(settings->state());

    runDetached(SettingsDialog::show(page.get()), QStringLiteral("test"));
    SettingsDialog* dialog = recorder.last<SettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* general = qobject_cast<SettingsGeneralTab*>(dialog->tabView(SettingsDialog::kGeneralTab));
    ASSERT_NE(general, nullptr);
    general->restoreDefaultsButton()->click();
    QCoreApplication::processEvents();
    QAbstractButton* ok = recorder.buttonOfLast(QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    ok->click();
    // Once the restart succeeded, the restored settings are what the open
    // page compares with: its warning goes, and the next change warns again.
    ASSERT_TRUE(QTest::qWaitFor([this] {
        return events.contains(QStringLiteral("click_restore_all_settings")) && !RcloneSettingsSnapshot::rcloneSettingsChanged;
    }, 60000));
    EXPECT_EQ(RcloneSettingsSnapshot::current().localRcloneConfigLocation, settings->state().localRcloneConfigLocation());
    // The restored location must differ from the test's config path, or the equality above would
    // also hold if nothing had been restored.
    EXPECT_NE(settings->state().localRcloneConfigLocation(), configPath);
    auto* rclonePage = dialog->tabView(SettingsDialog::kEmbeddedRcloneTab)->findChild<EmbeddedRclone*>();
    ASSERT_NE(rclonePage, nullptr);
    EXPECT_FALSE(rclonePage->restartRequired());
    settings->updateRcloneGlobalFlags(QStringLiteral("--fast-list"));
    // Compared with the retaken snapshot, a single new flag is again an unapplied change.
    EXPECT_TRUE(rclonePage->restartRequired());
    EXPECT_TRUE(RcloneSettingsSnapshot::rcloneSettingsChanged);
    // Launch at login is off, and so is the entry that would turn it on again.
    EXPECT_FALSE(settings->state().launchAtLogin());
    EXPECT_FALSE(QFileInfo::exists(autostart));

    EXPECT_TRUE(events.contains(QStringLiteral("click_restore_all_settings")));
    EXPECT_EQ(settings->state().databaseFolder(), databaseFolder);
    // Checks the stored value besides the one in memory, as only the stored one survives a new
    // start of the application.
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("tovir.databaseFolder")), databaseFolder);
    // Finding the one job inserted above shows that the database in use is still the one in the
    // chosen folder.
    const QList<Job> jobs = awaitTask(Job::getAll());
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().title.valueOr(QString()), QStringLiteral("nightly"));
    EXPECT_EQ(SecureSharedPreferences::instance().getString(QStringLiteral("tovir.rcloneConfigPassword")),
              QStringLiteral("keep-me"));
    ASSERT_TRUE(manager.daemonPid());
    const QString cmdline = commandLine(*manager.daemonPid());
    EXPECT_TRUE(cmdline.contains(QStringLiteral("rcd")));
    // One search covers both flags, since --ftp-no-check-certificate contains the same text.
    EXPECT_FALSE(cmdline.contains(QStringLiteral("no-check-certificate"))) << cmdline.toStdString();
    awaitTask(JobDatabase::closeDatabase());
    JobDatabase::debugSupportDirectory = nullptr;
    JobDatabase::debugDocumentsDirectory = nullptr;
}

} // namespace
