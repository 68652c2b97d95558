// The mount manager offscreen, against the real daemon, a real job database
// and real FUSE mounts: mounting and unmounting a row, unmounting all, a
// failed mount, and the guards around editing and deleting.
#include "ui/mounts/mount_manager_dialog.h"
#include "ui/mounts/mount_manager_table.h"

#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"

#include "core/mounts/mount_state_support.h"
#include "l10n/localization_scope.h"
#include "l10n/ui_language.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/text.h"

#include "l10n/texts.h"
#include "connections/connection_controller.h"
#include "l10n/texts.h"
#include "mounts/mount.h"
#include "mounts/mount_refresh_runner.h"
#include "mounts/rclone_mount_queue.h"
#include "mounts/unmount.h"
#include "l10n/texts.h"
#include "remotes/fetch_remote_list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using namespace std::chrono_literals;

namespace {

// Short waits for the mount and unmount flows; process-wide state put back.
class MountManagerTimingScope {
public:
    // The saved copies in the fields at the bottom of this class are taken before this body runs,
    // so the short waits set here cannot overwrite them. The queue and the record of user unmounts
    // are static and would otherwise carry over from an earlier test.
    MountManagerTimingScope()
    {
        RcloneMountQueue::gateProbeLimit = 400ms;
        RcloneMountQueue::settleCheckWait = 30ms;
        UnmountTiming::rcWait = 3s;
        UnmountTiming::checkWait = 50ms;
        UnmountTiming::trayRebuildDelay = 10ms;
        RcloneMountQueue::clear();
        UserUnmountedMounts::clearForTests();
    }
    // Runs on every way out of a test, a failed assertion included, and clears both static stores
    // again so that the next test starts without this one's rows.
    ~MountManagerTimingScope()
    {
        RcloneMountQueue::gateProbeLimit = _gate;
        RcloneMountQueue::settleCheckWait = _check;
        UnmountTiming::rcWait = _rcWait;
        UnmountTiming::checkWait = _checkWait;
        UnmountTiming::trayRebuildDelay = _tray;
        RcloneMountQueue::clear();
        UserUnmountedMounts::clearForTests();
    }

private:
    // These initialisers read the live values during member initialisation, ahead of the
    // constructor body. Moving the reads into the body after the assignments would save the short
    // waits and make them permanent for the process.
    std::chrono::milliseconds _gate = RcloneMountQueue::gateProbeLimit;
    std::chrono::milliseconds _check = RcloneMountQueue::settleCheckWait;
    std::chrono::milliseconds _rcWait = UnmountTiming::rcWait;
    std::chrono::milliseconds _checkWait = UnmountTiming::checkWait;
    std::chrono::milliseconds _tray = UnmountTiming::trayRebuildDelay;
};

// The fixture joins the daemon of the base class to the objects the manager reaches through static
// instance pointers. Tests save rows with save(), open the window with openManager() and find rows
// again by id, since a row number may change with a sort or a reload.
class MountManagerDaemonTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the controller is used.
        if (HasFatalFailure())
            return;
        // The list and the runner are members of this fixture and the static pointers do not own
        // them, so TearDown has to clear the pointers before the members are destroyed.
        FetchRemoteList::setInstance(&list);
        MountRefreshRunner::setInstance(&runner);
        // The connection's system name is empty at first and is filled in while the event loop
        // runs, so the test waits for it, at most ten seconds, before it fetches the remotes.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.selectedConnection()->os().isEmpty(); }, 10000));
        ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails()));
    }
    void TearDown() override
    {
        // Windows close first, while the list and the runner are still installed. The base
        // teardown comes last because this fixture is built on top of it.
        DialogRecorder::closeAll();
        MountRefreshRunner::setInstance(nullptr);
        FetchRemoteList::setInstance(nullptr);
        ApiDaemonTest::TearDown();
    }
    // Writes a row straight into the job database for the selected connection and returns its id.
    // Nothing is mounted by this, so a status of "mounted" is only what the record claims.
    qint64 save(const QString& remote, const QString& point, const QString& status = s("configured"), bool autoMount = false)
    {
        Mount row;
        row.rcloneInfo = controller.selectedConnectionInfo();
        row.remoteName = remote;
        row.remotePath = s("/");
        row.mountPoint = point;
        row.mountCmdType = s("mount");
        row.status = status;
        row.autoMount = autoMount ? 1 : 0;
        row.openFileManagerAfterMount = 0;
        return awaitTask(Mount::insert(row));
    }
    MountManagerDlg* openManager()
    {
        MountManagerDlg* dialog = MountManagerDlg::show(nullptr);
        // The rows can be relied on only after both the load and the reconcile are over. EXPECT is
        // used because ASSERT cannot return from a function with a result, so after a timeout the
        // dialog is still handed back.
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isLoading() && !dialog->isReconciling(); }, 30000));
        return dialog;
    }
    static int rowOf(MountManagerDlg* dialog, qint64 id)
    {
        // The index follows the model's present order and should be used at once, not kept across
        // a wait. An id that is not listed gives -1.
        const QList<MountRowView>& rows = dialog->table()->tableModel()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].id == id)
                return i;
        }
        return -1;
    }
    // Returns a copy, so a caller holds a snapshot that does not follow later reloads. A missing
    // row gives nullopt, which the deletion test uses to see that the row is gone.
    static std::optional<MountRowView> viewOf(MountManagerDlg* dialog, qint64 id)
    {
        const int row = rowOf(dialog, id);
        if (row < 0)
            return std::nullopt;
        return dialog->table()->tableModel()->rowAt(row);
    }
    static QString stateTextOf(MountManagerDlg* dialog, qint64 id)
    {
        const int row = rowOf(dialog, id);
        if (row < 0)
            return QString();
        MountManagerTableModel* model = dialog->table()->tableModel();
        // Reads the text through the model's display role, as a view would. A missing row gives an
        // empty string above, so a wait on a state text just goes on instead of crashing.
        return model->data(model->index(row, MountManagerTableModel::statusColumn), Qt::DisplayRole).toString();
    }
    static void clickPrimary(MountManagerDlg* dialog, qint64 id)
    {
        MountManagerTable* table = dialog->table();
        const int row = rowOf(dialog, id);
        // A failed assertion here leaves only this helper, not the calling test, but it keeps row
        // -1 from reaching the rectangle lookup.
        ASSERT_GE(row, 0);
        // The table's viewport receives the mouse, not the table itself, and the button is a
        // rectangle within the row, so the click is aimed at its centre.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->primaryButtonRect(row).center());
    }
    // True only when no row is mounting or unmounting, no unmount-all runs and no reconcile is
    // under way. Waits pair it with a state text, because either one alone can hold while the
    // other has yet to settle.
    static bool idle(MountManagerDlg* dialog)
    {
        return dialog->mountingIds().isEmpty() && dialog->unmountingIds().isEmpty() && !dialog->unmountAllBusy()
            && !dialog->isReconciling();
    }

    // Members are built from top to bottom and destroyed in reverse. The timing scope therefore
    // surrounds everything else, and the cleanup goes first, while the database and the runner
    // still exist.
    MountManagerTimingScope timing;
    MountStateDatabase database { environment.root() };
    DialogRecorder presenter;
    FetchRemoteList list;
    MountRefreshRunner runner;
    MountStateCleanup cleanup;
};

// Without saved mounts the manager says so in full: every line of the text
// inside its label, none cut through the middle.
TEST_F(MountManagerDaemonTest, TheEmptyManagersTextShowsWhole)
{
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::spanish));
    MountManagerDlg* dialog = openManager();
    ASSERT_TRUE(dialog);
    dialog->resize(520, 400);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // laid out at the new size
    auto* text = dialog->findChild<QLabel*>(s("mountManagerEmptyText"));
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->isVisible());
    const QFontMetrics fm(text->font());
    // The height of 10000 is only headroom: the text wraps at the label's present width, and the
    // rectangle that comes back has the height all its lines need.
    const QRect needed = fm.boundingRect(QRect(0, 0, text->width(), 10000), Qt::TextWordWrap | Qt::AlignCenter,
                                         text->text());
    EXPECT_GE(text->height(), needed.height()) << text->text().toStdString();
    // Keeps the height check from being met by a very narrow, tall label. With the dialog 520
    // wide, the label needs the text's one-line width or 260, whichever is smaller.
    EXPECT_GE(text->width(), std::min(fm.horizontalAdvance(text->text()), dialog->width() / 2));
    // Closing does not promise that the window is gone at once. The QPointer turns null when the
    // object is destroyed, which gives the wait below something to test.
    const QPointer<MountManagerDlg> closed(dialog);
    dialog->close();
    // Back to English once the closed dialog is gone.
    ASSERT_TRUE(QTest::qWaitFor([&closed] { return closed.isNull(); }, 5000));
    LocalizationScope::instance().applyUiLanguage(0);
}

TEST_F(MountManagerDaemonTest, MountGivesMountedAndUnmountGivesNotMounted)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString point = environment.root() + s("/manager mount");
    // Registered before anything is mounted, so the cleanup knows the path even when an assertion
    // ends the test early.
    cleanup.points.append(point);
    const qint64 id = save(s("mem"), point);
    MountManagerDlg* dialog = openManager();
    ASSERT_EQ(dialog->mounts().size(), 1);
    EXPECT_EQ(stateTextOf(dialog, id), s("Not mounted"));
    EXPECT_EQ(dialog->summaryLabel()->text(), s("1 mounts · 0 mounted · 0 need attention"));

    clickPrimary(dialog, id);
    // Checked with no wait after the click: the row has to show the running mount at once and its
    // button has to be off, so that a second click cannot start the same mount again.
    EXPECT_EQ(stateTextOf(dialog, id), s("Mounting…"));
    EXPECT_FALSE(mountPrimaryEnabled(viewOf(dialog, id)->state));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(dialog) && stateTextOf(dialog, id) == s("Mounted"); }, 60000))
        << stateTextOf(dialog, id).toStdString() << " / " << presenter.shownTexts.join(s(" | ")).toStdString();
    // The text in the window is not enough by itself, so the system's mount list and the stored
    // status are checked as well.
    EXPECT_TRUE(mountStateListedAsFuse(point));
    EXPECT_EQ(*awaitTask(Mount::getMount(id))->status, s("mounted"));
    EXPECT_EQ(dialog->summaryLabel()->text(), s("1 mounts · 1 mounted · 0 need attention"));

    // A mounted row is neither edited nor deleted, by menu, key or double-click.
    int editorOpened = 0;
    // Stands in for the editor window: it counts the call and reports false, so any path that gets
    // past the guard shows up in the counter.
    MountManagerHooks::openMountEditor = [&](QPointer<QWidget>, MountDialog::Inputs) -> QCoro::Task<bool> {
        ++editorOpened;
        co_return false;
    };
    const qsizetype dialogsBefore = presenter.shown.size();
    const MountRowView mounted = *viewOf(dialog, id);
    // The row menu already disables these two items for a mounted row. Calling onMenu directly
    // goes round that and tests the dialog's own guard.
    dialog->onMenu(mounted, MountMenuAction::delete_);
    dialog->onMenu(mounted, MountMenuAction::edit);
    // The Delete key acts on the current row, so the row has to be made current first, or the key
    // press would prove nothing.
    dialog->table()->setCurrentIndex(dialog->table()->tableModel()->index(rowOf(dialog, id), 1));
    QTest::keyClick(dialog->table(), Qt::Key_Delete);
    // The handlers are also entered directly with a fresh record. Each has to refuse by itself,
    // since a handler that asked for confirmation would add to the shown dialogs counted below.
    awaitTask(MountManagerDlg::handleDelete(dialog, *awaitTask(Mount::getMount(id))));
    awaitTask(MountManagerDlg::handleEdit(dialog, *awaitTask(Mount::getMount(id))));
    QTest::qWait(50); // quiet period: no dialog or editor opens for a busy row
    EXPECT_EQ(presenter.shown.size(), dialogsBefore);
    EXPECT_EQ(editorOpened, 0);
    // Copy path puts the mount point on the clipboard.
    dialog->onMenu(mounted, MountMenuAction::copyPath);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), point);

    // The same button now unmounts, because its action follows from the row's state.
    clickPrimary(dialog, id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(dialog) && stateTextOf(dialog, id) == s("Not mounted"); }, 60000))
        << stateTextOf(dialog, id).toStdString();
    EXPECT_FALSE(mountStateListedAsFuse(point));
    // The record keeps the word "unmounted" while the window says "Not mounted". Without auto
    // mount, that status and "configured" lead to the same text.
    EXPECT_EQ(*awaitTask(Mount::getMount(id))->status, s("unmounted"));
}

TEST_F(MountManagerDaemonTest, UnmountAllDisablesItsButtonAndThenEveryRowIsOff)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString first = environment.root() + s("/all one");
    const QString second = environment.root() + s("/all two");
    cleanup.points += { first, second };
    // Auto-mount rows: once the user took them down they show off, not disconnected.
    const qint64 a = save(s("mem"), first, s("configured"), true);
    const qint64 b = save(s("local"), second, s("configured"), true);
    MountManagerDlg* dialog = openManager();
    EXPECT_EQ(stateTextOf(dialog, a), s("Disconnected"));
    clickPrimary(dialog, a);
    // The second click does not wait for the first mount to finish, so both rows are under way
    // together and each has to reach its own end.
    clickPrimary(dialog, b);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return idle(dialog) && stateTextOf(dialog, a) == s("Mounted") && stateTextOf(dialog, b) == s("Mounted"); },
        60000))
        << presenter.shownTexts.join(s(" | ")).toStdString();

    QTest::mouseClick(dialog->unmountAllButton(), Qt::LeftButton);
    // Checked before any wait: the button goes off and both rows change at once, not one by one as
    // each unmount gets its turn.
    EXPECT_FALSE(dialog->unmountAllButton()->isEnabled());
    EXPECT_EQ(stateTextOf(dialog, a), s("Unmounting…"));
    EXPECT_EQ(stateTextOf(dialog, b), s("Unmounting…"));
    // The rows as the reload after the unmount read them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return idle(dialog) && stateTextOf(dialog, a) == s("Not mounted") && stateTextOf(dialog, b) == s("Not mounted");
        },
        60000))
        << stateTextOf(dialog, a).toStdString() << " / " << stateTextOf(dialog, b).toStdString();
    // The idle check covers the busy flag of the unmount-all, and this line checks that the button
    // follows it and can be used again.
    EXPECT_TRUE(dialog->unmountAllButton()->isEnabled());
    EXPECT_EQ(stateTextOf(dialog, a), s("Not mounted"));
    EXPECT_EQ(stateTextOf(dialog, b), s("Not mounted"));
    EXPECT_FALSE(mountStateListedAsFuse(first));
    EXPECT_FALSE(mountStateListedAsFuse(second));
    EXPECT_FALSE(presenter.anyContains(s("Unmount all failed")));
}

TEST_F(MountManagerDaemonTest, AFailedMountShowsItsErrorWithTheTime)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    // The mount folder's parent is a file: the folder cannot be made.
    ApiDaemonTest::writeFile(environment.root() + s("/plain file"), "x");
    // The path runs through a regular file, so creating the folder fails. No cleanup point is
    // registered, as no mount can come to exist there.
    const qint64 id = save(s("mem"), environment.root() + s("/plain file/mount"));
    MountManagerDlg* dialog = openManager();
    clickPrimary(dialog, id);
    // Wait for the reload that brings the stored error and its time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return idle(dialog) && stateTextOf(dialog, id) == s("Error") && viewOf(dialog, id)->lastErrorAt; }, 60000))
        << stateTextOf(dialog, id).toStdString();
    const Mount stored = *awaitTask(Mount::getMount(id));
    EXPECT_EQ(*stored.status, s("error"));
    ASSERT_TRUE(stored.lastError.hasValue());
    // The message shows the error without surrounding white space, while the stored text may end
    // in a line break, so the stored text is trimmed before the two are compared.
    EXPECT_TRUE(presenter.anyContains(s("Mount failed: ") + stored.lastError->trimmed()))
        << presenter.shownTexts.join(s(" | ")).toStdString();

    // One moment is used for both the line and the expected time. With two readings, a midnight in
    // between could make one show the date and the other only the hour.
    const QDateTime now = QDateTime::currentDateTime();
    const std::optional<MountSecondLine> line = mountSecondLine(*viewOf(dialog, id), now, textsOf(dialog));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->kind, MountSecondLine::Kind::error);
    // Only the end is compared, because the words before the time come from the failure itself and
    // can differ between systems.
    EXPECT_TRUE(line->text.endsWith(s(" · ") + formatMountErrorTime(*viewOf(dialog, id)->lastErrorAt, now)))
        << line->text.toStdString();
    EXPECT_EQ(dialog->summaryLabel()->text(), s("1 mounts · 0 mounted · 1 need attention"));
}

// An unmount that fails leaves the mount in place: the row shows the error
// with its time, and no reload reads it back as mounted. The system lists an
// rclone FUSE mount rclone does not know (an orphan), and the system's
// unmount tools (the test's own, first on the search path) fail.
TEST_F(MountManagerDaemonTest, AFailedUnmountKeepsItsErrorVisible)
{
    const QString tools = environment.makeDir(s("tools"));
    for (const char* name : { "fusermount3", "fusermount", "umount" }) {
        QFile file(tools + u'/' + s(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 1\n");
        file.close();
        // setPermissions replaces the whole set, so read and write are named along with execute.
        // Without the execute bit the search would pass over the script and find the system's real
        // tool.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray searchPath = qgetenv("PATH");
    // The test's folder goes in front, so its failing scripts are found before the real tools,
    // while other programs are still found further along.
    qputenv("PATH", tools.toLocal8Bit() + ':' + searchPath);
    // Puts the path back from a destructor, because a failed ASSERT returns from the middle of the
    // test and would skip a plain call at its end.
    struct RestorePath {
        QByteArray value;
        ~RestorePath() { qputenv("PATH", value); }
    } restorePath { searchPath };
    const QString point = environment.root() + s("/held mount");
    MountStatePlatform platform;
    // The table is scripted: it lists the point as an rclone FUSE mount although the test mounts
    // nothing there, so the daemon has no mount of its own to take down.
    platform.scriptedTable = QList<MountTableEntry> { { s("/"), s("ext4"), s("/dev/sda1") },
                                                      { point, s("fuse.rclone"), s("mem:") } };
    // Declared after the platform it points to, so it is destroyed first and the pointer is never
    // left on a dead object.
    MountStatePlatformScope platformScope(&platform);
    // Saved as "mounted" to agree with the scripted table, so that the reconcile on opening leaves
    // the row as it is. The first assertion on the state text depends on this.
    const qint64 id = save(s("mem"), point, s("mounted"));

    MountManagerDlg* dialog = openManager();
    ASSERT_EQ(stateTextOf(dialog, id), s("Mounted"));
    clickPrimary(dialog, id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(dialog) && stateTextOf(dialog, id) == s("Error"); }, 60000))
        << stateTextOf(dialog, id).toStdString();
    EXPECT_TRUE(presenter.anyContains(s("unmount failed"))) << presenter.shownTexts.join(s(" | ")).toStdString();
    // Shows that commands were tried through the platform, so the error does not come from an
    // unmount given up before it began.
    EXPECT_FALSE(platform.runs.isEmpty());
    ASSERT_TRUE(viewOf(dialog, id)->lastErrorAt);
    // The error also has to be in the database, or the next load would bring the row back with its
    // old status.
    const Mount stored = *awaitTask(Mount::getMount(id));
    EXPECT_EQ(*stored.status, s("error"));
}

TEST_F(MountManagerDaemonTest, EditAndDeleteRunOnlyWhileTheManagerIsOpen)
{
    const qint64 id = save(s("mem"), environment.root() + s("/kept"));
    const qint64 gone = save(s("mem"), environment.root() + s("/deleted"));
    QList<std::pair<int, std::optional<qint64>>> editorCalls;
    MountManagerHooks::openMountEditor = [&](QPointer<QWidget>, MountDialog::Inputs inputs) -> QCoro::Task<bool> {
        // An edit fills one id and a duplicate the other, so the one that is set is recorded. The
        // panel index tells the calls apart: an edit of the row is recorded as -2 with its id, a
        // duplicate as -1 with the same id.
        editorCalls.append({ inputs.panelIndex, inputs.editMountId ? inputs.editMountId : inputs.duplicateFromMountId });
        co_return false;
    };
    MountManagerDlg* dialog = openManager();

    // Double-clicking an off row edits it; duplicate is always offered.
    const int row = rowOf(dialog, id);
    ASSERT_GE(row, 0);
    // Aims at the middle of a cell in column 1, so the double-click goes to the row and not to its
    // primary button.
    QTest::mouseDClick(dialog->table()->viewport(), Qt::LeftButton, {},
                       dialog->table()->visualRect(dialog->table()->tableModel()->index(row, 1)).center());
    dialog->onMenu(*viewOf(dialog, id), MountMenuAction::duplicate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorCalls.size() == 2; }, 5000));
    EXPECT_EQ(editorCalls[0], (std::pair<int, std::optional<qint64>> { -2, id }));
    EXPECT_EQ(editorCalls[1], (std::pair<int, std::optional<qint64>> { -1, id }));

    // A confirmation answered after the manager closed deletes nothing.
    dialog->onMenu(*viewOf(dialog, id), MountMenuAction::delete_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.buttonOfLast(s("Delete")) != nullptr; }, 5000));
    EXPECT_TRUE(presenter.anyContains(s("Are you sure you want to delete the mount config?")));
    // Fetched before the manager closes. The confirmation stays open after it, which is what lets
    // the answer arrive too late.
    QAbstractButton* confirm = presenter.buttonOfLast(s("Delete"));
    dialog->close();
    confirm->click();
    QTest::qWait(200); // quiet period: a deletion would land in this time
    EXPECT_TRUE(awaitTask(Mount::getMount(id)).has_value());

    // Confirmed while open, it is deleted and the list reloads.
    MountManagerDlg* again = openManager();
    again->onMenu(*viewOf(again, gone), MountMenuAction::delete_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.buttonOfLast(s("Delete")) != nullptr; }, 5000));
    presenter.buttonOfLast(s("Delete"))->click();
    // Two rows were saved, so one left and the deleted id missing together show that the list was
    // reloaded and the right row went.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->mounts().size() == 1 && !viewOf(again, gone); }, 10000));
    EXPECT_FALSE(awaitTask(Mount::getMount(gone)).has_value());
    EXPECT_TRUE(awaitTask(Mount::getMount(id)).has_value());
}

TEST_F(MountManagerDaemonTest, OpenFolderHandsOnlyAnAbsolutePathToTheOpener)
{
    QStringList opened;
    // Takes the place of the real opener: it records the path and reports success, so no file
    // manager is started by the test.
    MountManagerHooks::openFolder = [&](const QString& path) {
        opened.append(path);
        return true;
    };
    const qint64 id = save(s("mem"), s("relative/-rf x;y"));
    MountManagerDlg* dialog = openManager();
    // Only this copy of the row is changed to mounted, which is enough because onDoubleTap works
    // from the row it is given. No real mount is needed.
    MountRowView mounted = *viewOf(dialog, id);
    mounted.state = MountRowState::mounted;
    mounted.mountPoint = s("relative/-rf x;y");
    dialog->onDoubleTap(mounted);
    // A relative path must not reach the opener at all, since one that starts with a dash could be
    // read as an option. The user gets a message instead.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(presenter.anyContains(s("Failed to open mount path")));

    mounted.mountPoint = s("/tmp/some mount; rm -rf x");
    dialog->onDoubleTap(mounted);
    // The absolute path arrives as one unchanged string: the spaces and the semicolon are neither
    // split, quoted nor dropped.
    EXPECT_EQ(opened, QStringList { s("/tmp/some mount; rm -rf x") });
}

// The screenshot of the manager with a mounted row that has a refresh
// warning, an error row and a disconnected row. Written to the path in
// CIRRODESK_MOUNT_MANAGER_SHOT when it is set.
TEST_F(MountManagerDaemonTest, TheManagerShowsMountedErrorAndDisconnectedRows)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString point = environment.root() + s("/shot mount");
    cleanup.points.append(point);
    const qint64 mountedId = save(s("mem"), point);
    Mount failed;
    failed.rcloneInfo = controller.selectedConnectionInfo();
    failed.remoteName = s("local");
    failed.remotePath = s("Projects/2026");
    failed.mountPoint = environment.root() + s("/projects");
    failed.mountCmdType = s("mount");
    failed.status = s("configured");
    const qint64 errorId = awaitTask(Mount::insert(failed));
    // The row is inserted as "configured" and then moved to "error" with a message of two lines,
    // which gives the row's second line a line break to fold.
    awaitTask(Mount::updateStatus(errorId, s("error"), s("mount point is not empty\nchoose an empty folder")));
    // Auto mount is on and no unmount by the user is recorded, so "unmounted" reads as
    // disconnected here and not as off.
    const qint64 offId = save(s("secret"), environment.root() + s("/vault"), s("unmounted"), true);

    MountManagerDlg* dialog = openManager();
    dialog->resize(964, 420);
    clickPrimary(dialog, mountedId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(dialog) && stateTextOf(dialog, mountedId) == s("Mounted"); }, 60000));

    // A second VFS of the same fs: the runner warns.
    MountRefreshFunctions functions;
    functions.readMounts = []() -> QCoro::Task<QList<Mount>> { co_return co_await Mount::getAll(); };
    functions.listActiveVfs = []() -> QCoro::Task<std::optional<QStringList>> {
        // The normalised name below is "mem:", and this list holds both "mem:" and "mem:[1]". Two
        // entries for one source leave the runner unable to tell which belongs to the mount, and
        // it records "duplicate".
        co_return QStringList { s("mem:"), s("mem:[1]") };
    };
    functions.refreshVfs = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    functions.fetchNormalizedFs = [](QString) -> QCoro::Task<std::optional<QString>> { co_return s("mem:"); };
    functions.prepareMountFs = [](const QString& name, const QString&) { return name + s(":"); };
    functions.now = [] { return QDateTime::currentDateTime(); };
    functions.isCliServed = [](const Mount&) { return false; };
    // Read again after the mount, so that the update carries the current record and not the one
    // from before the click.
    Mount withInterval = *awaitTask(Mount::getMount(mountedId));
    withInterval.refreshIntervalSec = 60;
    awaitTask(Mount::update(withInterval));
    MountRefreshRunner warner(functions);
    MountRefreshRunner::setInstance(&warner);
    // Runs one pass by hand, so the warning is there without waiting for a timer.
    awaitTask(warner.tickForTest());
    ASSERT_EQ(warner.warnings().value(mountedId), s("duplicate"));
    // Opened after the tick so that its rows are read with the warning in place. The first dialog
    // stays in use and does the unmount at the end.
    MountManagerDlg* shot = openManager();
    shot->resize(shot->width(), 420);
    EXPECT_EQ(viewOf(shot, mountedId)->refreshWarning,
              s("Another mount uses the same source, so new files are not refreshed"));
    EXPECT_EQ(stateTextOf(shot, errorId), s("Error"));
    EXPECT_EQ(stateTextOf(shot, offId), s("Disconnected"));
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // laid out before the picture
    const QPixmap image = shot->grab();
    EXPECT_FALSE(image.isNull());
    const QString path = qEnvironmentVariable("CIRRODESK_MOUNT_MANAGER_SHOT");
    // With the variable unset or empty nothing is written, but the picture is still taken and
    // checked.
    if (!path.isEmpty()) {
        EXPECT_TRUE(image.save(path));
    }
    // The warner is a local object, so the pointer goes back to the fixture's runner before the
    // test ends and destroys it.
    MountRefreshRunner::setInstance(&runner);
    shot->close();
    clickPrimary(dialog, mountedId);
    EXPECT_TRUE(QTest::qWaitFor([&] { return idle(dialog) && stateTextOf(dialog, mountedId) == s("Not mounted"); }, 60000));
}

} // namespace
