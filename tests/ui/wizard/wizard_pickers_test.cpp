// The wizard's folder steps against the real rclone daemon: the remote chips
// and the folder list going down and up, a new folder made on the daemon and
// entered, a slowed older listing losing to a newer one, the sync-root
// refusal, the compare task handing its chosen folders to the compare, and
// the dry-run step's preview, cancel and run without a preview.
#include "ui/wizard/dryrun_step.h"
#include "ui/wizard/onboarding_wizard.h"
#include "ui/wizard/operation_options_steps.h"
#include "ui/wizard/remote_path_steps.h"
#include "ui/wizard/wizard_pickers.h"
#include "ui/wizard/wizard_scaffold.h"

#include "ui/components/dialogs.h"
#include "ui/folders/new_folder_dialog.h"
#include "ui/shell/main_menu_hooks.h"
#include "base/secure_storage.h"
#include "jobs/job_dry_run.h"
#include "l10n/localization_scope.h"
#include "rc/dry_run_cancel_token.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_list_hooks.h"
#include "settings/settings_controller.h"
#include "wizard/wizard_controller.h"
#include "wizard/wizard_fs_service.h"
#include "wizard/wizard_operation_service.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <memory>

namespace cirrodesk::test {

namespace {

// Holds back the listing of one path for a while.
class WizpickSlowFs : public WizardFsServiceImpl {
public:
    // Compared with the path alone; the remote plays no part in choosing the slow listing.
    QString slowPath;
    // Set just before the held answer is returned, so a test can wait for the late answer itself.
    bool slowAnswered = false;
    // For the slow path the real listing is fetched first and then held for 1.5 seconds. The late
    // answer is thus a valid one that is merely out of date, and the event loop stays free for
    // other listings meanwhile.
    QCoro::Task<QList<FileItem>> listFolders(QString remote, QString path) override
    {
        if (path == slowPath) {
            QList<FileItem> items = co_await WizardFsServiceImpl::listFolders(remote, path);
            co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
            slowAnswered = true;
            co_return items;
        }
        co_return co_await WizardFsServiceImpl::listFolders(remote, path);
    }
};

// A preview that runs until it is cancelled.
class WizpickEndlessPreview : public WizardOperationServiceImpl {
public:
    // Counts the previews started, which shows whether a retry really began a new run.
    int runs = 0;
    // Looks at the token every 20 ms and never finishes by itself. The cancel reaches the caller
    // as an exception, not as an empty result, so the step has to tell the two apart.
    QCoro::Task<WizardDryRunResult> dryRun(WizardState, QPointer<QObject>,
                                           std::shared_ptr<DryRunCancelToken> token) override
    {
        ++runs;
        while (!token->isCancelled())
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        throw DryRunCancelledException();
    }
};

QStringList wizpickChipEntries(const WizardRemoteChips* chips)
{
    QStringList out;
    for (const WizardRemoteChip* chip : chips->chips())
        out.append(chip->entry());
    return out;
}

// Looks for the entry and not for the shown text, because the two differ: the entry "/" is shown
// as "Local Disk". Returns null when no chip has the entry.
WizardRemoteChip* wizpickChip(const WizardRemoteChips* chips, const QString& entry)
{
    for (WizardRemoteChip* chip : chips->chips()) {
        if (chip->entry() == entry)
            return chip;
    }
    return nullptr;
}

// Finds a folder row by its exact name. Rows under a hidden parent are passed over, so the click
// goes to a row that is in use. Returns null when there is none.
QPushButton* wizpickFolderRow(const WizardFolderList* list, const QString& name)
{
    for (QPushButton* row : list->findChildren<QPushButton*>(s("wizardFolderRow"))) {
        if (row->text() == name && !row->parentWidget()->isHidden())
            return row;
    }
    return nullptr;
}

} // namespace

// Runs each picker against the real daemon, whose remote "local" is a folder on disk filled in
// SetUp. Most tests show one step directly in a plain window and read the outcome from the shared
// wizard's state; the compare test goes through the whole wizard frame. Dialogs are shown without
// blocking and answered by a callback.
class WizardPickersTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        if (HasFatalFailure())
            return;
        // Stored values and the settings built on them are both dropped before loading, and again
        // in TearDown, so no test works with the instances of the one before.
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        awaitTask(SettingsController::instance().loadSettings());
        FetchRemoteList::setInstance(&list);
        installRemoteListHooks();
        ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails()));
        WizardController::setInstance(&wizard);
        // mkpath makes the parents as well, so "a" and "src" come with their subfolders. Together
        // with the files below, a sync from src to dst has one file to copy, a.txt, one to delete,
        // extra.txt, and one with the same content on both sides, same.txt.
        for (const char* folder : { "a/b", "a/empty", "src/empty" })
            ASSERT_TRUE(QDir().mkpath(local(s(folder))));
        writeFile(local(s("src/a.txt")), "alpha");
        writeFile(local(s("src/same.txt")), "same");
        writeFile(local(s("dst/same.txt")), "same");
        writeFile(local(s("dst/extra.txt")), "only here");
        // Kept for TearDown, because the presenter installed next captures this fixture and must
        // not stay behind after it.
        savedPresent = DialogPresenter::present.function();
        // Shows the dialog and returns instead of waiting for it, so the test can go on. answer is
        // read at each call, which lets a test set it after SetUp; while it is empty the dialog is
        // just shown.
        DialogPresenter::present = [this](QDialog* dialog) {
            dialog->show();
            if (answer)
                answer(dialog);
        };
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
    }
    void TearDown() override
    {
        // The step is a child of the window but is owned by its own pointer. Deleting the window
        // first would delete the step with it, and the pointer would then delete it a second time.
        step.reset();
        window.reset();
        DialogPresenter::present = savedPresent;
        WizardFsService::setInstance(nullptr);
        WizardOperationService::setInstance(nullptr);
        WizardController::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        SettingsController::resetForTests();
        SecureSharedPreferences::resetInstance();
        ApiDaemonTest::TearDown();
    }

    // Turns a path inside the remote "local" into its place on disk: "a/b" becomes the daemon's
    // local root followed by "/a/b".
    QString local(const QString& path) const { return daemon.localRoot() + QLatin1Char('/') + path; }

    // Brings the wizard to the step with the id that belongs to the kind, then builds that step on
    // its own, without the frame. It returns once the chips have loaded; the step stays owned by
    // the fixture.
    WizardRemotePathStep* showPathStep(WizardTask task, WizardRemotePathKind kind)
    {
        wizard.selectTask(task);
        wizard.skipRemote();
        const QString id = kind == WizardRemotePathKind::source ? s("source")
            : kind == WizardRemotePathKind::dest                ? s("dest")
                                                                : s("browse_path");
        // The source step does not let the wizard on without a remote, so the way to the
        // destination needs one first.
        if (kind == WizardRemotePathKind::dest)
            { WizardJobChange change; change.srcRemote = s("local"); wizard.setJob(change); }
        // canGoNext ends the loop when a step on the way is incomplete, so it cannot spin forever;
        // the check after it then reports the wrong step.
        while (wizard.currentStep().id != id && wizard.canGoNext())
            wizard.goNext();
        EXPECT_EQ(wizard.currentStep().id, id);
        step = std::make_unique<WizardRemotePathStep>(wizard, kind, window.get());
        step->resize(900, 600);
        step->show();
        auto* shown = static_cast<WizardRemotePathStep*>(step.get());
        EXPECT_TRUE(QTest::qWaitFor([shown] { return !shown->chips()->isLoading(); }, 15000));
        return shown;
    }

    // True once the list is no longer loading, false after 15 seconds. It says nothing about what
    // was loaded, and it returns at once if no listing is under way, so it belongs after the
    // action that starts one.
    static bool settled(const WizardFolderList* list)
    {
        return QTest::qWaitFor([list] { return !list->isLoading(); }, 15000);
    }

    FetchRemoteList list;
    WizardController wizard;
    std::unique_ptr<QWidget> window;
    // Declared after window, so that it is also destroyed before its parent when the fixture goes
    // away.
    std::unique_ptr<QWidget> step;
    // Called with every dialog the presenter shows; it has to check for the type it means to
    // answer.
    std::function<void(QDialog*)> answer;
    std::function<void(QDialog*)> savedPresent;
};

TEST_F(WizardPickersTest, PickersGoDownAndUpAndSayNoFoldersOnlyAtTheRoot)
{
    WizardRemotePathStep* source = showPathStep(WizardTask::backup, WizardRemotePathKind::source);
    WizardRemoteChips* chips = source->chips();
    WizardFolderList* folders = source->folderList();
    // The local root first, then the daemon's remotes in the list's order.
    EXPECT_EQ(wizpickChipEntries(chips), QStringList({ s("/"), s("local"), s("mem"), s("secret") }));
    EXPECT_EQ(chips->chips().first()->text(), s("Local Disk"));
    // Before a remote is chosen the list asks for one, which differs from the "No folders" of an
    // empty remote.
    EXPECT_EQ(folders->bodyText(), s("Please select a remote"));
    EXPECT_FALSE(wizard.canGoNext());

    wizpickChip(chips, s("local"))->click();
    EXPECT_EQ(wizard.state().srcRemote, s("local"));
    ASSERT_TRUE(settled(folders));
    EXPECT_TRUE(wizard.canGoNext());
    EXPECT_TRUE(wizpickChip(chips, s("local"))->isSelectedChip());
    // Folders only and sorted by name: the files written in SetUp do not appear in any of these
    // lists.
    EXPECT_EQ(folders->folderNames(), QStringList({ s("a"), s("dst"), s("src") }));
    EXPECT_EQ(folders->pathBarText(), s("local:"));
    EXPECT_TRUE(folders->showsRootHint());
    EXPECT_EQ(folders->upRow(), nullptr);
    EXPECT_FALSE(folders->newFolderButton()->isVisibleTo(source)); // the source makes no folders

    // Down into a, then into its empty folder: only the up row, no "No folders".
    ASSERT_NE(wizpickFolderRow(folders, s("a")), nullptr);
    wizpickFolderRow(folders, s("a"))->click();
    EXPECT_EQ(wizard.state().srcPath, s("a"));
    ASSERT_TRUE(settled(folders));
    EXPECT_EQ(folders->folderNames(), QStringList({ s("b"), s("empty") }));
    EXPECT_EQ(folders->pathBarText(), s("local:a"));
    EXPECT_FALSE(folders->showsRootHint());
    wizpickFolderRow(folders, s("empty"))->click();
    ASSERT_TRUE(settled(folders));
    EXPECT_EQ(wizard.state().srcPath, s("a/empty"));
    EXPECT_TRUE(folders->folderNames().isEmpty());
    // The empty text is the point here. Inside a folder the up row fills the list, so "No folders"
    // is kept for an empty root, as the remote "mem" shows at the end.
    EXPECT_EQ(folders->bodyText(), s(""));
    ASSERT_NE(folders->upRow(), nullptr);

    // Up again.
    static_cast<QPushButton*>(folders->upRow())->click();
    // The state moves with the click, before the parent's listing has arrived.
    EXPECT_EQ(wizard.state().srcPath, s("a"));
    ASSERT_TRUE(settled(folders));
    EXPECT_EQ(folders->folderNames(), QStringList({ s("b"), s("empty") }));

    // The chosen remote's chip again: back at its root.
    wizpickChip(chips, s("local"))->click();
    EXPECT_EQ(wizard.state().srcPath, s(""));
    ASSERT_TRUE(settled(folders));

    // An empty root says so, without an up row.
    wizpickChip(chips, s("mem"))->click();
    ASSERT_TRUE(settled(folders));
    EXPECT_EQ(folders->bodyText(), s("No folders"));
    EXPECT_EQ(folders->upRow(), nullptr);
    EXPECT_EQ(folders->pathBarText(), s("mem:"));
}

// The path bar takes a typed location: an absolute path of the local disk, or
// "remote:path"; Return goes there and stays on the step.
TEST_F(WizardPickersTest, ATypedLocationOpensThatFolder)
{
    WizardRemotePathStep* source = showPathStep(WizardTask::backup, WizardRemotePathKind::source);
    WizardFolderList* folders = source->folderList();
    wizpickChip(source->chips(), s("/"))->click();
    ASSERT_TRUE(settled(folders));
    auto* bar = folders->findChild<QLineEdit*>(s("wizardPathBarText"));
    ASSERT_NE(bar, nullptr);
    const QString deep = QDir(local(s("a"))).absolutePath();
    bar->setFocus();
    bar->selectAll();
    // The trailing slash is typed to be dropped again. The leading one becomes the remote "/", so
    // a typed "/x/a/" is expected as remote "/" with path "x/a"; mid(1) below takes that slash
    // off.
    QTest::keyClicks(bar, deep + u'/');
    QTest::keyClick(bar, Qt::Key_Return);
    EXPECT_EQ(wizard.state().srcRemote, s("/"));
    EXPECT_EQ(wizard.state().srcPath, deep.mid(1));
    ASSERT_TRUE(settled(folders));
    EXPECT_EQ(folders->folderNames(), QStringList({ s("b"), s("empty") }));

    bar->selectAll();
    // The bar still stands on the local disk, so this also shows that a typed remote name changes
    // the remote and not just the path.
    QTest::keyClicks(bar, s("local:a/b"));
    QTest::keyClick(bar, Qt::Key_Return);
    EXPECT_EQ(wizard.state().srcRemote, s("local"));
    EXPECT_EQ(wizard.state().srcPath, s("a/b"));
    ASSERT_TRUE(settled(folders));
    EXPECT_EQ(folders->pathBarText(), s("local:a/b"));

    // The parsing alone, with "mem" as the current remote. Empty input gives no location. Outer
    // spaces, doubled slashes and the last slash go, so "  /home//me/ " becomes "home/me" on "/".
    // A name before the colon is taken although "gdrive" is not among the chips, and "docs/x"
    // without a remote stays on "mem".
    const QList<std::pair<const char*, std::optional<std::pair<QString, QString>>>> cases {
        { "", std::nullopt },
        { "  /home//me/ ", std::pair { s("/"), s("home/me") } },
        { "gdrive:Photos/2024/", std::pair { s("gdrive"), s("Photos/2024") } },
        { "docs/x", std::pair { s("mem"), s("docs/x") } },
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(wizardTypedLocation(s("mem"), s(typed)), expected) << typed;
}

TEST_F(WizardPickersTest, ANewFolderIsMadeOnTheDaemonAndEntered)
{
    WizardRemotePathStep* dest = showPathStep(WizardTask::backup, WizardRemotePathKind::dest);
    WizardFolderList* folders = dest->folderList();
    // The button needs a remote to make the folder on. On the source step it stays hidden even
    // after one is chosen.
    EXPECT_FALSE(folders->newFolderButton()->isVisibleTo(dest)); // no remote yet
    wizpickChip(dest->chips(), s("local"))->click();
    ASSERT_TRUE(settled(folders));
    wizpickFolderRow(folders, s("a"))->click();
    ASSERT_TRUE(settled(folders));
    ASSERT_TRUE(folders->newFolderButton()->isVisibleTo(dest));

    QString location;
    // Fills in and confirms the dialog as soon as it is shown, and leaves any other dialog alone.
    // The location is read from the label's tool tip before the dialog closes.
    answer = [&location](QDialog* shown) {
        auto* named = qobject_cast<NewFolderDialog*>(shown);
        if (!named)
            return;
        location = named->findChild<QLabel*>(s("newFolderLocation"))->toolTip();
        named->nameField()->setText(s("fresh"));
        named->createButton()->click();
    };
    folders->newFolderButton()->click();
    // The state changes only after the daemon has made the folder, so this one wait covers both
    // the creation and the step into it; the disk is checked afterwards.
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard.state().dstPath == s("a/fresh"); }, 15000));
    EXPECT_EQ(location, s("local/a"));
    EXPECT_TRUE(QDir(local(s("a/fresh"))).exists());
    ASSERT_TRUE(settled(folders));
    EXPECT_EQ(folders->pathBarText(), s("local:a/fresh"));
    EXPECT_NE(folders->upRow(), nullptr);
}

TEST_F(WizardPickersTest, ASlowedOlderListingLosesToANewerOne)
{
    WizpickSlowFs fs;
    fs.slowPath = s("src");
    // Installed before the list is built, so that its first listing, the one of "src", already
    // goes through the slow service.
    WizardFsService::setInstance(&fs);
    WizardFolderList::Inputs inputs;
    inputs.remote = s("local");
    inputs.path = s("src");
    WizardFolderList folders(inputs, window.get());
    folders.show();
    // Asks for "a" while the answer for "src" is still held, so the newer listing finishes well
    // before the older one.
    folders.setLocation(s("local"), s("a"));
    // Waits for the held answer and not merely for the list to be ready: "a" is ready long before,
    // and checks made then would pass without the late answer having come.
    ASSERT_TRUE(QTest::qWaitFor([&fs] { return fs.slowAnswered; }, 15000));
    // The late answer for "src" must not replace the listing of "a".
    ASSERT_TRUE(QTest::qWaitFor([&folders] { return !folders.isLoading(); }, 5000));
    EXPECT_EQ(folders.path(), s("a"));
    // The two listings differ, since "src" holds just the folder "empty"; a late answer that got
    // through would be seen here.
    EXPECT_EQ(folders.folderNames(), QStringList({ s("b"), s("empty") }));
}

TEST_F(WizardPickersTest, ASyncIntoTheLocalRootIsRefusedAtTheDestination)
{
    WizardRemotePathStep* dest = showPathStep(WizardTask::sync, WizardRemotePathKind::dest);
    EXPECT_FALSE(dest->syncRootNotice()->isVisibleTo(dest));
    wizpickChip(dest->chips(), s("/"))->click();
    // The refused root is still stored as the choice. The notice and the blocked Next are derived
    // from the state, so they go away when the state changes below, without another click.
    EXPECT_EQ(wizard.state().dstRemote, s("/"));
    EXPECT_TRUE(dest->syncRootNotice()->isVisibleTo(dest));
    EXPECT_FALSE(wizard.canGoNext());
    // A folder below the root is a destination like any other.
    { WizardJobChange change; change.dstPath = daemon.localRoot().mid(1); wizard.setJob(change); }
    EXPECT_FALSE(dest->syncRootNotice()->isVisibleTo(dest));
    EXPECT_TRUE(wizard.canGoNext());
}

TEST_F(WizardPickersTest, TheCompareTaskOpensTheCompareOnTheChosenFolders)
{
    QList<QPair<MenuPanelPlace, MenuPanelPlace>> opened;
    // Records the two places instead of opening the compare, so the test sees exactly what the
    // wizard hands over.
    MainMenuHooks::showFolderCompare = [&opened](QWidget*, MenuPanelPlace source, MenuPanelPlace destination) {
        opened.append({ source, destination });
    };
    // The task stays open as long as the wizard does. It is kept and awaited after the last click,
    // which makes sure that the wizard has ended before the recorded call is checked.
    QCoro::Task<void> task = OnboardingWizard::show(window.get());
    ASSERT_TRUE(QTest::qWaitFor([] { return OnboardingWizard::current() != nullptr; }, 5000));
    WizardScaffold* scaffold = OnboardingWizard::current()->scaffold();
    wizard.selectTask(WizardTask::compare);
    wizard.skipRemote();
    while (wizard.currentStep().id != s("source") && wizard.canGoNext())
        wizard.goNext();
    ASSERT_EQ(wizard.currentStep().id, s("source"));
    auto* source = qobject_cast<WizardRemotePathStep*>(scaffold->body());
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([source] { return !source->chips()->isLoading(); }, 15000));
    wizpickChip(source->chips(), s("local"))->click();
    ASSERT_TRUE(settled(source->folderList()));
    wizpickFolderRow(source->folderList(), s("src"))->click();
    scaffold->footer()->primaryButton()->click();

    ASSERT_EQ(wizard.currentStep().id, s("dest"));
    // The frame may swap its body a moment after the wizard has changed step. This wait accepts
    // any remote path step, and the one after it waits for that step's chips.
    ASSERT_TRUE(QTest::qWaitFor([scaffold] { return qobject_cast<WizardRemotePathStep*>(scaffold->body()); }, 5000));
    auto* dest = qobject_cast<WizardRemotePathStep*>(scaffold->body());
    ASSERT_TRUE(QTest::qWaitFor([dest] { return !dest->chips()->isLoading(); }, 15000));
    wizpickChip(dest->chips(), s("local"))->click();
    ASSERT_TRUE(settled(dest->folderList()));
    wizpickFolderRow(dest->folderList(), s("dst"))->click();
    scaffold->footer()->primaryButton()->click();

    ASSERT_EQ(wizard.currentStep().id, s("compare_review"));
    ASSERT_TRUE(QTest::qWaitFor([scaffold] { return qobject_cast<CompareReviewStep*>(scaffold->body()); }, 5000));
    const QStringList texts = [scaffold] {
        QStringList out;
        for (const QLabel* label : scaffold->body()->findChildren<QLabel*>())
            out.append(label->text());
        return out;
    }();
    EXPECT_TRUE(texts.contains(s("local:src")));
    EXPECT_TRUE(texts.contains(s("local:dst")));
    // Compared by its end, because the label carries a sign in front of the words.
    EXPECT_TRUE(scaffold->footer()->primaryButton()->text().endsWith(s("Open Compare")));
    scaffold->footer()->primaryButton()->click();
    awaitTask(std::move(task));
    ASSERT_TRUE(QTest::qWaitFor([&opened] { return !opened.isEmpty(); }, 5000));
    ASSERT_EQ(opened.size(), 1);
    // The order counts: the first place is the source and the second the destination.
    EXPECT_EQ(opened[0].first, (MenuPanelPlace { s("local"), s("src") }));
    EXPECT_EQ(opened[0].second, (MenuPanelPlace { s("local"), s("dst") }));
}

TEST_F(WizardPickersTest, TheSyncPreviewShowsWhatWouldChangeAndChangesNothing)
{
    // The embedded daemon's remotes are only in its own rclone.conf.
    selectedIsEmbedded();
    // Points the setting for the rclone configuration at the daemon's file, so that a preview run
    // outside the daemon can find the same remotes.
    ASSERT_TRUE(Preferences::instance().setString(s("tovir.rcloneConfigLocation"), daemon.configPath()));
    wizard.selectTask(WizardTask::sync);
    wizard.skipRemote();
    { WizardJobChange change; change.srcRemote = s("local"); change.srcPath = s("src"); change.dstRemote = s("local"); change.dstPath = s("dst"); wizard.setJob(change); }
    // The window is the parent, but the fixture's pointer owns the step and deletes it before the
    // window.
    auto* dry = new DryrunStep(wizard, window.get());
    step.reset(dry);
    dry->resize(900, 600);
    dry->show();
    EXPECT_TRUE(dry->isRunning());
    ASSERT_TRUE(QTest::qWaitFor([dry] { return !dry->isRunning(); }, 60000));
    ASSERT_FALSE(dry->error()) << dry->error()->toStdString();
    ASSERT_TRUE(wizard.state().dryRun);
    // Copies and deletes are counted apart from skipped files: same.txt is in neither number,
    // though it has a row and counts in the total, 1 + 1 + 1 = 3.
    EXPECT_EQ(wizard.state().dryRun->copyCount, 1);
    EXPECT_EQ(wizard.state().dryRun->deleteCount, 1);
    auto* rows = dry->findChild<QWidget*>(s("wizardDryRunRows"));
    ASSERT_NE(rows, nullptr);
    // a.txt copied, extra.txt deleted, same.txt only gets its time set (a SKIP).
    EXPECT_TRUE(QTest::qWaitFor([rows] { return rows->findChildren<QWidget*>(s("wizardDryRunRow")).size() == 3; }, 5000))
        << rows->findChildren<QWidget*>(s("wizardDryRunRow")).size();
    // Compared up to the bracket, so the test does not depend on how the size after it is written.
    EXPECT_TRUE(dry->findChild<QLabel*>(s("wizardDryRunCopySummary"))->text().startsWith(s("1 to copy (")));
    EXPECT_EQ(dry->findChild<QLabel*>(s("wizardDryRunDeleteSummary"))->text(), s("1 delete"));
    EXPECT_EQ(dry->findChild<QLabel*>(s("wizardDryRunTotal"))->text(), s("3 files in total"));
    // The destination still has extra.txt and has not received a.txt, which shows that neither the
    // delete nor the copy was carried out.
    EXPECT_EQ(QDir(local(s("dst"))).entryList(QDir::Files, QDir::Name), QStringList({ s("extra.txt"), s("same.txt") }));
}

// The action word of each row is the interface language's, whole in its column.
TEST_F(WizardPickersTest, ThePreviewNamesItsActionsInTheInterfaceLanguage)
{
    // Set up before the language changes, so English comes back even when an ASSERT leaves the
    // test early; the language belongs to a shared instance and would otherwise reach later tests.
    const auto english = qScopeGuard([] { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); });
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::german));
    selectedIsEmbedded();
    ASSERT_TRUE(Preferences::instance().setString(s("tovir.rcloneConfigLocation"), daemon.configPath()));
    wizard.selectTask(WizardTask::sync);
    wizard.skipRemote();
    { WizardJobChange change; change.srcRemote = s("local"); change.srcPath = s("src"); change.dstRemote = s("local"); change.dstPath = s("dst"); wizard.setJob(change); }
    auto* dry = new DryrunStep(wizard, window.get());
    step.reset(dry);
    dry->resize(900, 600);
    dry->show();
    ASSERT_TRUE(QTest::qWaitFor([dry] { return !dry->isRunning(); }, 60000));
    ASSERT_FALSE(dry->error()) << dry->error()->toStdString();
    QStringList words;
    // The predicate runs until all three rows exist, so the words are cleared on each pass to
    // avoid counting a row twice. Each label must be at least as wide as its text, which catches a
    // longer German word being cut off.
    ASSERT_TRUE(QTest::qWaitFor([dry, &words] {
        words.clear();
        for (const QLabel* action : dry->findChildren<QLabel*>(s("wizardDryRunAction"))) {
            words.append(action->text());
            EXPECT_GE(action->width(), action->fontMetrics().horizontalAdvance(action->text())) << action->text().toStdString();
        }
        return words.size() == 3;
    }, 5000));
    // Sorted, so the order of the rows plays no part. The comparison goes by character code, which
    // puts "Ü" after the plain letters.
    words.sort();
    EXPECT_EQ(words, (QStringList { s("KOPIEREN"), s("LÖSCHEN"), s("ÜBERSPRINGEN") }));
}

TEST_F(WizardPickersTest, CancelEndsThePreviewAndASyncWithoutOneIsConfirmedFirst)
{
    WizpickEndlessPreview preview;
    WizardOperationService::setInstance(&preview);
    wizard.selectTask(WizardTask::sync);
    wizard.skipRemote();
    { WizardJobChange change; change.srcRemote = s("local"); change.srcPath = s("src"); change.dstRemote = s("/"); change.dstPath = s("data"); wizard.setJob(change); }
    while (wizard.currentStep().id != s("dryrun") && wizard.canGoNext())
        wizard.goNext();
    ASSERT_EQ(wizard.currentStep().id, s("dryrun"));
    auto* dry = new DryrunStep(wizard, window.get());
    step.reset(dry);
    dry->show();
    // Waits for the run to have started, so that the cancel below meets a preview in progress.
    ASSERT_TRUE(QTest::qWaitFor([&preview] { return preview.runs == 1; }, 5000));
    EXPECT_FALSE(wizard.canGoNext());
    dry->findChild<QPushButton*>(s("wizardDryRunCancel"))->click();
    ASSERT_TRUE(QTest::qWaitFor([dry] { return dry->isCancelled(); }, 5000));
    EXPECT_FALSE(dry->isRunning());
    EXPECT_FALSE(wizard.state().dryRun);
    // A cancelled preview leaves no result, and without a result or a confirmed skip the wizard
    // does not go on.
    EXPECT_FALSE(wizard.canGoNext());

    QStringList asked;
    bool confirm = false;
    // Notes the destination and answers with the current value of confirm, which is read at each
    // call and can be turned to true later. The inner lambda takes the answer as a parameter, so
    // it lives in the coroutine's frame and not in the temporary closure.
    dry->confirmSyncWithoutPreview = [&asked, &confirm](QString destination) {
        asked.append(destination);
        return [](bool answer) -> QCoro::Task<bool> { co_return answer; }(confirm);
    };
    dry->findChild<QPushButton*>(s("wizardDryRunSkip"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&asked] { return !asked.isEmpty(); }, 5000));
    QTest::qWait(20); // quiet period: a refused skip leaves the step where it is
    // The local disk's remote "/" and the path "data" are shown to the user as one plain path,
    // without a colon.
    EXPECT_EQ(asked, QStringList({ s("/data") }));
    EXPECT_FALSE(wizard.state().dryRunSkipped);
    EXPECT_EQ(wizard.currentStep().id, s("dryrun"));

    // Retry runs again; leaving the step ends that run.
    dry->findChild<QPushButton*>(s("wizardDryRunRetry"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&preview] { return preview.runs == 2; }, 5000));
    // Connected before the cancel, so the signal cannot be missed.
    QSignalSpy ended(dry, &DryrunStep::runFinished);
    dry->cancel();
    ASSERT_TRUE(QTest::qWaitFor([dry] { return dry->isCancelled(); }, 5000));
    // The run may already have ended during the wait above. wait() counts only signals that come
    // after it is called, so the count is looked at first.
    ASSERT_TRUE(ended.count() == 1 || ended.wait(5000));
    confirm = true;
    dry->findChild<QPushButton*>(s("wizardDryRunSkip"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard.state().dryRunSkipped; }, 5000));
    // The second skip asked again: the earlier refusal is not remembered, and confirming it does
    // not make up a preview result.
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(wizard.state().dryRun);
    EXPECT_EQ(wizard.currentStep().id, s("execute"));
}

TEST_F(WizardPickersTest, TheOptionsStepWritesOnlyDigitsForSizeAndDepth)
{
    wizard.selectTask(WizardTask::backup);
    wizard.skipRemote();
    { WizardJobChange change; change.maxAge = s("2y"); wizard.setJob(change); }
    auto* options = new OperationOptionsStep(wizard, window.get());
    step.reset(options);
    options->show();
    EXPECT_EQ(options->maxAgeField()->text(), s("2y"));
    // Typed key by key, so each letter is dropped on its own while the digits around it stay:
    // "5a0x0" becomes "500", and "d3" becomes "3". The age field has no such filter and passes its
    // text on as it is.
    QTest::keyClicks(options->maxSizeField(), s("5a0x0"));
    QTest::keyClicks(options->maxDepthField(), s("d3"));
    options->maxAgeField()->setText(s("not checked"));
    EXPECT_EQ(wizard.state().maxSize, s("500"));
    EXPECT_EQ(wizard.state().maxDepth, s("3"));
    EXPECT_EQ(wizard.state().maxAge, s("not checked"));
    // An empty size turns the limit off in the job's configuration instead of sending an empty
    // value as an active limit.
    options->maxSizeField()->clear();
    EXPECT_EQ(buildJobConfig(wizard.state())["maxSizeEnabled"], false);
}

} // namespace cirrodesk::test
