/*
 * Exercises the remote manager dialog together with its cards, config menu, import, export and
 * undo dialogs against a real daemon. The fixture swaps process-wide instances and hooks for its
 * own, so a test can choose what a file picker or a confirmation returns, press real buttons and
 * then compare the daemon's config with what the manager lists. Writes trigger a reload of the
 * remote list, and the manager follows that list with a delay, which is why many checks wait
 * instead of reading at once. Hooks must be set before the action that consults them, and the
 * dialogs must be gone before the instances are removed.
 */
#include "ui/remotes/remote_manager_dialog.h"

#include "base/preferences.h"
#include "base/user_prompts.h"
#include "connections/remote_sign_in_guard.h"
#include "connections/remote_sign_in_store.h"
#include "rc/sign_in_gate.h"
#include "rc/api_config.h"
#include "rc/api_listings.h"
#include "rc/connection_info.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"
#include "rclone_config/config_restore_points.h"
#include "remotes/backend_catalogues.h"
#include "remotes/fetch_remote_list.h"
#include "settings/settings_controller.h"
#include "ui/components/dialogs.h"
#include "ui/components/window_fit.h"
#include "ui/remotes/remote_config_menu_button.h"
#include "ui/remotes/remote_export_dialog.h"
#include "ui/remotes/remote_import_dialog.h"
#include "ui/remotes/remote_manager_hooks.h"
#include "ui/remotes/remote_undo_dialog.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/text.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;
using cirrodesk::test::s;

namespace {

// Gives the names in the order the panels are held; callers that don't care about order sort them.
QStringList remoteManagerPanelNames(const RemoteManagerDialog& dialog)
{
    QStringList names;
    for (const RemotePanel* panel : dialog.panels())
        names.append(panel->remote().remoteName);
    return names;
}

// Needs no daemon, just a preferences file in a temporary folder. The cases share that file and
// key, so each one overwrites or removes what the previous one stored.
TEST(RemoteManagerViewMode, OnlyAStoredOneOpensTheList)
{
    test::TempEnvironment environment;
    Preferences preferences(environment.root() + s("/prefs.ini"));
    struct Case {
        const char* name;
        std::function<void()> store;
        RemoteViewMode expected;
    };
    const QString key = RemoteManagerDialog::kViewModeKey;
    // The integer 1 alone gives the list. A missing key, the out-of-range 2 and even the text
    // "list" fall back to the grid.
    const Case cases[] = {
        { "absent", [&] { preferences.remove(key); }, RemoteViewMode::grid },
        { "0", [&] { preferences.setInt(key, 0); }, RemoteViewMode::grid },
        { "1", [&] { preferences.setInt(key, 1); }, RemoteViewMode::list },
        { "2", [&] { preferences.setInt(key, 2); }, RemoteViewMode::grid },
        { "text", [&] { preferences.setString(key, s("list")); }, RemoteViewMode::grid },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.store();
        EXPECT_EQ(RemoteManagerDialog::loadViewMode(preferences), c.expected);
    }
}

// The menu's undo and where entries read as the titles of their dialogs.
TEST(RemoteConfigMenuTexts, EntriesMatchTheirDialogTitlesInEveryLanguage)
{
    for (const AppLocale& locale : AppLocalizationsDelegate::supportedLocales()) {
        const std::unique_ptr<AppLocalizations> texts = AppLocalizationsDelegate::load(locale);
        ASSERT_TRUE(texts);
        EXPECT_EQ(texts->remoteConfigUndoMenu(), texts->remoteUndoTitle());
        EXPECT_EQ(texts->remoteConfigWhereMenu(), texts->remoteWhereTitle());
        // Both arguments must survive in each translation; one that drops a placeholder would hide
        // the remote's name or the reason.
        EXPECT_TRUE(texts->remoteSignInNotConnected(s("box"), s("why")).contains(s("box")));
        EXPECT_TRUE(texts->remoteSignInNotConnected(s("box"), s("why")).contains(s("why")));
    }
}

// A real daemon (remotes local, mem and secret) selected, the remote list
// and the provider catalogue of the test, and a presenter that keeps every
// dialog so that the test can press it.
class RemoteManagerDialogTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        test::ApiDaemonTest::SetUp();
        // Settings are process-wide, so they are reset here and again in TearDown to keep one
        // test's changes out of the next.
        SettingsController::resetForTests();
        FetchRemoteList::setInstance(&list);
        Providers::setInstance(&providers);
        // Dialogs of one test share this store, so a view mode saved by one opening is found by
        // the next.
        RemoteManagerDialog::preferences = [this]() -> Preferences& { return preferences; };
        // These three hooks hold functions before the test starts, so they are kept here and put
        // back in TearDown instead of being cleared.
        savedPickImport = RemoteConfigMenuButton::pickImportPath.function();
        savedStore = RemoteConfigMenuButton::restorePoints.function();
        savedPickSave = RemoteExportDialog::pickSavePath.function();
        RemoteConfigMenuButton::restorePoints = [this] { return store; };
        // Writes reload the list, as the production wiring has it.
        API::ConfigHooks::reloadRemoteListAfterWrite = [this] { return list.fetchAllRemoteDetails(true); };
        page.show();
    }
    // Undoes SetUp from the outside in. The dialogs go first, while the list, providers and hooks
    // are still installed, and the base fixture with its daemon goes last.
    void TearDown() override
    {
        dialogs.release();
        RemoteConfigMenuButton::pickImportPath = savedPickImport;
        RemoteConfigMenuButton::restorePoints = savedStore;
        RemoteExportDialog::pickSavePath = savedPickSave;
        RemoteManagerDialog::preferences = nullptr;
        RemotePanel::confirmDelete = nullptr;
        RemoteSignInGuard::setInstance(nullptr);
        RemoteSignInStore::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        Providers::setInstance(nullptr);
        SettingsController::resetForTests();
        test::ApiDaemonTest::TearDown();
    }

    // Asks the daemon itself rather than the app's list, so a check on it shows what was really
    // written.
    json dump() const { return daemon.call(s("config/dump")).body; }
    // Compares sorted copies, so the order of the panels doesn't matter but a missing, extra or
    // doubled remote does.
    static bool listedAre(const RemoteManagerDialog& dialog, const QStringList& names)
    {
        QStringList listed = remoteManagerPanelNames(dialog);
        listed.sort();
        QStringList wanted = names;
        wanted.sort();
        return listed == wanted;
    }

    // Installed as the shared instance in SetUp and fetched again after each config write, which
    // is how an open manager learns of changes.
    FetchRemoteList list;
    Providers providers;
    // Installed by the tests that watch sign-in checks.
    RemoteSignInGuard guard;
    // Names passed to the guard's probe, appended by the tests that replace it. An empty list
    // means that no sign-in was tried.
    QStringList probed;
    // Built from members of the base fixture, which exist before this initializer runs. The
    // restore points land in the test's temporary folder.
    std::shared_ptr<ConfigRestorePoints> store = std::make_shared<ConfigRestorePoints>(
        std::make_shared<SecureStorageRestorePointSecrets>(&secure), environment.root() + s("/restore_points"));
    QWidget page;
    // Keeps the dialogs that get presented, so a test can fetch the latest of a type with last()
    // or look through shown.
    test::DialogRecorder dialogs;
    std::function<QString(QWidget*)> savedPickImport;
    std::function<std::shared_ptr<ConfigRestorePoints>()> savedStore;
    std::function<QString(QWidget*, const QString&)> savedPickSave;
};

TEST_F(RemoteManagerDialogTest, OpensWithinTheScreensFreeArea)
{
    installWindowFit();
    // The fit filter hangs on the application object and would act on the windows of later tests.
    // The guard removes it even when an assertion ends this test early.
    const auto removeFit = qScopeGuard([] {
        delete QCoreApplication::instance()->findChild<QObject*>(s("windowFitFilter"), Qt::FindDirectChildrenOnly);
    });
    QPointer<RemoteManagerDialog> dialog = RemoteManagerDialog::show(&page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedAre(*dialog, { s("local"), s("mem"), s("secret") }); }, 20000));
    const QRect area = dialog->screen()->availableGeometry();
    // The frame geometry includes the title bar and borders, which the plain size would leave out.
    EXPECT_TRUE(area.contains(dialog->frameGeometry())) << dialog->width() << "x" << dialog->height();
    // A later growth stays within it too.
    dialog->resize(dialog->width(), area.height() + 200);
    // Lets the filter react to the resize before the height is read. On an area 800 high the
    // request is for 1000, and the frame must still end at 800 or less.
    QCoreApplication::processEvents();
    EXPECT_LE(dialog->frameGeometry().height(), area.height());
}

TEST_F(RemoteManagerDialogTest, ShowsTheRemotesAsCardsOrRowsAndKeepsTheChoice)
{
    QPointer<RemoteManagerDialog> dialog = RemoteManagerDialog::show(&page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedAre(*dialog, { s("local"), s("mem"), s("secret") }); }, 20000));
    EXPECT_EQ(dialog->viewMode(), RemoteViewMode::grid);
    EXPECT_TRUE(dialog->gridButton()->isChecked());
    // The panels carry a view mode of their own, so they are checked apart from the dialog's.
    for (const RemotePanel* panel : dialog->panels())
        EXPECT_EQ(panel->viewMode(), RemoteViewMode::grid);
    // No NAS found: no NAS entry.
    EXPECT_FALSE(dialog->nasButton()->isVisible());
    EXPECT_EQ(dialog->newRemoteButton()->text(), s("New Remote"));

    // Every entry settles on its usage or "Not measured".
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(dialog->panels().begin(), dialog->panels().end(),
                               [](const RemotePanel* panel) { return panel->usageLabel() != nullptr; });
        },
        20000));

    // A picture of each view for a look when CIRRODESK_REMOTE_MANAGER_SHOT
    // names a folder (run under xvfb-run with QT_QPA_PLATFORM=xcb).
    const QString shots = qEnvironmentVariable("CIRRODESK_REMOTE_MANAGER_SHOT");
    if (!shots.isEmpty()) {
        EXPECT_TRUE(dialog->grab().save(shots + s("/remote_manager_grid.png")));
    }

    dialog->listButton()->click();
    EXPECT_EQ(dialog->viewMode(), RemoteViewMode::list);
    // Guards the loop below, which would pass without checking anything if the switch had left no
    // panels.
    ASSERT_EQ(dialog->panels().size(), 3);
    for (const RemotePanel* panel : dialog->panels())
        EXPECT_EQ(panel->viewMode(), RemoteViewMode::list);
    // The checks on the list view don't depend on the usage, so the wait is made just for the
    // picture.
    if (!shots.isEmpty()) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(dialog->panels().begin(), dialog->panels().end(),
                                   [](const RemotePanel* panel) { return panel->usageLabel() != nullptr; });
            },
            20000));
        EXPECT_TRUE(dialog->grab().save(shots + s("/remote_manager_list.png")));
    }
    // Gathers the text of all labels in the dialog, so the column titles are found wherever the
    // layout puts them.
    const QStringList headers = [&] {
        QStringList texts;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }();
    EXPECT_TRUE(headers.contains(s("Capacity")) && headers.contains(s("Actions")) && headers.contains(s("Remote")));
    dialog->closeButton()->click();
    // Closing only schedules the deletion. Delivering the deferred deletes now clears the QPointer
    // and proves that the dialog is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);

    // The next opening is in the list view; a found NAS shows its entry.
    RemoteManagerHooks::discoveredNasCount = [] { return 1; };
    dialog = RemoteManagerDialog::show(&page);
    // This is a new dialog, so the list view can only come from the stored choice, not from the
    // widget that was closed.
    EXPECT_EQ(dialog->viewMode(), RemoteViewMode::list);
    EXPECT_TRUE(dialog->listButton()->isChecked());
    EXPECT_TRUE(dialog->nasButton()->isVisible());
    EXPECT_EQ(dialog->nasButton()->text(), s("Detected Synology NAS"));
}

// Edit, Delete and Open show their whole labels on every card, in each of
// the nine languages (a card row of three German buttons is wider than a
// third of the dialog: the grid then has fewer columns).
TEST_F(RemoteManagerDialogTest, TheCardButtonsFitTheirLabelsInEveryLanguage)
{
    // The language is process-wide, so it is put back even when an assertion leaves the loop
    // early.
    const auto restore = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(0); });
    for (int language = 0; language <= int(UILanguage::indonesian); ++language) {
        LocalizationScope::instance().applyUiLanguage(language);
        SCOPED_TRACE(language);
        QPointer<RemoteManagerDialog> dialog = RemoteManagerDialog::show(&page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return listedAre(*dialog, { s("local"), s("mem"), s("secret") }); }, 20000));
        // Lets the layout finish; widths read before that would not be the final ones.
        QApplication::processEvents();
        for (const RemotePanel* panel : dialog->panels()) {
            for (QPushButton* button : { panel->editButton(), panel->deleteButton(), panel->openButton() }) {
                ASSERT_NE(button, nullptr);
                // A button narrower than its size hint would cut its label.
                EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
                // A button's position is relative to its parent, so it is mapped to the dialog
                // before testing whether the dialog's edge cuts it off.
                const QRect inDialog(button->mapTo(dialog.data(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(dialog->rect().contains(inDialog)) << button->text().toStdString();
            }
        }
        // Deleted at once, so the next round builds a new dialog with its texts in the next
        // language.
        delete dialog.data();
    }
}

TEST_F(RemoteManagerDialogTest, CardsDrawTheUsageRingOnlyForRemotesThatReportUsage)
{
    QPointer<RemoteManagerDialog> dialog = RemoteManagerDialog::show(&page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedAre(*dialog, { s("local"), s("mem"), s("secret") }); }, 20000));
    // A usage label appears once a panel has its answer, whether that is a figure or "Not
    // measured", so it marks the end of the measuring.
    const auto settled = [&] {
        return std::all_of(dialog->panels().begin(), dialog->panels().end(),
                           [](const RemotePanel* panel) { return panel->usageLabel() != nullptr; });
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 20000));
    for (const RemotePanel* panel : dialog->panels()) {
        SCOPED_TRACE(panel->remote().remoteName.toStdString());
        // The local disk reports its usage; the memory backend does not.
        if (panel->remote().remoteName == s("local")) {
            EXPECT_NE(panel->usageDonut(), nullptr);
        } else if (panel->remote().remoteName == s("mem")) {
            EXPECT_EQ(panel->usageDonut(), nullptr);
            EXPECT_EQ(panel->usageLabel()->text(), s("Not measured"));
        }
    }
    dialog->listButton()->click();
    // Waiting again matters here: a panel still being measured has no ring either, so the check
    // below would pass too early.
    ASSERT_TRUE(QTest::qWaitFor(settled, 20000));
    for (const RemotePanel* panel : dialog->panels())
        EXPECT_EQ(panel->usageDonut(), nullptr) << "rows show a bar";
    dialog->closeButton()->click();
}

TEST_F(RemoteManagerDialogTest, ARemoteMadeThroughThePickerClosesTheManager)
{
    QPointer<RemoteManagerDialog> dialog = RemoteManagerDialog::show(&page);
    bool created = false;
    int asked = 0;
    // Stands in for the picker and reports whether a remote was made. It reads the flag when
    // called, so the test can change the answer between two clicks.
    RemoteManagerHooks::showNewRemoteDialog = [&](QPointer<QWidget>) -> QCoro::Task<bool> {
        ++asked;
        co_return created;
    };
    dialog->newRemoteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 5000));
    // The picker returned false, as after a cancel, so the manager must stay open.
    EXPECT_TRUE(dialog && dialog->isVisible());
    created = true;
    dialog->newRemoteButton()->click();
    // Closing may hide or delete the dialog, so either one counts, and the pointer is tested
    // before it is used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 5000));
    EXPECT_EQ(asked, 2);
}

TEST_F(RemoteManagerDialogTest, ANasResultOpensTheFormOnlyForAKnownConnectionMethod)
{
    // The form is handed an entry of the provider catalogue, so the catalogue has to be loaded
    // before a result is applied.
    test::awaitTask(providers.init());
    ASSERT_FALSE(providers.getNewRemoteProviderItems().isEmpty());
    QPointer<RemoteManagerDialog> dialog = RemoteManagerDialog::show(&page);
    QStringList opened;
    // Records the provider type and the method as "type/method". It returns false, so no remote
    // counts as created and the manager stays open.
    RemoteManagerHooks::showNasRemoteForm
        = [&](QPointer<QWidget>, NewRemoteProviderItem provider, QVariantMap result,
              std::function<void()>) -> QCoro::Task<bool> {
        opened.append(provider.providerInfo.remoteType + u'/' + result.value(s("connectionMethod")).toString());
        co_return false;
    };
    struct Case {
        const char* name;
        QVariantMap result;
        QStringList opened;
        bool autoDetect;
    };
    // The setting carries over from row to row, so their order matters: the first turns detection
    // off, the second turns it on, and the rest expect it untouched. "SFTP" gives "sftp/SFTP": the
    // provider is matched regardless of case while the result is passed on as it came. An unknown
    // method or a missing device opens nothing.
    const Case cases[] = {
        { "turn detection off, no device", { { s("disableAutoDetection"), true } }, {}, false },
        { "turn detection on again", { { s("disableAutoDetection"), false } }, {}, true },
        { "not a bool", { { s("disableAutoDetection"), s("yes") } }, {}, true },
        { "known method",
          { { s("device"), s("nas.local") }, { s("connectionMethod"), s("SFTP") } },
          { s("sftp/SFTP") },
          true },
        { "unknown method", { { s("device"), s("nas.local") }, { s("connectionMethod"), s("afp") } }, {}, true },
        { "no device", { { s("connectionMethod"), s("webdav") } }, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // Waits for the whole handling, so an empty list afterwards means that no form was opened,
        // not that it is still to come.
        test::awaitTask(RemoteManagerDialog::applyNasResult(dialog, c.result));
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(SettingsController::instance().state().autoDetectSynologyNAS(), c.autoDetect);
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST_F(RemoteManagerDialogTest, TheMenuOffersImportAndUndoOnlyForTheEmbeddedDaemon)
{
    for (const bool internal : { true, false }) {
        SCOPED_TRACE(internal ? "embedded" : "external");
        controller.selectedConnection()->isInternal = internal;
        // Built after the flag is set and anew in each round, so its actions reflect the kind of
        // connection under test.
        RemoteConfigMenuButton button;
        EXPECT_EQ(button.importAction()->isEnabled(), internal);
        EXPECT_EQ(button.undoAction()->isEnabled(), internal);
        EXPECT_TRUE(button.exportAction()->isEnabled());
        EXPECT_TRUE(button.whereAction()->isEnabled());
        EXPECT_EQ(button.externalNoteAction() != nullptr, !internal);
        if (!internal) {
            // The note is there to be read, so it is a disabled entry.
            EXPECT_FALSE(button.externalNoteAction()->isEnabled());
            EXPECT_EQ(button.externalNoteAction()->text(),
                      s("This computer is using an rclone installed elsewhere, so remotes can't be changed from here."));
        }
        EXPECT_EQ(button.undoAction()->text(), s("Undo a recent import"));
        EXPECT_EQ(button.whereAction()->text(), s("Where are my remotes saved?"));
    }
}

// Through the manager's menu: a keep-both import adds the remote under a new
// name and saves a restore point; its undo takes the remote away again.
TEST_F(RemoteManagerDialogTest, KeepBothImportAddsANewNameAndUndoRemovesIt)
{
    // Taken before anything changes, to be compared with the whole config after the undo.
    const json before = dump();
    QPointer<RemoteManagerDialog> manager = RemoteManagerDialog::show(&page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedAre(*manager, { s("local"), s("mem"), s("secret") }); }, 20000));

    const QString path = environment.root() + s("/team.conf");
    // The daemon already has a "mem" of type memory, so this alias of the same name is a conflict
    // and gets a resolution box.
    writeFile(path, "[mem]\ntype = alias\nremote = /srv\n");
    RemoteConfigMenuButton::pickImportPath = [&](QWidget*) { return path; };
    test::awaitTask(RemoteConfigMenuButton::showImport(manager->configMenuButton()));
    // The dialog is fetched from the recorder, which kept it when showImport presented it.
    QPointer<RemoteImportDialog> import = dialogs.last<RemoteImportDialog>();
    ASSERT_TRUE(import);
    ASSERT_NE(import->resolutionBox(s("mem")), nullptr);
    import->pickBox(s("mem"))->setChecked(true);
    import->resolutionBox(s("mem"))->setCurrentIndex(import->resolutionBox(s("mem"))->findData(int(ConflictResolution::keepBoth)));
    // "mem" is taken and "mem-2" is free, so the counting stops at 2.
    EXPECT_EQ(import->keepBothName(s("mem")), s("mem-2"));
    test::awaitTask(import->apply());

    json after = dump();
    // Keeping both must leave the user's own remote exactly as it was.
    EXPECT_EQ(after["mem"], before["mem"]);
    EXPECT_EQ(after["mem-2"]["type"], "alias");
    EXPECT_EQ(after["mem-2"]["remote"], "/srv");
    ASSERT_EQ(store->list().size(), 1);
    // The restore point is labelled with the bare file name, without its folder.
    EXPECT_EQ(store->list().first().source, s("team.conf"));
    // The manager follows the reloaded list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return listedAre(*manager, { s("local"), s("mem"), s("mem-2"), s("secret") }); }, 20000));

    test::awaitTask(RemoteConfigMenuButton::showUndo(manager->configMenuButton()));
    QPointer<RemoteUndoDialog> undo = dialogs.last<RemoteUndoDialog>();
    ASSERT_TRUE(undo);
    ASSERT_EQ(undo->undoButtons().size(), 1);
    test::awaitTask(undo->undo(0));
    // Comparing the complete config also catches an undo that removes "mem-2" but disturbs another
    // remote.
    EXPECT_EQ(dump(), before);
    // A restore point is used up by its undo, so it can't be applied a second time.
    EXPECT_TRUE(store->list().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedAre(*manager, { s("local"), s("mem"), s("secret") }); }, 20000));
}

TEST_F(RemoteManagerDialogTest, ImportOfAnUnreadableFileChangesNothing)
{
    const json before = dump();
    struct Case {
        const char* name;
        QByteArray text;
        const char* message;
    };
    // One file is recognisable as encrypted by its header, the other has no section at all. They
    // must give different messages, since the user can act on the first.
    const Case cases[] = {
        { "encrypted", "# Encrypted rclone configuration File\n\nRCLONE_ENCRYPT_V0:\nabc\n",
          "This file is encrypted with a config password. Export it again without encryption, then import that file." },
        { "no remotes", "just text\n", "This file has no remotes Cirrodesk can read." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the dialogs of the previous round, so that the search below sees just those of
        // this one.
        dialogs.shown.clear();
        const QString path = environment.root() + s("/bad.conf");
        writeFile(path, c.text);
        RemoteConfigMenuButton::pickImportPath = [&](QWidget*) { return path; };
        QStringList alerts;
        // A local class can't use the variables of the function around it, so it gets the list
        // through a pointer.
        struct Recording : UserPrompts {
            QStringList* texts = nullptr;
            void alert(QPointer<QObject>, QString, QString message, QString title) override
            {
                texts->append(title + u'|' + message);
            }
        } prompts;
        prompts.texts = &alerts;
        UserPrompts::install(&prompts);
        test::awaitTask(RemoteConfigMenuButton::showImport(&page));
        // The recorder dies at the end of this round, so it is uninstalled before any check.
        UserPrompts::install(nullptr);
        // Comparing the whole list demands exactly one alert, with the expected title and text.
        EXPECT_EQ(alerts, QStringList { s("Import remotes|") + s(c.message) });
        EXPECT_EQ(dialogs.last<RemoteImportDialog>(), nullptr);
    }
    // A cancelled picker does nothing at all.
    RemoteConfigMenuButton::pickImportPath = [](QWidget*) { return QString(); };
    test::awaitTask(RemoteConfigMenuButton::showImport(&page));
    // An empty path means cancelled, so not even an alert may appear.
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(dump(), before);
}

TEST_F(RemoteManagerDialogTest, ExportFromTheMenuIsOwnerOnlyWithOrWithoutSecrets)
{
    // The crypt password as the daemon returns it; finding this exact text in an export shows that
    // secrets were written.
    const std::string cryptPassword = dump()["secret"]["password"];
    for (const bool withSecrets : { false, true }) {
        SCOPED_TRACE(withSecrets ? "with secrets" : "without secrets");
        // Each round writes to its own file, so the permissions checked are those of a newly
        // created one.
        const QString path = environment.root() + (withSecrets ? s("/full.conf") : s("/safe.conf"));
        RemoteExportDialog::pickSavePath = [&](QWidget*, const QString&) { return path; };
        RemoteConfigMenuButton::showExport(&page);
        QPointer<RemoteExportDialog> dialog = dialogs.last<RemoteExportDialog>();
        ASSERT_TRUE(dialog);
        // Secrets stay out until the user unticks the box.
        EXPECT_TRUE(dialog->leaveOutSecretsBox()->isChecked());
        if (withSecrets)
            dialog->leaveOutSecretsBox()->click();
        test::awaitTask(dialog->save());
        const QString text = QString::fromUtf8(readFile(path));
        EXPECT_TRUE(text.contains(s("[secret]\ntype = crypt\n")));
        // One comparison covers both directions: the password must be missing from the first file
        // and present in the second.
        EXPECT_EQ(text.contains(QString::fromStdString(cryptPassword)), withSecrets);
        // Masks out the owner's bits. Mode 0600 leaves 0, while 0644 would leave the read bits of
        // group and others. It holds without secrets too.
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                                   | QFileDevice::WriteOther),
                  0);
    }
}

// An imported remote whose options run a program is shown to the user first:
// while the question is open the daemon does not have it, the manager does
// not list it and nothing has signed in to it.
TEST_F(RemoteManagerDialogTest, AnImportedProgramOptionIsConfirmedBeforeTheRemoteExists)
{
    // Records the remote in place of signing in, so any attempt shows up in the list.
    guard.probe = [this](QString remote) -> QCoro::Task<void> {
        probed.append(remote);
        co_return;
    };
    RemoteSignInGuard::setInstance(&guard);
    // Sends the API's admission question to this test's guard, so a call that would lead to a
    // sign-in passes through the probe above.
    API::SignInHooks::admit = [this](QString text, bool flag) { return guard.admit(text, flag); };
    QPointer<RemoteManagerDialog> manager = RemoteManagerDialog::show(&page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedAre(*manager, { s("local"), s("mem"), s("secret") }); }, 20000));

    const QString path = environment.root() + s("/risky.conf");
    // The ssh option names a command to run, which is what makes this remote need a confirmation.
    writeFile(path, "[box]\ntype = sftp\nhost = 127.0.0.1\nuser = me\nssh = /bin/echo hello\n");
    RemoteConfigMenuButton::pickImportPath = [&](QWidget*) { return path; };
    test::awaitTask(RemoteConfigMenuButton::showImport(manager->configMenuButton()));
    QPointer<RemoteImportDialog> import = dialogs.last<RemoteImportDialog>();
    ASSERT_TRUE(import);
    import->pickBox(s("box"))->setChecked(true);
    bool answer = false;
    QStringList asked;
    import->setConfirmRisky([&](QList<RiskyImportedOption> options) -> QCoro::Task<bool> {
        for (const RiskyImportedOption& option : options)
            asked.append(option.remote + u'.' + option.option + u'=' + option.value);
        // These checks run inside the callback, while the import is still waiting for the answer,
        // so they see the state before the decision.
        EXPECT_FALSE(dump().contains("box"));
        EXPECT_FALSE(remoteManagerPanelNames(*manager).contains(s("box")));
        EXPECT_TRUE(probed.isEmpty());
        co_return answer;
    });
    test::awaitTask(import->apply());
    EXPECT_EQ(asked, QStringList { s("box.ssh=/bin/echo hello") });
    EXPECT_FALSE(dump().contains("box"));
    // A refusal leaves the dialog open with its choices, so the same import can be applied again
    // below.
    EXPECT_TRUE(import->isVisible());

    answer = true;
    test::awaitTask(import->apply());
    // One entry for each apply: the earlier refusal is not remembered, and the question is put
    // again.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(dump()["box"]["ssh"], "/bin/echo hello");
    ASSERT_TRUE(QTest::qWaitFor([&] { return remoteManagerPanelNames(*manager).contains(s("box")); }, 20000));
}

// Deleting from a card: a remote that an alias uses is refused with the
// warning; another asks first and goes only after Delete.
TEST_F(RemoteManagerDialogTest, DeleteAsksFirstAndRefusesARemoteAnAliasUses)
{
    // Created before the manager opens, so the alias is in its first list. It points into a folder
    // of "mem", which still counts as using that remote.
    ASSERT_TRUE(daemon
                    .call(s("config/create"), { { "name", "pointer" },
                                                { "type", "alias" },
                                                { "parameters", { { "remote", "mem:inner" } } },
                                                { "opt", { { "nonInteractive", true } } } })
                    .ok());
    QPointer<RemoteManagerDialog> manager = RemoteManagerDialog::show(&page);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return listedAre(*manager, { s("local"), s("mem"), s("pointer"), s("secret") }); }, 20000));
    // Looks the panel up anew for each press, because a reload of the list may replace the panels.
    // Returns null for a name that isn't listed.
    const auto panelOf = [&](const QString& name) -> RemotePanel* {
        for (RemotePanel* panel : manager->panels()) {
            if (panel->remote().remoteName == name)
                return panel;
        }
        return nullptr;
    };

    // mem is the alias's target: a warning names the alias, nothing is asked.
    int asked = 0;
    bool answer = false;
    // Counts the questions and answers them with the current flag, so a refusal can be told apart
    // from a question that was declined.
    RemotePanel::confirmDelete = [&](QWidget*, QString) -> QCoro::Task<bool> {
        ++asked;
        co_return answer;
    };
    // Other dialogs may have been recorded already, so the test waits for the count to grow, not
    // for a fixed number.
    const int before = dialogs.shown.size();
    panelOf(s("mem"))->deleteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.shown.size() > before; }, 5000));
    QStringList texts;
    for (const QLabel* label : dialogs.shown.last()->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.join(u'|').contains(s("This remote is used to create the Alias remote(s): pointer.")))
        << texts.join(u'|').toStdString();
    dialogs.shown.last()->close();
    // The check for aliases comes before the question, so the user is never asked about a deletion
    // that would be refused.
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(dump().contains("mem"));

    // Cancel keeps the alias; Delete removes it and the manager follows.
    panelOf(s("pointer"))->deleteButton()->click();
    // Pressing the button only starts the task, so the test waits for the question before it reads
    // the config.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 5000));
    EXPECT_TRUE(dump().contains("pointer"));
    answer = true;
    panelOf(s("pointer"))->deleteButton()->click();
    // The reload after the write reaches the open manager, so its card goes without reopening the
    // dialog.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedAre(*manager, { s("local"), s("mem"), s("secret") }); }, 20000));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(dump().contains("pointer"));
}

// A remote whose password sign-in was rejected shows the badge in place of
// its usage, and its server is not asked.
TEST_F(RemoteManagerDialogTest, ARejectedSignInShowsTheBadgeInsteadOfTheUsage)
{
    // Lives on the stack of this test, shadowing nothing in the fixture, and so must be
    // uninstalled before the test returns.
    RemoteSignInStore signIns([this] { return &preferences; });
    // Sign-in results are kept per connection, and a fixed key keeps both rejections under the
    // same one.
    signIns.currentConnectionKey = [] { return s("embedded"); };
    signIns.refreshThrottle = std::chrono::milliseconds(0);
    RemoteSignInStore::setInstance(&signIns);
    guard.store = [&signIns]() -> RemoteSignInStore& { return signIns; };
    guard.hostIsWindows = [] { return false; };
    // Gives the guard the types of the two made-up remotes, which the daemon doesn't have.
    guard.typeOf = [](const QString& name) -> std::optional<QString> {
        if (name == s("box") || name == s("box2"))
            return s("sftp");
        return std::nullopt;
    };
    guard.wrappedRemoteOf = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    guard.probe = [this](QString remote) -> QCoro::Task<void> {
        probed.append(remote);
        co_return;
    };
    RemoteSignInGuard::setInstance(&guard);
    // Recorded before the panel is built, so the first panel has to find the rejection in the
    // store by itself.
    test::awaitTask(signIns.markFailed(s("box"), s("permission denied")));

    RemotePanel panel(RemoteItem(s("box"), s("sftp")), {}, RemoteViewMode::list);
    ASSERT_NE(panel.signInBadge(), nullptr);
    EXPECT_EQ(panel.signInBadge()->text(), s("Sign-in failed"));
    // The badge stays short and the server's reason goes into its tooltip.
    EXPECT_EQ(panel.signInBadge()->toolTip(), s("permission denied"));
    EXPECT_EQ(panel.usageLabel(), nullptr);

    // A panel built before the rejection takes the badge when the store
    // tells of it.
    RemotePanel before(RemoteItem(s("box2"), s("sftp")), {}, RemoteViewMode::grid);
    // Nothing is stored for "box2" yet, so this proves that the badge below comes from the change
    // and was not there from the start.
    EXPECT_EQ(before.signInBadge(), nullptr);
    test::awaitTask(signIns.markFailed(s("box2"), s("denied again")));
    // The same panel object is read again, so the badge came through the store's notice and not
    // through a rebuild.
    ASSERT_NE(before.signInBadge(), nullptr);
    EXPECT_EQ(before.signInBadge()->toolTip(), s("denied again"));
    EXPECT_FALSE(probed.contains(s("box")));
    // The store is about to go out of scope, and the shared pointer to it must not outlive it
    // until TearDown.
    RemoteSignInStore::setInstance(nullptr);
}

} // namespace
