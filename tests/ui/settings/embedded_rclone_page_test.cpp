// The Embedded Rclone page: its restart warning, the database folder move,
// and the rclone update check against a stand-in rclone.
#include "ui/settings/settings_embedded_rclone_page.h"

#include "base/detached_task.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "daemon/embedded_rclone_manager.h"
#include "db/job.h"
#include "db/job_database.h"
#include "settings/rclone_settings_snapshot.h"
#include "settings/settings_controller.h"
#include "ui/components/form_rows.h"
#include "ui/settings/settings_common.h"
#include "ui/settings/settings_dialog.h"
#include "ui/settings/settings_rclone_update.h"
#include "ui/shell/main_page_hooks.h"

#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/temp_environment.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

class EmbeddedRclonePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        SettingsController::switchLocale = [](const QLocale&) {};
        settings = &SettingsController::instance(Preferences::instance(), SecureSharedPreferences::instance());
        awaitTask(settings->loadSettings());
        MainPageHooks::logUsageEvent = [this](const QString& event, const QVariantMap&) { events.append(event); };
        JobDatabase::debugSupportDirectory = [this] { return env.root() + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [this] { return env.root() + QStringLiteral("/documents"); };
        FormRowTiming::debounce = std::chrono::milliseconds(20);
        host = std::make_unique<QWidget>();
        host->resize(900, 800);
        host->show();
        DialogPresenter::mainPage = [this] { return host.get(); };
    }

    void TearDown() override
    {
        recorder.release();
        DialogRecorder::closeAll();
        DialogPresenter::mainPage = [] { return static_cast<QWidget*>(nullptr); };
        host.reset();
        awaitTask(JobDatabase::closeDatabase());
        FormRowTiming::debounce = std::chrono::milliseconds(500);
        RcloneSettingsSnapshot::clear();
        SettingsController::resetForTests();
        Preferences::resetInstance();
        SecureSharedPreferences::resetInstance();
    }

    EmbeddedRclone* openPage()
    {
        auto* page = new EmbeddedRclone(host.get());
        page->resize(800, 700);
        page->show();
        return page;
    }

    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    TempEnvironment env;
    DialogRecorder recorder;
    SettingsController* settings = nullptr;
    std::unique_ptr<QWidget> host;
    QStringList events;
};

struct WarningCase {
    const char* what;
    std::function<void(SettingsController&, const QString& folder)> change;
    bool warns;
};

TEST_F(EmbeddedRclonePageTest, TheRestartWarningFollowsEachDaemonSettingOnly)
{
    const WarningCase cases[] = {
        { "rclone executable", [](SettingsController& c, const QString& f) { c.updateLocalRcloneLocation(f + "/rclone"); }, true },
        { "configuration file", [](SettingsController& c, const QString& f) { c.updateLocalRcloneConfigLocation(f + "/r.conf"); }, true },
        { "download folder", [](SettingsController& c, const QString& f) { c.updateDefaultDownloadFolder(f); }, true },
        { "upload folder", [](SettingsController& c, const QString& f) { c.updateDefaultUploadFolder(f); }, true },
        { "global flags", [](SettingsController& c, const QString&) { c.updateRcloneGlobalFlags(QStringLiteral("--fast-list")); }, true },
        { "cache folder", [](SettingsController& c, const QString& f) { c.updateRcloneCacheDir(f); }, true },
        { "config password", [](SettingsController& c, const QString&) { c.updateRcloneConfigPassword(QStringLiteral("x")); }, true },
        { "logging", [](SettingsController& c, const QString&) { c.updateRcloneLogEnabled(true); }, true },
        { "log folder", [](SettingsController& c, const QString& f) { c.updateRcloneLogFolder(f); }, true },
        { "log file name", [](SettingsController& c, const QString&) { c.updateRcloneLogFileName(QStringLiteral("a.log")); }, true },
        { "log level", [](SettingsController& c, const QString&) { c.updateRcloneLogLevel(RcloneLogLevel::debug); }, true },
        { "compatible DNS", [](SettingsController& c, const QString&) { QCoro::waitFor(c.updateCompatDnsMode(true)); }, true },
        { "stop with the app", [](SettingsController& c, const QString&) { c.updateKillRcloneWithApp(false); }, false },
        { "database folder", [](SettingsController& c, const QString& f) { c.updateDatabaseFolder(f); }, false },
    };
    const QString folder = env.makeDir(QStringLiteral("elsewhere"));
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.what);
        RcloneSettingsSnapshot::clear();
        const SettingsState first = settings->state();
        std::unique_ptr<EmbeddedRclone> page(openPage());
        EXPECT_FALSE(page->restartRequired());
        EXPECT_TRUE(page->restartWarning()->isHidden());
        c.change(*settings, folder);
        EXPECT_EQ(page->restartRequired(), c.warns);
        EXPECT_EQ(RcloneSettingsSnapshot::rcloneSettingsChanged, c.warns);
        EXPECT_EQ(!page->restartWarning()->isHidden(), c.warns);
        // Setting it back hides the warning.
        restoreSettingsForRclone(*settings);
        settings->updateKillRcloneWithApp(first.killRcloneWithApp());
        settings->updateDatabaseFolder(first.databaseFolder());
        EXPECT_FALSE(page->restartRequired());
    }
}

TEST_F(EmbeddedRclonePageTest, AWarningFromAnEarlierVisitStaysAgainstItsSnapshotAndLeavingTheTabAsks)
{
    {
        std::unique_ptr<EmbeddedRclone> page(openPage());
        typeInto(page->globalFlagsRow()->field(), QStringLiteral("--fast-list"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return settings->state().rcloneGlobalFlags() == QStringLiteral("--fast-list"); }, 3000));
        EXPECT_TRUE(page->restartRequired());
    }
    std::unique_ptr<EmbeddedRclone> again(openPage());
    EXPECT_TRUE(again->restartRequired());
    EXPECT_FALSE(again->restartWarning()->isHidden());
    again.reset();

    // The dialog's own page feeds the question on leaving its tab.
    runDetached(SettingsDialog::show(host.get()), QStringLiteral("test"));
    SettingsDialog* dialog = recorder.last<SettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentTab(SettingsDialog::kEmbeddedRcloneTab, false);
    dialog->tabHeaders().at(SettingsDialog::kGeneralTab)->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder.anyContains(QStringLiteral("Unsaved Changes to Rclone Settings")); }, 3000));
}

TEST_F(EmbeddedRclonePageTest, LoggingRowsAreUsableOnlyWhileLoggingIsOn)
{
    std::unique_ptr<EmbeddedRclone> page(openPage());
    EXPECT_FALSE(page->logFolderRow()->isUsable());
    EXPECT_TRUE(page->logFileNameRow()->field()->isReadOnly());
    EXPECT_FALSE(page->logLevelField()->isEnabled());
    page->loggingRow()->checkBox()->click();
    EXPECT_TRUE(settings->state().rcloneLogEnabled());
    EXPECT_TRUE(page->logFolderRow()->isUsable());
    EXPECT_FALSE(page->logFileNameRow()->field()->isReadOnly());
    EXPECT_TRUE(page->logLevelField()->isEnabled());
}

TEST_F(EmbeddedRclonePageTest, TypingADatabasePathCreatesNothingAndAPickedFolderMovesTheDatabase)
{
    Job job;
    job.title = QStringLiteral("kept");
    job.type = 9;
    awaitTask(Job::insert(job));
    const QString before = JobDatabase::getDatabasePath();
    std::unique_ptr<EmbeddedRclone> page(openPage());
    QLineEdit* field = page->databaseFolderRow()->field();

    const QString typed = env.root() + QStringLiteral("/typed/deeper/db");
    field->setFocus();
    field->clear();
    for (const QChar c : typed) {
        QTest::keyClick(field, c.toLatin1());
        QTest::qWait(2); // quiet period while typing: no key moves the database
    }
    QTest::qWait(100); // quiet period: a move would land in this time
    EXPECT_FALSE(QDir(env.root() + QStringLiteral("/typed")).exists());
    EXPECT_EQ(JobDatabase::getDatabasePath(), before);

    const QString picked = env.makeDir(QStringLiteral("picked"));
    FormPickers::pickPath = [picked](QWidget*, QString, bool) -> QCoro::Task<std::optional<QString>> { co_return picked; };
    awaitTask(page->databaseFolderRow()->browse());
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->state().databaseFolder() == picked; }, 10000));
    EXPECT_TRUE(QFile::exists(picked + QLatin1Char('/') + JobDatabase::kFileName));
    const QList<Job> jobs = awaitTask(Job::getAll());
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs.first().title.valueOr(QString()), QStringLiteral("kept"));
}

TEST_F(EmbeddedRclonePageTest, AnUnwritableFolderGivesThePermissionMessageAndTheFolderInForce)
{
    const QString inForce = env.makeDir(QStringLiteral("db"));
    settings->updateDatabaseFolder(inForce);
    awaitTask(JobDatabase::relocateDatabaseTo(inForce));
    // A folder no one can write into, whoever runs the test: one whose
    // parent is a file.
    const QString blocker = env.root() + QStringLiteral("/plain-file");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString locked = blocker + QStringLiteral("/db");
    std::unique_ptr<EmbeddedRclone> page(openPage());
    page->databaseFolderRow()->field()->setText(locked);

    awaitTask(EmbeddedRclone::relocateDatabase(QPointer<EmbeddedRclone>(page.get()), locked));

    EXPECT_TRUE(recorder.anyContains(QStringLiteral("Access denied while moving the database.")));
    EXPECT_EQ(page->databaseFolderRow()->field()->text(), inForce);
    EXPECT_EQ(settings->state().databaseFolder(), inForce);
}

TEST_F(EmbeddedRclonePageTest, TheUpdateCheckOffersTheVersionsRcloneReports)
{
    // A stand-in rclone that answers the check as a real one does.
    const QString fake = env.root() + QStringLiteral("/bin/rclone");
    QDir().mkpath(env.root() + QStringLiteral("/bin"));
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "if [ \"$1\" = selfupdate ] && [ \"$2\" = --check ]; then\n"
                 "  echo 'yours:  1.60.1'\n  echo 'latest: 1.60.1  (released 2022-11-17)'\n"
                 "  echo 'beta:   1.61.0-beta.6600.2f9ba5c2f  (released 2022-12-01)'\n  exit 0\nfi\nexit 3\n");
    script.close();
    QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EmbeddedRcloneManager manager;
    EmbeddedRcloneManager::setInstance(&manager);
    settings->updateLocalRcloneLocation(fake);
    std::unique_ptr<EmbeddedRclone> page(openPage());
    (void)page;

    runDetached(runRcloneUpdate(QPointer<QWidget>(page.get())), QStringLiteral("test"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return recorder.last<RcloneUpdateDialog>() != nullptr; }, 10000));
    RcloneUpdateDialog* dialog = recorder.last<RcloneUpdateDialog>();
    EXPECT_EQ(DialogRecorder::buttonText(dialog->stableButton()), QStringLiteral("Already using this version"));
    EXPECT_FALSE(dialog->stableButton()->isEnabled());
    EXPECT_EQ(DialogRecorder::buttonText(dialog->betaButton()), QStringLiteral("Install Beta 1.61.0-beta.6600.2f9ba5c2f"));
    EXPECT_TRUE(dialog->betaButton()->isEnabled());
    EXPECT_TRUE(DialogRecorder::textsOf(dialog).contains(QStringLiteral("1.60.1")));
    EXPECT_EQ(events, QStringList { QStringLiteral("click_update_rclone") });
    dialog->reject();
    EmbeddedRcloneManager::setInstance(nullptr);
}

} // namespace
