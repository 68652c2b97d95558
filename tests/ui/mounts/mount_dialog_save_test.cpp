// The mount editor's Save, Save and mount and Cancel against the real rclone
// daemon, a real job database and real FUSE mounts; its kind switch and media
// cache size against the real daemon and a loopback fake that answers as a
// newer rclone; and its driver check on a platform with scripted probes.
#include "ui/mounts/mount_dialog.h"

#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/mounts/auto_mount_row.h"
#include "ui/mounts/mount_form_body.h"
#include "ui/mounts/mount_option_field.h"

#include "core/mounts/mount_state_support.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/text.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "connections/connection_controller.h"
#include "db/job_database.h"
#include "mounts/mount.h"
#include "mounts/mount_controller.h"
#include "mounts/mount_option_catalog.h"
#include "mounts/rclone_mount_queue.h"
#include "mounts/unmount.h"
#include "platform/linux_platform.h"
#include "remotes/fetch_remote_list.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using namespace std::chrono_literals;

namespace {

// The type is 64-bit so that products stay 64-bit too: 100 * kMountSaveGiB is 107374182400, far
// beyond a 32-bit int.
constexpr qint64 kMountSaveGiB = 1024LL * 1024 * 1024;

// Gives one test its own job database below the given folder and puts the process-wide hooks back
// at the end. The folder must outlive the scope; the fixtures ensure this by passing the root of
// the environment they inherit, which is destroyed after their own members.
class MountSaveDatabaseScope {
public:
    explicit MountSaveDatabaseScope(const QString& folder)
    {
        // Dropped before the test starts, so that it does not go on with instances an earlier test
        // left in the process.
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
        // The folder is captured by value because the hook is called long after the constructor's
        // argument is gone.
        JobDatabase::debugSupportDirectory = [folder] { return folder + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [folder] { return folder + QStringLiteral("/documents"); };
    }
    ~MountSaveDatabaseScope()
    {
        // The close is awaited while the hooks still name the test's folders. Clearing them first
        // would leave the database open with its folder hooks already gone.
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
    }
};

// The mount flow's waits shortened; process-wide mount state put back.
class MountSaveTimingScope {
public:
    MountSaveTimingScope()
    {
        // The old limits are already saved here: the default initializers of _gate and _tray run
        // before the constructor's body.
        RcloneMountQueue::gateProbeLimit = 2s;
        UnmountTiming::trayRebuildDelay = 10ms;
        // The queue is process-wide, so it is emptied at both ends: nothing queued by an earlier
        // test gets in and nothing from this one leaks out.
        RcloneMountQueue::clear();
    }
    ~MountSaveTimingScope()
    {
        RcloneMountQueue::gateProbeLimit = _gate;
        UnmountTiming::trayRebuildDelay = _tray;
        RcloneMountQueue::clear();
    }

private:
    // These initializers are what saves the values to restore. Moving the reads below the
    // assignments in the constructor would save the shortened limits instead.
    std::chrono::milliseconds _gate = RcloneMountQueue::gateProbeLimit;
    std::chrono::milliseconds _tray = UnmountTiming::trayRebuildDelay;
};

// Types a value into the option field of a flag, as the user would.
void mountSaveTypeOption(MountDialog* dialog, const QString& flag, const QString& text)
{
    // A failed assertion returns only from this helper, not from the calling test, which goes on
    // with the option untyped.
    const MountOptionSpec* spec = mountOptionByFlag(flag);
    ASSERT_NE(spec, nullptr) << flag.toStdString();
    dialog->formBody()->selectGroup(spec->group);
    MountOptionField* field = dialog->formBody()->field(flag);
    ASSERT_NE(field, nullptr) << flag.toStdString();
    ASSERT_NE(field->textEditor(), nullptr) << flag.toStdString();
    field->textEditor()->setText(text);
    // QLineEdit::setText emits textChanged but not textEdited, which Qt keeps for user input, so
    // the signal is sent by hand. Without it the dialog could miss that the value was set by the
    // user.
    emit field->textEditor()->textEdited(text);
}

// Picks a mount type by its exact text, so "mount" does not match "cmount" or "nfsmount". findText
// gives -1 for a type that is not offered, which fails the assertion.
void mountSaveChooseType(MountDialog* dialog, const QString& type)
{
    const int index = dialog->mountTypeCombo()->findText(type);
    ASSERT_GE(index, 0) << type.toStdString();
    dialog->mountTypeCombo()->setCurrentIndex(index);
    // Changing the index from code does not emit activated, which QComboBox sends only for a
    // user's choice, so it is emitted here.
    emit dialog->mountTypeCombo()->activated(index);
}

// ---- Saving and mounting through the real daemon ------------------------------------------

class MountDialogSaveDaemonTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // lines below would go on with a fixture that is half set up.
        if (HasFatalFailure())
            return;
        controller.selectedConnection()->setOs(s("linux"));
        MountController::setInstance(&mountController);
        // The mount types must be known before an editor opens, since openFor picks "mount" from
        // the combo box and fails if it is not listed.
        awaitTask(mountController.fetchMountOptions());
        ASSERT_TRUE(mountController.mountOptions().has_value());
        // The list is a member of the fixture, so the global pointer to it must be taken back in
        // TearDown before the member is destroyed.
        FetchRemoteList::setInstance(&list);
        ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails()));
    }
    void TearDown() override
    {
        // Dialogs go first, while the remote list and mount controller they may still use are set.
        // The two pointers are cleared next, before the fixture's members die.
        DialogRecorder::closeAll();
        FetchRemoteList::setInstance(nullptr);
        MountController::setInstance(nullptr);
        ApiDaemonTest::TearDown();
    }
    // A new mount of remote at target/name, "mount" as its type.
    MountDialog* openFor(const QString& remote, const QString& target, const QString& name)
    {
        MountDialog* dialog = MountDialog::show(nullptr, -1);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        // The default target folder arrives asynchronously. Waiting for it keeps a late default
        // from racing with the text typed below.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->targetFolderField()->text().isEmpty(); }, 10000));
        dialog->chooseRemote(remote);
        mountSaveChooseType(dialog, s("mount"));
        dialog->targetFolderField()->setText(target);
        // Set after chooseRemote, because choosing a remote also fills in the folder name and
        // would replace this one.
        dialog->folderNameField()->setText(name);
        return dialog;
    }

    // Members are destroyed from the last to the first, after TearDown: the mount cleanup goes
    // while the database scope still stands, and the database is closed before the shortened waits
    // are put back.
    MountSaveTimingScope timing;
    MountSaveDatabaseScope database { environment.root() };
    MountController mountController;
    FetchRemoteList list;
    DialogRecorder presenter;
    MountStateCleanup cleanup;
};

TEST_F(MountDialogSaveDaemonTest, SaveAndMountOfAMemoryRemoteMountsClosesAndTellsWhere)
{
    CIRRODESK_TEST_NEEDS_FUSE();
    const QString target = environment.makeDir(s("mounts"));
    const QString point = target + s("/mem");
    // Registered before anything is mounted, so the cleanup knows the point even when an assertion
    // ends the test early.
    cleanup.points.append(point);
    // A QPointer, because the dialog may be deleted once it closes. The wait below accepts either
    // a null pointer or a hidden dialog as closed.
    QPointer<MountDialog> dialog = openFor(s("mem"), target, s("mem"));
    ASSERT_TRUE(dialog);
    // The spy is attached before the click so that it can't miss the signal, and its records stay
    // readable after the dialog is gone.
    QSignalSpy finished(dialog.data(), &QDialog::finished);

    QTest::mouseClick(dialog->saveAndMountButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 60000));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));
    EXPECT_TRUE(mountStateListedAsFuse(point));
    EXPECT_TRUE(presenter.anyContains(s("Mount (") + point + s(")")));
    EXPECT_TRUE(presenter.anyContains(s("Drive mounted successfully.")));
    const QList<Mount> rows = awaitTask(Mount::getAll());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(*rows[0].mountPoint, point);
    // The row is tied to the connection it was saved under, not only to the remote and the mount
    // point.
    EXPECT_EQ(*rows[0].rcloneInfo, controller.selectedConnectionInfo());
}

TEST_F(MountDialogSaveDaemonTest, AFailedSaveAndMountLeavesNoRowNoFolderAndCancelReportsTrue)
{
    // An sftp server that is not there: the sign-in check cannot connect, so
    // the mount is sent and rclone itself fails it.
    const quint16 port = pickFreeLoopbackPort();
    // With obscure set, rclone stores the plain password in its obscured form; nonInteractive
    // keeps the call from waiting for answers to config questions.
    ASSERT_TRUE(daemon.call(s("config/create"),
                            { { "name", "box" },
                              { "type", "sftp" },
                              { "parameters",
                                { { "host", "127.0.0.1" }, { "port", QString::number(port).toStdString() }, { "user", "me" },
                                  { "pass", randomToken(12).toStdString() } } },
                              { "opt", { { "obscure", true }, { "nonInteractive", true } } } })
                    .ok());
    // SetUp read the remotes before "box" existed, so they are read again; otherwise the editor
    // would work from a list without it.
    ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails()));
    // Only a path, not a folder made by the test as in the successful case, so the mount flow has
    // to make the folders itself before rclone fails.
    const QString target = environment.root() + s("/targets");
    const QString point = target + s("/box");
    cleanup.points.append(point);
    QPointer<MountDialog> dialog = openFor(s("box"), target, s("box"));
    ASSERT_TRUE(dialog);

    // The click is delivered synchronously, so the busy state checked next must be set before the
    // handler first waits for anything.
    QTest::mouseClick(dialog->saveAndMountButton(), Qt::LeftButton);
    // One press acts once: both save buttons wait for the attempt.
    EXPECT_TRUE(dialog->saveBusy());
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_FALSE(dialog->saveAndMountButton()->isEnabled());
    QTest::mouseClick(dialog->saveAndMountButton(), Qt::LeftButton);
    // Needs the dialog to be alive as well as idle: a failed attempt must leave the editor open,
    // so one that closed and was deleted runs into the timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && !dialog->saveBusy(); }, 90000));

    ASSERT_TRUE(dialog->isVisible());
    // The flag stays set although the row has been removed again, as the empty table below shows.
    // Cancel at the end of the test then reports Accepted instead of Rejected.
    EXPECT_TRUE(dialog->rowInsertedByMount());
    EXPECT_TRUE(dialog->saveAndMountButton()->isEnabled());
    EXPECT_TRUE(awaitTask(Mount::getAll()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(point));
    EXPECT_FALSE(mountStateListedAsFuse(point));
    // The alert carries this attempt's own reason from rclone.
    bool detailed = false;
    // Both parts must appear in the texts of one dialog. The port was picked for this test, so
    // finding it ties the message to this attempt and not to some general failure.
    for (const QString& texts : presenter.shownTexts)
        detailed = detailed || (texts.contains(s("Mount failed: ")) && texts.contains(QString::number(port)));
    EXPECT_TRUE(detailed) << presenter.shownTexts.join(s(" | ")).toStdString();

    QSignalSpy finished(dialog.data(), &QDialog::finished);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));
}

// A row is inserted directly, then the editor is filled with the same connection, remote, path and
// mount point. Save must find that row and update it instead of adding a second one.
TEST_F(MountDialogSaveDaemonTest, ANewMountOfASavedPlaceUpdatesThatRowWithItsOptions)
{
    const QString target = environment.makeDir(s("places"));
    const QString point = target + s("/mem");
    Mount saved;
    saved.rcloneInfo = controller.selectedConnectionInfo();
    saved.remoteName = s("mem");
    saved.remotePath = s("/");
    saved.mountPoint = point;
    saved.mountCmdType = s("mount");
    saved.customFlags = QString();
    saved.autoMount = 0;
    // A recorded failure is planted so the end of the test can tell that a plain Save changes the
    // options but keeps the status and error of the last mount attempt.
    saved.status = Mount::kError;
    saved.lastError = s("earlier failure");
    const qint64 id = awaitTask(Mount::insert(saved));
    ASSERT_GT(id, 0);

    QPointer<MountDialog> dialog = openFor(s("mem"), target, s("mem"));
    ASSERT_TRUE(dialog);
    dialog->remotePathField()->setText(s("/"));
    // Clicked rather than set, so the value takes the user's route from the check box to the
    // dialog, and from there to the row as 1.
    dialog->autoMountRow()->checkbox()->click();
    ASSERT_TRUE(dialog->autoMount());
    dialog->customFlagsField()->setText(s("--vfs-read-ahead 64M"));
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }, 30000));
    EXPECT_EQ(finished.first().first().toInt(), int(QDialog::Accepted));

    const QList<Mount> rows = awaitTask(Mount::getAll());
    ASSERT_EQ(rows.size(), 1);
    // The same id proves an update in place; deleting and inserting again could also leave one
    // row, but under a new id.
    EXPECT_EQ(*rows[0].id, id);
    EXPECT_EQ(*rows[0].autoMount, 1);
    EXPECT_EQ(*rows[0].customFlags, s("--vfs-read-ahead 64M"));
    EXPECT_EQ(*rows[0].status, Mount::kError);
    EXPECT_EQ(*rows[0].lastError, s("earlier failure"));
    EXPECT_FALSE(mountStateListedAsFuse(point));
}

TEST_F(MountDialogSaveDaemonTest, ThisRcloneCannotTellTheCacheDiskSoMediaGetsTheDefaultWithItsNote)
{
    MountDialog* dialog = MountDialog::show(nullptr, -1);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->targetFolderField()->text().isEmpty(); }, 10000));
    dialog->selectKind(s("media"));
    // The kind changes only after the cache size has been worked out through the daemon, so the
    // test waits for the form values instead of reading them right after selectKind.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->formValues().isMedia(); }, 15000));
    EXPECT_EQ(dialog->formValues().values.value(s("vfs-cache-max-size")), std::optional<QString>(s("50G")));
    // The size alone can't tell the cases apart: 50G is also the result for a disk with 100 GiB
    // free. The warning shows that this one is the default.
    EXPECT_EQ(dialog->mediaCacheWarning(), std::optional<MediaCacheWarning>(MediaCacheWarning::unknownSpace));
    EXPECT_EQ(dialog->notes().value(s("vfs-cache-max-size")),
              s("Could not read the free space of the cache disk, so a default value was used."));
}

// ---- Kind and cache size against a newer rclone ---------------------------------------

class MountDialogKindFakeTest : public ApiFakeServerTest {
protected:
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        controller.selectedConnection()->setOs(s("linux"));
        // The first of two linked answers: the cache folder named here is the one that the disk
        // usage route below accepts.
        server.route("POST", s("/config/paths"), [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json(
                { { "cache", "/srv/rclone-cache" }, { "config", "/srv/rclone.conf" }, { "temp", "/tmp" } });
        });
        // Any folder but the cache folder gets an error, so asking about the wrong disk can't
        // produce the expected size. The handler reads the member at each request, which lets a
        // test change the free space between dialogs.
        server.route("POST", s("/core/du"), [this](const FakeHttpServer::Request& request) {
            const std::string dir = request.json().value("dir", "");
            if (dir != "/srv/rclone-cache")
                return FakeHttpServer::Response::json({ { "error", "no such folder" } }, 500);
            return FakeHttpServer::Response::json(
                { { "dir", dir }, { "info", { { "Available", available }, { "Free", available + 1 }, { "Total", available * 4 } } } });
        });
        // Read from the member at request time as well, so a test sets changeNotify before it
        // chooses the remote.
        server.route("POST", s("/operations/fsinfo"), [this](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json({ { "Name", "box" }, { "Features", { { "ChangeNotify", changeNotify } } } });
        });
    }
    void TearDown() override
    {
        DialogRecorder::closeAll();
        ApiFakeServerTest::TearDown();
    }
    MountDialog* openNew()
    {
        MountDialog* dialog = MountDialog::show(nullptr, -1);
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->targetFolderField()->text().isEmpty(); }, 10000));
        }
        return dialog;
    }

    // In bytes, as core/du reports it. With this default the fake disk has 100 GiB available out
    // of 400.
    qint64 available = 100 * kMountSaveGiB;
    bool changeNotify = false;
    MountSaveDatabaseScope database { environment.root() };
    DialogRecorder presenter;
};

TEST_F(MountDialogKindFakeTest, WithoutARemoteBothSavesAskForOne)
{
    // This daemon has no remotes: nothing is selected.
    MountDialog* dialog = openNew();
    ASSERT_NE(dialog, nullptr);
    ASSERT_FALSE(dialog->selectedRemote().has_value());
    for (QPushButton* button : { dialog->saveButton(), dialog->saveAndMountButton() }) {
        // Cleared for the second button, which could otherwise pass on the alert left by the
        // first.
        presenter.shownTexts.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(presenter.anyContains(s("Remote Selection Required")));
        EXPECT_TRUE(presenter.anyContains(
            s("To proceed with the mount, you need to select a remote. Please select a remote and try again.")));
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_TRUE(awaitTask(Mount::getAll()).isEmpty());
}

// Sets two options by hand, asks for the media kind twice, and answers Cancel the first time and
// OK the second. The number in the question must match the options typed here.
TEST_F(MountDialogKindFakeTest, SwitchingOverTwoSetValuesAsksWithTwoAndCancelChangesNothing)
{
    MountDialog* dialog = openNew();
    ASSERT_NE(dialog, nullptr);
    mountSaveTypeOption(dialog, s("dir-cache-time"), s("7m"));
    mountSaveTypeOption(dialog, s("vfs-cache-max-age"), s("3h"));
    const MountFormValues before = dialog->formValues();
    // Makes sure the typed text reached the form values. If it had not, the later comparison with
    // the snapshot would pass without proving anything.
    ASSERT_EQ(before.values.value(s("dir-cache-time")), std::optional<QString>(s("7m")));

    dialog->selectKind(s("media"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.named(s("mountKindChangeConfirm")) != nullptr; }, 15000));
    QDialog* confirm = presenter.named(s("mountKindChangeConfirm"));
    EXPECT_TRUE(presenter.anyContains(
        s("Changing the mount kind replaces 2 value(s) you set with the values of the new kind. Continue?")));
    // A second pick while the first waits is ignored.
    EXPECT_TRUE(dialog->kindChangeBusy());
    dialog->selectKind(s("media"));
    confirm->findChild<ThemedButton*>(s("mountKindChangeCancel"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->kindChangeBusy(); }, 5000));
    EXPECT_EQ(dialog->formValues(), before);
    EXPECT_FALSE(dialog->mediaCacheWarning().has_value());

    // Asking again after Cancel also shows that the refused change left the editor ready for
    // another one.
    dialog->selectKind(s("media"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.named(s("mountKindChangeConfirm")) != nullptr; }, 15000));
    presenter.named(s("mountKindChangeConfirm"))->findChild<ThemedButton*>(s("mountKindChangeOk"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->formValues().isMedia(); }, 5000));
    EXPECT_EQ(dialog->formValues().values.value(s("vfs-cache-max-size")), std::optional<QString>(s("50G")));
    EXPECT_NE(dialog->formValues().values.value(s("dir-cache-time")), std::optional<QString>(s("7m")));
}

TEST_F(MountDialogKindFakeTest, MediaRefreshesOnlyWhenTheRemoteDoesNotReportItsChanges)
{
    // A remote that reports its own changes needs no polling, hence 0; for one that does not, the
    // media kind refreshes after 60 seconds.
    const struct {
        bool changeNotify;
        qint64 refresh;
    } cases[] = { { true, 0 }, { false, 60 } };
    for (const auto& c : cases) {
        changeNotify = c.changeNotify;
        MountDialog* dialog = openNew();
        ASSERT_NE(dialog, nullptr);
        dialog->chooseRemote(s("box"));
        // Compared as an optional, so the wait also works for false: an answer that has not come
        // yet is empty and not equal to false.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->changeNotify() == std::optional<bool>(c.changeNotify); }, 10000));
        dialog->selectKind(s("media"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->formValues().isMedia(); }, 10000));
        EXPECT_EQ(dialog->formValues().refreshIntervalSec, c.refresh) << c.changeNotify;
        // And back: the general defaults, refreshing off, no question asked.
        dialog->selectKind(s("general"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->formValues().isMedia(); }, 10000));
        EXPECT_EQ(dialog->formValues().refreshIntervalSec, 0);
        // Values that the media kind filled in do not count as set by the user, so replacing them
        // needs no confirmation.
        EXPECT_EQ(presenter.named(s("mountKindChangeConfirm")), nullptr);
        dialog->close();
        // Runs the deletion that closing scheduled right away. Only one editor can be shown at a
        // time, and show returns null for the next pass while the old one is still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MountDialogKindFakeTest, OnAMacMediaNeedsNfsmountAndThenKeepsIt)
{
    controller.selectedConnection()->setOs(s("macos"));
    server.route("POST", s("/options/get"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "mount", nlohmann::ordered_json::object() },
                                                { "vfs", nlohmann::ordered_json::object() } });
    });
    // Runs the same steps against a daemon without nfsmount and then one with it: the media kind
    // must be refused in the first pass and accepted in the second.
    for (const bool offersNfs : { false, true }) {
        nlohmann::ordered_json types = nlohmann::ordered_json::array({ "mount", "cmount" });
        if (offersNfs)
            types.push_back("nfsmount");
        // The list is captured by value because the route stays registered after this pass and its
        // local variable have ended.
        server.route("POST", s("/mount/types"), [types](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json({ { "mountTypes", types } });
        });
        // A fresh controller for each pass, so the types read from the first daemon answer are not
        // carried into the second.
        MountController mounts;
        MountController::setInstance(&mounts);
        awaitTask(mounts.fetchMountOptions());
        MountDialog* dialog = openNew();
        ASSERT_NE(dialog, nullptr);
        // Starts from a type other than nfsmount, so both outcomes are visible: the media kind
        // must change it, and a refused switch must leave it as cmount.
        mountSaveChooseType(dialog, s("cmount"));
        EXPECT_EQ(dialog->mediaKindAvailable(), offersNfs);
        dialog->selectKind(s("media"));
        if (offersNfs) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->formValues().isMedia(); }, 10000));
            EXPECT_EQ(dialog->options().mountType, s("nfsmount"));
            // The type is locked while the kind is media, so the user can't go back to one that
            // the kind does not work with here.
            EXPECT_FALSE(dialog->mountTypeCombo()->isEnabled());
        } else {
            QTest::qWait(300); // quiet period: the kind must not change meanwhile
            EXPECT_FALSE(dialog->formValues().isMedia());
            EXPECT_FALSE(dialog->kindChangeBusy());
            EXPECT_EQ(dialog->options().mountType, s("cmount"));
        }
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The controller is local to this pass, so the global pointer is cleared before it goes
        // out of scope.
        MountController::setInstance(nullptr);
    }
}

TEST_F(MountDialogKindFakeTest, TheMediaCacheFollowsTheFreeSpaceOfTheCacheDisk)
{
    // The second case has 25.5 GiB free, written as 51 / 2 to stay in integers. Half of it would
    // be 12.75, but keeping 20 GiB free leaves 5.5, which becomes 5G in whole GiB, with the low
    // space warning.
    const struct {
        qint64 available;
        QString size;
        std::optional<MediaCacheWarning> warning;
        QString note;
    } cases[] = {
        { 100 * kMountSaveGiB, s("50G"), std::nullopt, QString() },
        { 51 * kMountSaveGiB / 2, s("5G"), MediaCacheWarning::lowSpace, s("The cache disk is low on free space.") },
    };
    for (const auto& c : cases) {
        available = c.available;
        MountDialog* dialog = openNew();
        ASSERT_NE(dialog, nullptr);
        dialog->selectKind(s("media"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->formValues().isMedia(); }, 10000));
        EXPECT_EQ(dialog->formValues().values.value(s("vfs-cache-max-size")), std::optional<QString>(c.size));
        EXPECT_EQ(dialog->mediaCacheWarning(), c.warning);
        // An absent key yields an empty string, so the first case checks that no note is shown.
        EXPECT_EQ(dialog->notes().value(s("vfs-cache-max-size")), c.note);
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MountDialogKindFakeTest, EditingAMountLeavesItsOwnCacheOutOfTheReservation)
{
    // Stores a mount whose cache limit is a plain number of bytes in text, such as 42949672960 for
    // 40 GiB, and returns its row id.
    const auto saveWithCache = [this](const QString& point, qint64 bytes) {
        Mount row;
        row.rcloneInfo = controller.selectedConnectionInfo();
        row.remoteName = s("box");
        row.remotePath = s("/");
        row.mountPoint = point;
        row.mountCmdType = s("mount");
        row.vfsCacheMaxSize = QString::number(bytes);
        return awaitTask(Mount::insert(row));
    };
    const qint64 edited = saveWithCache(s("/mnt/a"), 40 * kMountSaveGiB);
    ASSERT_GT(saveWithCache(s("/mnt/b"), 20 * kMountSaveGiB), 0);

    MountDialog* edit = MountDialog::open(nullptr, { -2, edited, std::nullopt });
    // The size depends on which row is being edited, so the test waits until that row is loaded
    // before asking for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->loadedMount().has_value() && !edit->isLoading(); }, 5000));
    // 100 GiB free, 20 GiB kept for the other mount: half of 80.
    EXPECT_EQ(awaitTask(MountDialog::computeMediaCacheMaxSize(edit)).size, s("40G"));
    edit->close();

    MountDialog* fresh = openNew();
    ASSERT_NE(fresh, nullptr);
    // Both reserved: 40 GiB left, 20 of them kept free.
    EXPECT_EQ(awaitTask(MountDialog::computeMediaCacheMaxSize(fresh)).size, s("20G"));
}

// ---- The driver check ---------------------------------------------------------------

// The real platform with scripted driver probes and a recording URL opener.
class MountSaveDriverPlatform : public LinuxPlatform {
public:
    // Hands out probes that answer from this object's fields and ignore the path they are given.
    // The fields are copied first, so probes already handed out keep their answers when the next
    // case changes the platform.
    MountDriverProbes mountDriverProbes() override
    {
        // Lets a test see that the driver check has asked for its probes, even when no notice
        // follows.
        ++probesAsked;
        MountDriverProbes probes;
        const std::optional<QStringList> listing = usrLocalLib;
        const bool fuseT = fuseTFolder;
        const bool key = winFspKey;
        probes.listFolder = [listing](const QString&) { return listing; };
        probes.folderExists = [fuseT](const QString&) { return fuseT; };
        probes.localMachineKeyReadable = [key](const QString&) { return key; };
        return probes;
    }
    // Reports success without opening a browser, and keeps the address for the test to look at.
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    int probesAsked = 0;
    // Empty means the folder could not be listed, which is not the same as an existing folder with
    // nothing in it; the macOS cases below depend on the difference.
    std::optional<QStringList> usrLocalLib;
    bool fuseTFolder = false;
    bool winFspKey = false;
    QList<QUrl> opened;
};

class MountDialogDriverTest : public ApiFakeServerTest {
protected:
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        // Set after the base SetUp, so this platform is the one in force when the dialog opens. It
        // is a member, so TearDown has to clear the pointer before the fixture is destroyed.
        Platform::setInstance(&platform);
    }
    void TearDown() override
    {
        DialogRecorder::closeAll();
        Platform::setInstance(nullptr);
        ApiFakeServerTest::TearDown();
    }
    MountSaveDriverPlatform platform;
    MountSaveDatabaseScope database { environment.root() };
    DialogRecorder presenter;
};

TEST_F(MountDialogDriverTest, TheNoticeFollowsTheHostOfTheEmbeddedRclone)
{
    // No notice is due on Linux or when rclone runs elsewhere. The two embedded macOS cases differ
    // only in the listing: with the FUSE-T folder present in both, a listing that can't be read is
    // enough to bring up the notice. On Windows the registry probe answers false, its default.
    const struct {
        QString host;
        bool embedded;
        std::optional<QStringList> usrLocalLib;
        bool fuseT;
        QString notice; // empty: none
    } cases[] = {
        { s("linux"), true, std::nullopt, false, QString() },
        { s("macos"), false, std::nullopt, false, QString() },
        { s("macos"), true, QStringList(), true, QString() },
        { s("macos"), true, std::nullopt, true,
          s("MacFUSE/FUSE-T is not installed. Please check MacFUSE/FUSE-T Driver.") },
        { s("windows"), true, std::nullopt, false, s("WinFSP is not installed. Please check WinFSP Driver.") },
    };
    for (const auto& c : cases) {
        const std::string label = (c.host + (c.embedded ? s(" embedded") : s(" remote"))).toStdString();
        // The host and the embedded flag are set before the editor opens, because the driver check
        // starts with it.
        controller.selectedConnection()->setOs(c.host);
        controller.selectedConnection()->isInternal = c.embedded;
        platform.usrLocalLib = c.usrLocalLib;
        platform.fuseTFolder = c.fuseT;
        platform.probesAsked = 0;
        platform.opened.clear();
        presenter.shownTexts.clear();
        MountDialog* dialog = MountDialog::show(nullptr, -1);
        ASSERT_NE(dialog, nullptr) << label;
        if (c.notice.isEmpty()) {
            // The check has run (or was never due) and the engine values came.
            ASSERT_TRUE(QTest::qWaitFor([&] { return platform.probesAsked == (c.embedded ? 1 : 0); }, 10000)) << label;
            QTest::qWait(300); // quiet period: the driver notice would open in this time
            EXPECT_EQ(presenter.named(s("mountDriverNotInstalled")), nullptr) << label;
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.named(s("mountDriverNotInstalled")) != nullptr; }, 10000))
                << label;
            QDialog* notice = presenter.named(s("mountDriverNotInstalled"));
            EXPECT_TRUE(presenter.anyContains(c.notice)) << label;
            EXPECT_TRUE(presenter.anyContains(s("Go to Download Page"))) << label;
            // The platform opens the address within the click, so it can be counted on the next
            // line without a wait.
            notice->findChild<ThemedButton*>(s("mountDriverDownload"))->click();
            ASSERT_EQ(platform.opened.size(), 1) << label;
            // Only the host is compared, so the test does not depend on the exact page.
            EXPECT_EQ(platform.opened.first().host(),
                      c.host == s("windows") ? s("github.com") : s("www.fuse-t.org")) << label;
            // The notice stays until OK; the editor stays usable.
            EXPECT_TRUE(notice->isVisible()) << label;
            notice->findChild<ThemedButton*>(s("mountDriverOk"))->click();
            EXPECT_TRUE(dialog->isVisible()) << label;
        }
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
