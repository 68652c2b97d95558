// The compare dialog's copy and delete actions, offscreen, against a real
// daemon over temporary trees: the rows a copy changes and the transfer
// view's summary, the rows a deletion changes, and a failed copy's error
// sign. The transfer view is saved as a picture when CIRRODESK_SHOT_DIR is
// set.
#include "ui/compare/sync_folder_compare_dlg.h"

#include "compare/transfer_items_notifier.h"
#include "compare/compare_delete_item_notifier.h"
#include "compare/compare_retrieving_notifier.h"
#include "compare/compare_session.h"
#include "compare/filter_settings_notifier.h"
#include "db/job_database.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_status_notifier.h"
#include "jobs/job_status_source.h"
#include "rc/api_info.h"
#include "rc/api_listings.h"
#include "remotes/fetch_remote_list.h"
#include "settings/settings_controller.h"
#include "ui/compare/compare_result_view.h"
#include "ui/compare/compare_transfer_view.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/components/window_fit.h"
#include "ui/theme/app_theme.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

// Runs the compare dialog end to end: a real daemon compares two small local trees, the dialog
// copies or deletes the selected rows, and the checks read the session's rows, the transfer view's
// texts and the files on disk. The notifiers are members of the fixture installed as the global
// instances, so dialog, queue and test all look at the same objects. SetUp must install them and
// the hooks before a dialog opens, and TearDown must delete the dialogs before it takes them away.
// Results arrive through polling, so the tests wait on a state with a time limit before they check
// rows or files.
class CompareActionsTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        // Both lambdas ask for environment.root() when they are called, not here, so they can be
        // set before the base SetUp runs.
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support/Cirrodesk"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/home/Documents"); };
        JobStatusNotifier::Timing timing;
        // 20 ms steps let a job's end be noticed soon after it happens, which keeps the waits in
        // the tests short.
        timing.tick = std::chrono::milliseconds(20);
        timing.cycle = std::chrono::milliseconds(20);
        timing.statusInterval = std::chrono::milliseconds(20);
        JobStatusNotifier::resetForTests(timing);
        CoreTransferredNotifier::resetForTests();
        CoreStatsNotifier::resetForTests();
        JobGroupManager::resetForTests();
        ApiDaemonTest::SetUp();
        // Stores the default toggles, so values saved by an earlier test don't decide which rows
        // are shown.
        CompareDisplayToggles {}.save();
        // The replacement finishes at once, whatever time is asked for, so listing spends no time
        // in its pauses.
        API::ListingHooks::wait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        // The function installed so far is kept, because the lambda that replaces it captures this
        // fixture and must not outlive it.
        savedCount = API::addCompareFileCount.function();
        API::addCompareFileCount = [this](QPointer<QObject>, qint64 count) { counter.addFileCount(count); };
        CompareRetrievingNotifier::setInstance(&counter);
        FilterSettingsNotifier::setInstance(&filters);
        filters.clearFilters();
        FetchRemoteList::setInstance(&list);
        TransferItemsNotifier::setInstance(&queue);
        CompareDeleteItemNotifier::setInstance(&runner);
        // These intervals are static and last beyond the test, so TearDown sets them to 500 ms
        // again.
        TransferItemsNotifier::pollInterval = std::chrono::milliseconds(100);
        CompareDeleteItemNotifier::pollInterval = std::chrono::milliseconds(100);
        selectDaemon(daemon);
        ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails(true)));
        savedPresent = DialogPresenter::present.function();
        // Records each presented dialog and shows it with show(), which returns at once; open()
        // finds the dialog in the list and TearDown deletes it from there.
        DialogPresenter::present = [this](QDialog* dialog) {
            shown.append(dialog);
            dialog->show();
        };
    }
    void TearDown() override
    {
        // The dialogs go first, while the notifiers and hooks they work with are still installed.
        // A dialog that has already been destroyed leaves a null QPointer, and deleting null does
        // nothing.
        for (const QPointer<QDialog>& dialog : shown)
            delete dialog.data();
        DialogPresenter::present = savedPresent;
        TransferItemsNotifier::pollInterval = std::chrono::milliseconds(500);
        CompareDeleteItemNotifier::pollInterval = std::chrono::milliseconds(500);
        // The instances point at members of this fixture, which are destroyed right after
        // TearDown, so no global pointer may be left on them.
        TransferItemsNotifier::setInstance(nullptr);
        CompareDeleteItemNotifier::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        FilterSettingsNotifier::setInstance(nullptr);
        CompareRetrievingNotifier::setInstance(nullptr);
        API::addCompareFileCount = savedCount;
        CompareDisplayToggles {}.save();
        JobStatusNotifier::resetForTests();
        JobStatusSource::useDaemon();
        // The database is closed while its directory overrides still stand; they are cleared only
        // afterwards, and the base teardown comes last.
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        ApiDaemonTest::TearDown();
    }
    QString local(const QString& path) const { return daemon.localRoot() + QLatin1Char('/') + path; }
    void put(const QString& path, const QByteArray& data) { writeFile(local(path), data); }
    SyncFolderCompareDlg* open(const QString& left, const QString& right)
    {
        SyncFolderCompareDlg::show(nullptr, s("local:"), left, QString(), right);
        // Takes the first dialog presented in the test, so open() fits one call per test, before
        // any other dialog. With nothing presented, value(0) is a null pointer, the cast gives
        // null and the caller gets nullptr.
        auto* dialog = qobject_cast<SyncFolderCompareDlg*>(shown.value(0).data());
        EXPECT_TRUE(dialog);
        if (!dialog)
            return nullptr;
        // The spy counts only signals sent after this line, so it relies on the comparison ending
        // from the event loop and not inside show().
        QSignalSpy finished(dialog, &SyncFolderCompareDlg::comparisonFinished);
        EXPECT_TRUE(QTest::qWaitFor([&finished] { return finished.size() >= 1; }, 30000));
        return dialog;
    }
    static void selectAll(SyncFolderCompareDlg* dialog)
    {
        CompareSession* session = dialog->session();
        // The band covers the shown rows from position 0 to the last, equal and right-only rows
        // included. The change signal is then sent by hand.
        session->selection().selectBand(session->shownIds(), 0, session->shownCount() - 1);
        emit session->selectionChanged();
    }
    static const CompareItem* rowNamed(SyncFolderCompareDlg* dialog, const QString& name)
    {
        for (const CompareItem& row : dialog->session()->compareItems()) {
            // A right-only row has no left entry, so its name comes from the right. Only the bare
            // name is compared, not the folder: "b.txt" finds sub/deep/b.txt, and the first match
            // wins, so names must be unique within a test.
            const std::optional<CompactFileItem>& entry = row.left ? row.left : row.right;
            if (entry && entry->Name == name)
                return &row;
        }
        return nullptr;
    }
    static void shoot(QWidget* widget, const QString& name)
    {
        const QString folder = qEnvironmentVariable("CIRRODESK_SHOT_DIR");
        if (folder.isEmpty())
            return;
        // Let the layouts take the last texts in first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // grab() renders the widget into a pixmap, so this works offscreen too.
        widget->grab().save(folder + QLatin1Char('/') + name);
    }

    CompareRetrievingNotifier counter;
    FilterSettingsNotifier filters;
    FetchRemoteList list;
    TransferItemsNotifier queue;
    CompareDeleteItemNotifier runner;
    std::function<void(QPointer<QObject>, qint64)> savedCount;
    std::function<void(QDialog*)> savedPresent;
    // Guarded pointers, since a dialog may be destroyed before TearDown reaches it.
    QList<QPointer<QDialog>> shown;
};

} // namespace

// Copy to right of a selection: the left-only and different rows (nested
// folder included) become equal, the right-only row is left alone, the
// files arrive where their relative paths say, and the transfer view sums up.
// The window asks for its 1280 x 720 content; on a smaller screen it opens
// within the screen's free area, as every window does.
TEST_F(CompareActionsTest, TheWindowOpensWithinTheScreensFreeArea)
{
    installWindowFit();
    // The guard also runs when an ASSERT leaves the test early, so the filter doesn't stay on the
    // application and resize windows of later tests.
    const auto removeFit = qScopeGuard([] {
        delete QCoreApplication::instance()->findChild<QObject*>(s("windowFitFilter"), Qt::FindDirectChildrenOnly);
    });
    put(s("L/a.txt"), "a");
    put(s("R/a.txt"), "a");
    SyncFolderCompareDlg* dialog = open(s("L"), s("R"));
    ASSERT_NE(dialog, nullptr);
    const QRect area = dialog->screen()->availableGeometry();
    // A precondition: on a screen 1280 or more wide the window would fit anyway, and the next
    // check would prove nothing.
    ASSERT_LT(area.width(), 1280) << "the test screen is smaller than the window's content";
    EXPECT_TRUE(area.contains(dialog->frameGeometry())) << dialog->width() << "x" << dialog->height();
}

TEST_F(CompareActionsTest, CopyToRightTurnsTheCopiedRowsEqualAndSumsUp)
{
    put(s("L/a.txt"), "aaaa");
    put(s("L/sub/deep/b.txt"), "bb");
    // One byte against two, so the sizes alone make this row different.
    put(s("L/n.txt"), "1");
    put(s("R/n.txt"), "22");
    put(s("R/r.txt"), "r");
    put(s("L/same.txt"), "same");
    put(s("R/same.txt"), "same");
    // R/sub exists but R/sub/deep doesn't, so the copy of b.txt has to create the inner folder.
    ASSERT_TRUE(QDir().mkpath(local(s("R/sub"))));
    SyncFolderCompareDlg* dialog = open(s("L"), s("R"));
    ASSERT_TRUE(dialog);
    // The fill of Reload as drawn, beside its left edge.
    const auto reloadFill = [dialog] {
        // Each call grabs the button anew, so the same lambda serves before and after the copy.
        const QImage drawn = dialog->reloadButton()->grab().toImage();
        return drawn.pixelColor(4, drawn.height() / 2);
    };
    const QColor primary = AppTheme::current().color(ColorRole::primary);
    // Without this check, a button that is always primary would pass the later one.
    EXPECT_NE(reloadFill(), primary);
    selectAll(dialog);
    dialog->copySelected(true);
    // Read before the event loop runs again, so copySelected() itself must have set the state and
    // filled the queue.
    EXPECT_EQ(dialog->transferState(), TransferState::start);
    // Five files are selected but three are queued: a.txt, b.txt and n.txt. The equal same.txt and
    // the right-only r.txt give nothing to copy to the right.
    EXPECT_EQ(queue.info().totalCount, 3);
    EXPECT_TRUE(dialog->transferView()->cancelButton()->isVisibleTo(dialog));
    shoot(dialog, s("i70-transfer-start.png"));
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->transferState() == TransferState::finish; }, 60000));
    for (const char* name : { "a.txt", "b.txt", "n.txt" }) {
        const CompareItem* row = rowNamed(dialog, s(name));
        ASSERT_TRUE(row) << name;
        EXPECT_EQ(row->type, FileComparisonType::equal) << name;
        EXPECT_FALSE(row->hasError) << name;
        // a.txt and b.txt had no right entry before the copy; the next line dereferences it.
        ASSERT_TRUE(row->right);
        EXPECT_EQ(row->right->Size, row->left->Size);
    }
    EXPECT_EQ(rowNamed(dialog, s("r.txt"))->type, FileComparisonType::copyToLeft);
    EXPECT_EQ(readFile(local(s("R/sub/deep/b.txt"))), QByteArray("bb"));
    EXPECT_EQ(readFile(local(s("R/n.txt"))), QByteArray("1"));
    EXPECT_EQ(dialog->transferView()->centreLabel()->text(), s("3/3 copied."));
    EXPECT_TRUE(dialog->transferView()->progressLabel()->text().startsWith(s("100%(")));
    EXPECT_TRUE(dialog->needsReload());
    // The out-of-date result shows: Reload is drawn in the primary colour.
    EXPECT_EQ(reloadFill(), primary);
    EXPECT_TRUE(dialog->session()->selection().isEmpty());
    shoot(dialog, s("i70-transfer-done.png"));
}

// A copy that rclone's records never mention counts only when the file is
// then at the destination: a source removed after the comparison copies
// nothing, and its row gets the error sign; the other row becomes equal.
TEST_F(CompareActionsTest, CopyThatLeavesNothingAtTheDestinationMarksItsRow)
{
    put(s("L/ok.txt"), "ok");
    put(s("L/gone.txt"), "gone");
    ASSERT_TRUE(QDir().mkpath(local(s("R"))));
    SyncFolderCompareDlg* dialog = open(s("L"), s("R"));
    ASSERT_TRUE(dialog);
    // The session still holds gone.txt as a left-only row, so it is queued although its source no
    // longer exists.
    ASSERT_TRUE(QFile::remove(local(s("L/gone.txt"))));
    selectAll(dialog);
    dialog->copySelected(true);
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->transferState() == TransferState::finish; }, 60000));
    const CompareItem* failed = rowNamed(dialog, s("gone.txt"));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->hasError);
    // Nothing arrived on the right, so the row keeps its type and gains only the error sign.
    EXPECT_EQ(failed->type, FileComparisonType::copyToRight);
    EXPECT_EQ(rowNamed(dialog, s("ok.txt"))->type, FileComparisonType::equal);
    EXPECT_EQ(dialog->transferView()->centreLabel()->text(), s("1/2, 1 errors."));
    EXPECT_FALSE(QFile::exists(local(s("R/gone.txt"))));
    shoot(dialog, s("i70-transfer-error.png"));
}

// Deleting the left side without the question: a left-only row leaves the
// list, an equal row becomes right-only, and the progress dialog is gone at
// the end.
TEST_F(CompareActionsTest, DeleteLeftSideChangesExactlyTheDeletedRows)
{
    SettingsController::instance().updateConfirmDeleteFilesCompare(false);
    put(s("L/only.txt"), "o");
    put(s("L/eq.txt"), "e");
    put(s("R/eq.txt"), "e");
    put(s("L/stay.txt"), "s");
    SyncFolderCompareDlg* dialog = open(s("L"), s("R"));
    ASSERT_TRUE(dialog);
    CompareSession* session = dialog->session();
    // Ids are kept instead of row pointers, because the deletion changes the list and a removed
    // row can then be looked up safely as null.
    const quint64 only = rowNamed(dialog, s("only.txt"))->id;
    const quint64 eq = rowNamed(dialog, s("eq.txt"))->id;
    session->selection().clear();
    for (const quint64 id : { only, eq }) {
        // tap() works on positions among the shown rows, so the id is translated first. Both rows
        // must be selected when the loop ends; stay.txt is never tapped and serves as the control.
        const std::optional<int> position = session->shownPositionOf(id);
        ASSERT_TRUE(position);
        session->selection().tap(session->shownIds(), *position, { true, false });
    }
    awaitTask(dialog->deleteSelected(true));
    // The rows may change only after deleteSelected() has finished, so each change gets its own
    // wait.
    ASSERT_TRUE(QTest::qWaitFor([session, only] { return session->itemById(only) == nullptr; }, 30000));
    // Relies on the row surviving under the same id, as its right side still exists; only its left
    // entry goes.
    ASSERT_TRUE(QTest::qWaitFor([session, eq] { return session->itemById(eq)->type == FileComparisonType::copyToLeft; },
                                30000));
    EXPECT_FALSE(session->itemById(eq)->left);
    EXPECT_TRUE(rowNamed(dialog, s("stay.txt")));
    EXPECT_FALSE(QFile::exists(local(s("L/only.txt"))));
    EXPECT_FALSE(QFile::exists(local(s("L/eq.txt"))));
    EXPECT_TRUE(QFile::exists(local(s("L/stay.txt"))));
    EXPECT_TRUE(QTest::qWaitFor([dialog] { return dialog->deleteProgressDialog() == nullptr; }, 30000));
    // The controller is shared by the whole process, so the question is switched on again for
    // later tests.
    SettingsController::instance().updateConfirmDeleteFilesCompare(true);
}

// Cancel while a slow copy runs: after Proceed the job is stopped, the copy
// counts as cancelled without an error sign on its row, and nothing of it is
// kept at the destination.
TEST_F(CompareActionsTest, CancelStopsTheRunningCopyWithoutErrorSigns)
{
    daemon.stop();
    QString error;
    // At 8 KiB/s the 400 KiB file needs about 50 s, longer than the 30 s wait after Proceed, so
    // reaching finish in time means the copy was cut short. The daemon is a new process, so it is
    // selected and its remotes are fetched again.
    ASSERT_TRUE(daemon.start(&error, { s("--bwlimit=8k") })) << error.toStdString();
    selectDaemon(daemon);
    ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails(true)));
    put(s("L/big.bin"), QByteArray(400 * 1024, 'b'));
    ASSERT_TRUE(QDir().mkpath(local(s("R"))));
    SyncFolderCompareDlg* dialog = open(s("L"), s("R"));
    ASSERT_TRUE(dialog);
    selectAll(dialog);
    dialog->copySelected(true);
    // Cancelling earlier could hit a copy that is still only queued; a running job also has the id
    // read next.
    ASSERT_TRUE(QTest::qWaitFor([this] { return queue.runningJobCount() == 1; }, 30000));
    const qint64 jobId = queue.info().transferItems.value(0).jobid;
    ASSERT_GT(jobId, 0);
    QDialog* confirm = dialog->showCancellationDialog();
    ASSERT_TRUE(confirm);
    auto* proceed = confirm->findChild<QAbstractButton*>(s("compareConfirmProceed"));
    ASSERT_TRUE(proceed);
    proceed->click();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->transferState() == TransferState::finish; }, 30000));
    EXPECT_TRUE(dialog->isTransferCancelled());
    // None of one copied, and the stopped copy is counted under Cancel, not as an error.
    EXPECT_EQ(dialog->transferView()->centreLabel()->text(), s("0/1, 1 Cancel."));
    const CompareItem* row = rowNamed(dialog, s("big.bin"));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->hasError);
    EXPECT_EQ(row->type, FileComparisonType::copyToRight);
    // The dialog's finish state doesn't prove that rclone has stopped, so the daemon is asked
    // about the job itself. A reply without "finished" counts as still running. Only after this
    // can the missing file be checked without racing the job.
    EXPECT_TRUE(QTest::qWaitFor([this, jobId] {
        const auto status = daemon.call(s("job/status"), { { "jobid", jobId } });
        return status.ok() && status.body.value("finished", false);
    }, 30000));
    EXPECT_FALSE(QFile::exists(local(s("R/big.bin"))));
}

} // namespace cirrodesk::test
