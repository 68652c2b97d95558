// The mount editor against a real rclone daemon and a real job database, and
// against a loopback fake that answers as a Windows host.
#include "ui/mounts/auto_mount_row.h"
#include "ui/mounts/mount_dialog.h"

#include "ui/components/dialogs.h"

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
#include "mounts/mount_probe.h"
#include "mounts/mount_targets.h"
#include "remotes/fetch_remote_list.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;
using cirrodesk::test::s;
using namespace std::chrono_literals;

namespace {

// The job database in a folder of the test's own, closed at the end; the
// process-wide preferences and secure store are reopened around it.
class MountDialogDatabaseScope {
public:
    explicit MountDialogDatabaseScope(const QString& folder)
    {
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
        JobDatabase::debugSupportDirectory = [folder] { return folder + QStringLiteral("/support"); };
        JobDatabase::debugDocumentsDirectory = [folder] { return folder + QStringLiteral("/documents"); };
    }
    ~MountDialogDatabaseScope()
    {
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        SecureSharedPreferences::resetInstance();
        Preferences::resetInstance();
    }
};

std::optional<QString> mountDialogTestDetermine(MountDialog* dialog)
{
    return awaitTask(MountDialog::determineMountPoint(QPointer<MountDialog>(dialog)));
}

class MountDialogDaemonTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        controller.selectedConnection()->setOs(s("linux"));
        // gdrive: an alias of a folder of the test's own.
        ASSERT_TRUE(folders.isValid());
        const auto created = daemon.call(s("config/create"),
                                         { { "name", "gdrive" },
                                           { "type", "alias" },
                                           { "parameters", { { "remote", folders.path().toStdString() } } } });
        ASSERT_TRUE(created.ok()) << created.body.dump();
        FetchRemoteList::setInstance(&list);
        ASSERT_TRUE(awaitTask(list.fetchAllRemoteDetails()));
    }
    void TearDown() override
    {
        DialogRecorder::closeAll();
        FetchRemoteList::setInstance(nullptr);
        ApiDaemonTest::TearDown();
    }

    MountDialog* openNew(int panelIndex)
    {
        MountDialog* dialog = MountDialog::show(nullptr, panelIndex);
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    MountDialogDatabaseScope database { environment.root() };
    QTemporaryDir folders;
    FetchRemoteList list;
    DialogRecorder presenter;
};

TEST_F(MountDialogDaemonTest, ANewMountFromAPanelFillsRemotePathNameAndTheHome)
{
    MountDialogHooks::panelRemoteAndPath = [](int index) -> std::optional<std::pair<QString, QString>> {
        if (index != 1)
            return std::nullopt;
        return std::pair { s("gdrive:"), s("Movies") };
    };
    MountDialog* dialog = openNew(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->targetFolderField()->text().isEmpty(); }, 10000));
    EXPECT_EQ(dialog->selectedRemote().value_or(QString()), s("gdrive"));
    EXPECT_EQ(dialog->remotePathField()->text(), s("/Movies"));
    EXPECT_EQ(dialog->folderNameField()->text(), s("gdrive"));
    // rclone runs on this machine: its home, never a made-up /Users folder.
    EXPECT_EQ(dialog->targetFolderField()->text(), QDir::homePath());
    EXPECT_EQ(dialog->previewLabel()->text(), s("Mounts at ") + QDir::homePath() + s("/gdrive"));
    // The alias is not offered: it is mounted through what it points to.
    EXPECT_FALSE(dialog->remoteNames().contains(s("gdrive")));
    EXPECT_TRUE(dialog->remoteNames().contains(s("mem")));
    EXPECT_EQ(dialog->windowTitle(), s("Mount"));
    ASSERT_NE(dialog->saveAndMountButton(), nullptr);
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    // The daemon's engine values become the option hints.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->engineValues().isEmpty(); }, 10000));
    EXPECT_TRUE(dialog->placeholders().value(s("dir-cache-time")).startsWith(s("Engine value: ")));
    // A remote without ChangeNotify (local folders report it, memory does not).
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->changeNotify().has_value(); }, 10000));
}

TEST_F(MountDialogDaemonTest, ShowOpensOneEditorAtATime)
{
    MountDialog* first = openNew(-1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(MountDialog::show(nullptr, -1), nullptr);
    EXPECT_EQ(MountDialog::shownDialog(), first);
    // Without a panel: the first remote and the root.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->selectedRemote().has_value(); }, 5000));
    EXPECT_EQ(*first->selectedRemote(), first->remoteNames().value(0));
    EXPECT_EQ(first->remotePathField()->text(), s("/"));
    QTest::mouseClick(first->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return MountDialog::shownDialog() == nullptr; }, 5000));
    MountDialog* second = MountDialog::show(nullptr, -1);
    EXPECT_NE(second, nullptr);
}

TEST_F(MountDialogDaemonTest, TheMountFolderIsCheckedAndMadeOnTheHost)
{
    MountDialog* dialog = openNew(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->targetFolderField()->text().isEmpty(); }, 10000));
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());

    // Missing: made through rclone and remembered as made here.
    dialog->targetFolderField()->setText(target.filePath(s("x")));
    dialog->folderNameField()->setText(s("g"));
    const QString expected = target.filePath(s("x/g"));
    EXPECT_EQ(mountDialogTestDetermine(dialog).value_or(QString()), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(dialog->createdMountFolder().value_or(QString()), expected);

    // Existing and empty: the same mount point, nothing recorded as made.
    EXPECT_EQ(mountDialogTestDetermine(dialog).value_or(QString()), expected);
    EXPECT_FALSE(dialog->createdMountFolder().has_value());

    // With content: refused with the alert.
    writeFile(expected + s("/keep.txt"), "x");
    EXPECT_FALSE(mountDialogTestDetermine(dialog).has_value());
    EXPECT_TRUE(presenter.anyContains(
        s("The mount folder already exists and is not empty. Please choose a different mount folder.")));

    // A missing target folder is reported as the missing name.
    dialog->targetFolderField()->clear();
    EXPECT_FALSE(mountDialogTestDetermine(dialog).has_value());
    EXPECT_TRUE(presenter.anyContains(s("Mount folder name is required.")));
}

// Ticks of the test's timer, and how many there were when the probe began.
int g_mountDialogTestTicks = 0;
std::optional<int> g_mountDialogTestTicksAtProbe;

QCoro::Task<PathEntityType> mountDialogTestHangingType(QString)
{
    g_mountDialogTestTicksAtProbe = g_mountDialogTestTicks;
    co_await QCoro::sleepFor(5s);
    co_return PathEntityType::directory;
}

TEST_F(MountDialogDaemonTest, ADeadMountFolderGivesTheFailedCheckAlertWithoutFreezing)
{
    // The embedded daemon: the folder is probed on this machine.
    selectedIsEmbedded();
    MountDialog* dialog = openNew(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->targetFolderField()->text().isEmpty(); }, 10000));
    dialog->targetFolderField()->setText(folders.path());
    dialog->folderNameField()->setText(s("dead"));
    const auto savedProbes = mount_targets::emptinessProbes.function();
    const auto savedLimit = mount_targets::emptinessLimit;
    mount_targets::emptinessProbes = [] {
        MountPointProbes probes = MountPointProbes::local();
        probes.typeOf = mountDialogTestHangingType;
        // The folder stands for one on a mount that stopped answering.
        probes.mayHang = [](const QString&) { return true; };
        return probes;
    };
    // Below the probe's five seconds, and long enough that a loaded machine
    // still turns the event loop a few times while the check waits.
    mount_targets::emptinessLimit = 2s;
    // The window keeps answering while the check waits.
    g_mountDialogTestTicks = 0;
    g_mountDialogTestTicksAtProbe.reset();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [] { ++g_mountDialogTestTicks; });
    ticker.start(20);
    const std::optional<QString> result = mountDialogTestDetermine(dialog);
    const int ticks = g_mountDialogTestTicks;
    mount_targets::emptinessProbes = savedProbes;
    mount_targets::emptinessLimit = savedLimit;
    EXPECT_FALSE(result.has_value());
    // A frozen window would tick at most once while the probe hangs, when it
    // wakes up.
    ASSERT_TRUE(g_mountDialogTestTicksAtProbe.has_value());
    EXPECT_GE(ticks - *g_mountDialogTestTicksAtProbe, 3);
    EXPECT_TRUE(presenter.anyContains(s("Could not check whether the mount folder is empty.")));
    EXPECT_FALSE(QFileInfo::exists(folders.filePath(s("dead"))));
}

TEST_F(MountDialogDaemonTest, SaveAndMountOnANewLocalFolderWaitsForItsCheckHoweverBusyTheProbesAre)
{
    // Every thread of the probe pool is held, as by calls stuck on dead
    // mounts: a probe that queued behind them would pass its limit.
    auto held = std::make_shared<QSemaphore>(0);
    QList<QFuture<void>> holders;
    for (int i = 0; i < mount_probe::pool().maxThreadCount(); ++i)
        holders.append(QtConcurrent::run(&mount_probe::pool(), [held] { held->acquire(); }));
    const auto release = qScopeGuard([&] {
        held->release(int(holders.size()));
        for (QFuture<void>& holder : holders)
            holder.waitForFinished();
    });
    const auto savedLimit = mount_targets::emptinessLimit;
    mount_targets::emptinessLimit = 300ms;
    const auto restoreLimit = qScopeGuard([savedLimit] { mount_targets::emptinessLimit = savedLimit; });

    selectedIsEmbedded();
    // The daemon's mount types, as the main page reads them at its start.
    MountController controller;
    MountController::setInstance(&controller);
    const auto restoreController = qScopeGuard([] { MountController::setInstance(nullptr); });
    awaitTask(controller.fetchMountOptions());
    MountDialog* dialog = openNew(-1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->targetFolderField()->text().isEmpty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->selectedRemote().has_value(); }, 5000));
    ASSERT_FALSE(dialog->mountTypeCombo()->currentText().isEmpty());
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    dialog->targetFolderField()->setText(target.path());
    dialog->folderNameField()->setText(s("new"));
    const auto unmount = qScopeGuard([this] { daemon.call(s("mount/unmountall"), nlohmann::ordered_json::object()); });
    QTest::mouseClick(dialog->saveAndMountButton(), Qt::LeftButton);

    // The folder is checked and made while the pool is held; the mount on
    // it is checked on the pool again, once it is free.
    const QString folder = target.filePath(s("new"));
    const QString failedCheck = s("Could not check whether the mount folder is empty.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(folder).isDir() || presenter.anyContains(failedCheck); }, 10000));
    EXPECT_FALSE(presenter.anyContains(failedCheck));
    ASSERT_TRUE(QFileInfo(folder).isDir());
    held->release(int(holders.size()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.anyContains(s("Drive mounted successfully.")); }, 30000))
        << appLogMessages().join(u'\n').toStdString();
}

TEST_F(MountDialogDaemonTest, EditFillsFromTheRowAndDuplicateLeavesTheTargetEmpty)
{
    Mount row;
    row.remoteName = s("mem");
    row.remotePath = s("/media");
    row.mountPoint = s("/Volumes/gdrive");
    row.mountCmdType = s("mount");
    row.allowOther = 1;
    row.autoMount = 1;
    row.openFileManagerAfterMount = 0;
    row.customFlags = s("--vfs-read-ahead 64M");
    row.status = Mount::kMounted;
    const qint64 id = awaitTask(Mount::insert(row));
    ASSERT_GT(id, 0);

    MountDialog* edit = MountDialog::open(nullptr, { -2, id, std::nullopt });
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->loadedMount().has_value() && !edit->isLoading(); }, 5000));
    EXPECT_EQ(edit->windowTitle(), s("Edit mount"));
    EXPECT_EQ(edit->saveAndMountButton(), nullptr);
    EXPECT_EQ(edit->saveButton()->text(), s("Save changes"));
    EXPECT_EQ(edit->selectedRemote().value_or(QString()), s("mem"));
    EXPECT_EQ(edit->remotePathField()->text(), s("/media"));
    EXPECT_EQ(edit->targetFolderField()->text(), s("/Volumes"));
    EXPECT_EQ(edit->folderNameField()->text(), s("gdrive"));
    EXPECT_EQ(edit->options().mountType, s("mount"));
    EXPECT_TRUE(edit->options().mountOption.allowOther);
    EXPECT_TRUE(edit->autoMount());
    EXPECT_TRUE(edit->autoMountRow()->checkbox()->isChecked());
    EXPECT_EQ(edit->customFlagsField()->text(), s("--vfs-read-ahead 64M"));
    // A running mount says that changes apply at the next mount.
    EXPECT_TRUE(edit->bannerArea()->isVisible());
    edit->close();

    MountDialog* copy = MountDialog::open(nullptr, { -1, std::nullopt, id });
    ASSERT_TRUE(QTest::qWaitFor([&] { return copy->loadedMount().has_value() && !copy->isLoading(); }, 5000));
    EXPECT_EQ(copy->windowTitle(), s("Mount"));
    EXPECT_FALSE(copy->loadedMount()->id.hasValue());
    EXPECT_EQ(copy->selectedRemote().value_or(QString()), s("mem"));
    EXPECT_TRUE(copy->targetFolderField()->text().isEmpty());
    EXPECT_TRUE(copy->folderNameField()->text().isEmpty());
    EXPECT_TRUE(copy->autoMount());
    copy->close();

    // A row that is gone: the alert, and the editor closes.
    MountDialog* missing = MountDialog::open(nullptr, { -2, id + 100, std::nullopt });
    QPointer<MountDialog> guard(missing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 5000));
    EXPECT_TRUE(presenter.anyContains(s("Failed to load mount config")));
}

TEST_F(MountDialogDaemonTest, TheAutoMountRowReportsAndTheDialogKeepsTheValue)
{
    QList<bool> reported;
    AutoMountRow row(false, [&reported](bool value) { reported.append(value); });
    row.show();
    QTest::mouseClick(row.label(), Qt::LeftButton);
    QTest::mouseClick(row.label(), Qt::LeftButton);
    EXPECT_EQ(reported, (QList<bool> { true, true }));
    EXPECT_FALSE(row.checkbox()->isChecked());
    row.setValue(true);
    row.checkbox()->click();
    EXPECT_EQ(reported.last(), false);

    MountDialog* dialog = openNew(-1);
    QTest::mouseClick(dialog->autoMountRow()->label(), Qt::LeftButton);
    EXPECT_TRUE(dialog->autoMount());
    EXPECT_TRUE(dialog->autoMountRow()->checkbox()->isChecked());
}

// ---- Lookups that race --------------------------------------------------------------

class MountDialogFakeTest : public ApiFakeServerTest {
protected:
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        controller.selectedConnection()->setOs(s("linux"));
    }
    void TearDown() override
    {
        DialogRecorder::closeAll();
        ApiFakeServerTest::TearDown();
    }
    MountDialogDatabaseScope database { environment.root() };
    DialogRecorder presenter;
};

TEST_F(MountDialogFakeTest, OnlyTheLatestChangeNotifyAnswerApplies)
{
    // The first remote's answer is held until the second one has applied.
    std::function<void()> answerFirst;
    server.routeLater("POST", s("/operations/fsinfo"),
                      [&answerFirst](const FakeHttpServer::Request& request,
                                     std::function<void(const FakeHttpServer::Response&)> reply) {
                          const std::string fs = request.json().value("fs", "");
                          const bool first = fs.rfind("first", 0) == 0;
                          nlohmann::ordered_json answer { { "Name", first ? "first" : "second" },
                                                          { "Features", { { "ChangeNotify", first } } } };
                          const FakeHttpServer::Response response = FakeHttpServer::Response::json(answer);
                          if (first && !answerFirst)
                              answerFirst = [reply, response] { reply(response); };
                          else
                              reply(response);
                      });
    MountDialog* dialog = MountDialog::show(nullptr, -1);
    ASSERT_NE(dialog, nullptr);
    // No remotes: nothing selected and the folder name "NewMount".
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->targetFolderField()->text().isEmpty(); }, 5000));
    EXPECT_FALSE(dialog->selectedRemote().has_value());
    EXPECT_EQ(dialog->folderNameField()->text(), s("NewMount"));
    dialog->chooseRemote(s("first"));
    dialog->chooseRemote(s("second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(s("/operations/fsinfo")).size() == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->changeNotify().has_value(); }, 5000));
    EXPECT_EQ(dialog->changeNotify(), std::optional<bool>(false));
    // The late answer of the first remote changes nothing.
    ASSERT_TRUE(answerFirst);
    answerFirst();
    QTest::qWait(300); // quiet period: the late answer would apply in this time
    EXPECT_EQ(dialog->changeNotify(), std::optional<bool>(false));
    EXPECT_EQ(dialog->selectedRemote().value_or(QString()), s("second"));
    EXPECT_EQ(dialog->folderNameField()->text(), s("second"));
}

// ---- A Windows host -------------------------------------------------------------------

class MountDialogWindowsTest : public ApiFakeServerTest {
protected:
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        controller.selectedConnection()->setOs(s("windows"));
        server.route("POST", s("/core/du"), [](const FakeHttpServer::Request& request) {
            const std::string dir = request.json().value("dir", "");
            if (dir == "C:" || dir == "E:") {
                return FakeHttpServer::Response::json(
                    { { "dir", dir }, { "info", { { "Available", 1 }, { "Free", 1 }, { "Total", 2 } } } });
            }
            return FakeHttpServer::Response::json({ { "error", "no such drive" } }, 500);
        });
    }
    void TearDown() override
    {
        DialogRecorder::closeAll();
        ApiFakeServerTest::TearDown();
    }
    MountDialogDatabaseScope database { environment.root() };
    DialogRecorder presenter;
};

TEST_F(MountDialogWindowsTest, AutoTakesTheHighestFreeLetter)
{
    MountDialog* dialog = MountDialog::show(nullptr, -1);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->localDiskNames().size() == 2; }, 15000));
    EXPECT_EQ(dialog->localDiskNames(), (QStringList { s("C:"), s("E:") }));
    EXPECT_EQ(dialog->driveNotes().value(s("C:")), s("local drive"));
    EXPECT_EQ(dialog->selectedDrive().value_or(QString()), s("Auto:"));
    EXPECT_FALSE(dialog->targetFolderField()->isVisibleTo(dialog));
    EXPECT_EQ(mountDialogTestDetermine(dialog).value_or(QString()), s("Z:"));

    // A saved mount at Z: takes it; the drop-down names its remote.
    Mount saved;
    saved.rcloneInfo = controller.selectedConnectionInfo();
    saved.remoteName = s("gdrive");
    saved.remotePath = s("/");
    saved.mountPoint = s("Z:");
    ASSERT_GT(awaitTask(Mount::insert(saved)), 0);
    EXPECT_EQ(mountDialogTestDetermine(dialog).value_or(QString()), s("Y:"));
    EXPECT_EQ(dialog->driveNotes().value(s("Z:")), s("gdrive"));
    // A chosen letter stands as it is.
    dialog->chooseDrive(s("M:"));
    EXPECT_EQ(mountDialogTestDetermine(dialog).value_or(QString()), s("M:"));
}

TEST_F(MountDialogWindowsTest, TheFolderPreviewComposesAWindowsPath)
{
    MountDialog* dialog = MountDialog::show(nullptr, -1);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->localDiskNames().size() == 2; }, 15000));
    dialog->localPathCheckbox()->click();
    EXPECT_TRUE(dialog->windowsFolderMode());
    EXPECT_EQ(dialog->selectedDrive().value_or(QString()), s("C:"));
    dialog->targetFolderField()->setText(s("/Users/ann/Mounts"));
    dialog->folderNameField()->setText(s("GDrive"));
    EXPECT_EQ(dialog->previewLabel()->text(), s("Mounts at C:\\Users\\ann\\Mounts\\GDrive"));
    // No drive and a relative folder: not a mount point.
    dialog->chooseDrive(QString());
    dialog->targetFolderField()->setText(s("/x"));
    EXPECT_FALSE(mountDialogTestDetermine(dialog).has_value());
    EXPECT_TRUE(presenter.anyContains(s("is not a valid mount point")));
    // Unticking goes back to Auto: and clears the folder.
    dialog->localPathCheckbox()->click();
    EXPECT_EQ(dialog->selectedDrive().value_or(QString()), s("Auto:"));
    EXPECT_TRUE(dialog->targetFolderField()->text().isEmpty());
}

TEST_F(MountDialogWindowsTest, TheVolumeHintNamesTheDriveLabelAsItIsTyped)
{
    MountDialog* dialog = MountDialog::show(nullptr, -1);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->localDiskNames().size() == 2; }, 15000));
    dialog->chooseRemote(s("cloud"));
    auto* hint = dialog->findChild<QLabel*>(s("mountVolumeHint"));
    ASSERT_NE(hint, nullptr);
    const auto shown = [&] { return hint->isVisibleTo(dialog) ? hint->text() : QString(); };

    // Without a volume name the label comes from the remote and its path.
    dialog->remotePathField()->setText(s("/Movies/2024"));
    EXPECT_EQ(shown(), s("Explorer shows the drive as cloud Movies 2024."));
    dialog->volumeNameField()->setText(s("  Films  "));
    EXPECT_EQ(shown(), s("Explorer shows the drive as Films."));
    // A folder mount point has no drive label.
    dialog->setWindowsFolderMode(true);
    EXPECT_EQ(shown(), QString());
    dialog->setWindowsFolderMode(false);
    EXPECT_EQ(shown(), s("Explorer shows the drive as Films."));
}

} // namespace
