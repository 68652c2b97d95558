/*
 * Drives the export, undo and import dialogs against a running rclone daemon and checks both what
 * the user is told and what the daemon's configuration holds afterwards. Each test opens a dialog,
 * presses its controls, waits for its task, then reads the notices and compares the configuration
 * with what it was before. Imports save a restore point in a store that the fixture owns, and the
 * undo dialog works from that same store. The file picker, the clock and the secret store are
 * static hooks that tests replace, so they must be put back before the next test runs.
 */
#include "connections/connection_controller.h"
#include "support/api_test_fixture.h"
#include "support/text.h"
#include "rclone_config/remote_config_import.h"
#include "rc/connection_info.h"
#include "base/global.h"
#include "ui/components/dialogs.h"
#include "ui/components/widget_prompts.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "ui/remotes/remote_export_dialog.h"
#include "ui/remotes/remote_import_dialog.h"
#include "ui/remotes/remote_undo_dialog.h"

#include "support/await_task.h"
#include "support/dialog_recorder.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

// A real daemon (remotes local, mem and secret) selected as the connection, a
// restore-point store in the test's folders, and a dialog presenter that keeps
// every dialog it is given so that the test can read and press it.
class RemoteConfigDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process-wide state from an earlier test is dropped before the controller of this fixture
        // becomes the current one.
        Global::resetForTests();
        ConnectionController::setInstance(&controller);
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        const auto record = test::ApiTest::connectionRecord(daemon.address().chopped(1), daemon.user(), daemon.password());
        // The configuration calls go to the selected connection, so the record with the daemon's
        // address, user and password has to be in place before a dialog is opened.
        controller.setSelectedConnection(record);

        // Tests replace these static hooks with lambdas that capture their local variables. The
        // originals are kept here so that TearDown can restore them before anything calls a lambda
        // whose captures are gone.
        savedPick = RemoteExportDialog::pickSavePath.function();
        savedNow = ConfigRestorePoints::now.function();
        // Failures reach the user through the prompts, as in the application.
        WidgetPrompts::install();
        page.show();
    }
    void TearDown() override
    {
        // The prompts are removed before the recorded dialogs are released, and the controller
        // instance is cleared last, while the controller member still exists.
        UserPrompts::install(nullptr);
        RemoteExportDialog::pickSavePath = savedPick;
        ConfigRestorePoints::now = savedNow;
        dialogs.release();
        ConnectionController::setInstance(nullptr);
    }

    // Reads the whole configuration from the daemon, so a comparison of two dumps also finds
    // changes to remotes that a test does not name.
    json dump() const
    {
        const auto answer = daemon.call(s("config/dump"));
        EXPECT_TRUE(answer.ok());
        return answer.body;
    }
    // The texts of the notices shown (every presented dialog that is not one
    // of the remote dialogs), in order.
    QStringList notices() const
    {
        QStringList texts;
        for (int i = 0; i < dialogs.shown.size(); ++i) {
            // An entry can be null when its dialog was deleted since. Import dialogs need no
            // exclusion, because their tests show them directly and not through the presenter.
            if (!dialogs.shown[i] || qobject_cast<RemoteExportDialog*>(dialogs.shown[i]) || qobject_cast<RemoteUndoDialog*>(dialogs.shown[i]))
                continue;
            QStringList labels;
            for (const QLabel* label : dialogs.shown[i]->findChildren<QLabel*>()) {
                if (!label->text().isEmpty())
                    labels.append(label->text());
            }
            // The labels of one notice are joined with a bar, so a notice with a single label
            // equals its plain text and one with a title and a message can be searched for both.
            texts.append(labels.join(u'|'));
        }
        return texts;
    }
    // The file is flushed and closed when the local QFile goes out of scope, so the returned path
    // can be read at once.
    QString writeFile(const QString& fileName, const QByteArray& text) const
    {
        const QString path = environment.root() + u'/' + fileName;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // Imports a file with one new remote (a restore point is saved first).
    void importNewRemote(const QString& fileName, const char* remote)
    {
        const QString path = environment.root() + u'/' + fileName;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[") + remote + "]\ntype = memory\n");
        // Closed by hand, because the preview below reads the file while this object is still in
        // scope.
        file.close();
        const ImportPreview preview = test::awaitTask(RemoteConfigImport::preview(path));
        // Runs the same preview, plan and import as the dialog, without opening one. Only the
        // given remote is selected, and the other choices stay empty because a new name has no
        // conflict to resolve.
        const QList<ConfigOp> plan = planImport(preview.candidates, {}, { s(remote) }, {});
        const ImportOutcome outcome
            = test::awaitTask(RemoteConfigImport::run(plan, preview.source, store, RemoteConfigImport::ConfirmRisky()));
        ASSERT_EQ(outcome.kind, ImportOutcome::Kind::done) << outcome.error.toStdString();
    }

    // The order of these members matters: the preferences need the folder, the secure storage
    // needs the preferences, and the controller and the restore points need the secure storage.
    // They are destroyed in reverse, so none outlives what it uses.
    test::TempEnvironment environment;
    Preferences preferences { environment.root() + s("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    ConnectionController controller { &preferences, &secure };
    test::RcloneDaemonFixture daemon;
    // Kept beside the store that shares it, so a test can delete the secret part of a restore
    // point while the store still lists the point.
    std::shared_ptr<SecureStorageRestorePointSecrets> secrets
        = std::make_shared<SecureStorageRestorePointSecrets>(&secure);
    std::shared_ptr<ConfigRestorePoints> store
        = std::make_shared<ConfigRestorePoints>(secrets, environment.root() + s("/restore_points"));
    QWidget page;
    test::DialogRecorder dialogs;
    std::function<QString(QWidget*, const QString&)> savedPick;
    std::function<std::chrono::system_clock::time_point()> savedNow;
};

TEST_F(RemoteConfigDialogsTest, ExportLeavesOutSecretsUntilTheUserUnticksTheBox)
{
    // Taken as the daemon stores it, since that is the text an export with secrets would contain.
    const std::string cryptPassword = dump()["secret"]["password"];
    ASSERT_FALSE(cryptPassword.empty());
    // One run with the box left alone and one with it unticked. The note shown to the user and the
    // content of the file must change together.
    struct Case {
        bool untick;
        const char* note;
        bool holdsPassword;
    };
    const Case cases[] = {
        { false, "Safe to share. Whoever opens it signs in again.", false },
        { true, "The file will contain your sign-in details. Keep it private.", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.untick ? "secrets included" : "secrets left out");
        // Drops the dialogs of the run before, so that the count and the notices below belong to
        // this run only.
        dialogs.shown.clear();
        const QString path = environment.root() + (c.untick ? s("/full.conf") : s("/safe.conf"));
        QString suggested;
        // Replaces the system's file picker and keeps the file name it was offered. The captures
        // refer to variables of this loop pass, and the next pass installs a new lambda.
        RemoteExportDialog::pickSavePath = [&](QWidget*, const QString& name) {
            suggested = name;
            return path;
        };
        QPointer<RemoteExportDialog> dialog = RemoteExportDialog::open(&page);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_TRUE(dialog->leaveOutSecretsBox()->isChecked());
        if (c.untick)
            dialog->leaveOutSecretsBox()->click();
        EXPECT_EQ(dialog->noteLabel()->text(), s(c.note));

        test::awaitTask(dialog->save());
        EXPECT_TRUE(suggested.startsWith(s("rclone-remotes-")) && suggested.endsWith(s(".conf")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The remote itself is exported in both runs; leaving out secrets removes values, not
        // whole sections.
        EXPECT_TRUE(text.contains(s("[secret]\ntype = crypt\n")));
        EXPECT_EQ(text.contains(QString::fromStdString(cryptPassword)), c.holdsPassword);
        EXPECT_EQ(notices(), QStringList { s("Saved to ") + path });
        // After a successful save the dialog may be hidden or already deleted, and either counts
        // as closed.
        EXPECT_TRUE(!dialog || !dialog->isVisible());
    }
}

TEST_F(RemoteConfigDialogsTest, ExportThatCannotWriteShowsTheErrorAndStaysOpen)
{
    QPointer<RemoteExportDialog> dialog = RemoteExportDialog::open(&page);
    // Cancelling the picker does nothing.
    RemoteExportDialog::pickSavePath = [](QWidget*, const QString&) { return QString(); };
    test::awaitTask(dialog->save());
    EXPECT_EQ(dialogs.shown.size(), 1);

    // The folder does not exist, so opening the file for writing fails however the user's rights
    // are set.
    const QString path = environment.root() + s("/no/such/folder/remotes.conf");
    RemoteExportDialog::pickSavePath = [&](QWidget*, const QString&) { return path; };
    test::awaitTask(dialog->save());
    // The pointer is checked before it is used, because a dialog that closed despite the failure
    // may be deleted already.
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // The busy state has to end on failure too, otherwise the user could not press save again with
    // another path.
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices().first().contains(s("Export remotes"))) << notices().first().toStdString();
    EXPECT_TRUE(notices().first().contains(s("Stopped: "))) << notices().first().toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(RemoteConfigDialogsTest, UndoListsNewestFirstAndUndoesThePickedImport)
{
    RemoteUndoDialog* empty = RemoteUndoDialog::open(*store, &page);
    ASSERT_NE(empty->nothingLabel(), nullptr);
    EXPECT_EQ(empty->nothingLabel()->text(), s("Nothing to undo yet."));
    EXPECT_TRUE(empty->undoButtons().isEmpty());
    // The recorder still lists the dialog about to be deleted, so its list is emptied first.
    dialogs.shown.clear();
    delete empty;

    const json before = dump();
    auto clock = std::chrono::system_clock::now();
    // Puts the restore points on a clock that the test moves. With five minutes between the
    // imports their order is certain, however quickly they run.
    ConfigRestorePoints::now = [&] { return clock; };
    importNewRemote(s("first.conf"), "one");
    clock += std::chrono::minutes(5);
    importNewRemote(s("second.conf"), "two");

    QPointer<RemoteUndoDialog> dialog = RemoteUndoDialog::open(*store, &page);
    EXPECT_EQ(dialog->nothingLabel(), nullptr);
    ASSERT_EQ(dialog->titleLabels().size(), 2);
    EXPECT_EQ(dialog->titleLabels()[0]->text(), s("Before importing second.conf"));
    EXPECT_EQ(dialog->titleLabels()[1]->text(), s("Before importing first.conf"));
    EXPECT_EQ(dialog->undoButtons()[0]->text(), s("Undo"));

    // Undo the older import: only its remote goes.
    test::awaitTask(dialog->undo(1));
    EXPECT_EQ(notices(), QStringList { s("Import undone.") });
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    json after = dump();
    EXPECT_FALSE(after.contains("one"));
    EXPECT_TRUE(after.contains("two"));
    const QList<ConfigRestorePoint> left = store->list();
    // A restore point is used up by its undo, so only the one for second.conf remains, and it
    // moves to index 0 when the dialog is opened again.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().source, s("second.conf"));

    dialogs.shown.clear();
    dialog = RemoteUndoDialog::open(*store, &page);
    test::awaitTask(dialog->undo(0));
    // With both imports undone, out of order, the configuration has to equal the dump taken before
    // the first.
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(store->list().isEmpty());
}

TEST_F(RemoteConfigDialogsTest, UndoWhoseSavedRemotesAreGoneFailsAndKeepsThePoint)
{
    importNewRemote(s("lost.conf"), "one");
    const QList<ConfigRestorePoint> points = store->list();
    ASSERT_EQ(points.size(), 1);
    // Removes only the saved data. The point stays in the list, so the dialog still offers it and
    // the undo finds out when it tries to read the data.
    ASSERT_TRUE(secrets->remove(points.first().secretKey));

    QPointer<RemoteUndoDialog> dialog = RemoteUndoDialog::open(*store, &page);
    test::awaitTask(dialog->undo(0));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(dialog->undoButtons().first()->isEnabled());
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices().first().contains(s("Undo stopped: Bad state: restore point data for lost.conf is missing")))
        << notices().first().toStdString();
    // A failed undo keeps its point and changes nothing on the daemon: one is still there.
    EXPECT_EQ(store->list().size(), 1);
    EXPECT_TRUE(dump().contains("one"));
}

TEST_F(RemoteConfigDialogsTest, ImportButtonRunsThePlanAndCountsTheChanges)
{
    // mem already exists on the daemon with another type, while b is new, so the file holds one
    // conflict and one plain addition.
    const QString path = writeFile(s("team.conf"), "[mem]\ntype = alias\nremote = /srv\n\n[b]\ntype = memory\n");
    const ImportPreview preview = test::awaitTask(RemoteConfigImport::preview(path));
    RemoteImportDialog dialog(preview, &page);
    dialog.setRestorePoints(store);
    dialog.show();
    dialog.selectAllButton()->click();
    dialog.resolutionBox(s("mem"))->setCurrentIndex(2); // keep both

    test::awaitTask(dialog.apply());
    // Keeping both adds the imported mem under the free name mem-2, so together with b two remotes
    // count as added and none as changed.
    EXPECT_EQ(notices(), QStringList { s("2 remotes added") });
    EXPECT_FALSE(dialog.isVisible());
    const json after = dump();
    // The remote that was there before keeps its own type; the alias from the file went to mem-2.
    EXPECT_EQ(after["mem"], json::parse(R"({"type": "memory"})"));
    EXPECT_EQ(after["mem-2"]["type"], "alias");
    EXPECT_EQ(after["b"], json::parse(R"({"type": "memory"})"));
    // One import makes one restore point, however many remotes it adds.
    ASSERT_EQ(store->list().size(), 1);
    EXPECT_EQ(store->list().first().source, s("team.conf"));
}

TEST_F(RemoteConfigDialogsTest, ImportThatCannotStartKeepsTheDialogAndTheRemotes)
{
    const json before = dump();
    // b is harmless, while x sets an option that names a program to run. A refusal has to stop the
    // whole import, b included.
    const QString path = writeFile(s("risky.conf"), "[b]\ntype = memory\n\n[x]\ntype = sftp\nhost = h\nssh = evil\n");
    const ImportPreview preview = test::awaitTask(RemoteConfigImport::preview(path));

    // Options that run a program need a yes; a no changes nothing.
    {
        RemoteImportDialog dialog(preview, &page);
        dialog.setRestorePoints(store);
        QList<RiskyImportedOption> asked;
        // The lambda is a coroutine and takes the options by value, so the list lives in its own
        // frame. Answering false plays the user who declines.
        dialog.setConfirmRisky([&](QList<RiskyImportedOption> options) -> QCoro::Task<bool> {
            asked = options;
            co_return false;
        });
        dialog.show();
        dialog.selectAllButton()->click();
        test::awaitTask(dialog.apply());
        // Only ssh is asked about; the other option of the same remote, host, does not need a yes.
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first().option, s("ssh"));
        // Declining is the user's choice and not an error, so no notice appears, and the selection
        // stays as it was for another try.
        EXPECT_TRUE(notices().isEmpty());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.isBusy());
        EXPECT_EQ(dialog.selectedNames(), (QSet<QString> { s("b"), s("x") }));
        EXPECT_TRUE(dialog.importButton()->isEnabled());
    }

    // Without a restore point the import does not start.
    auto notReady = std::make_shared<ConfigRestorePoints>(std::make_shared<SecureStorageRestorePointSecrets>(),
                                                          environment.root() + s("/other_points"));
    const auto savedStore = SecureStorageRestorePointSecrets::processStore.function();
    // Makes the secure storage look as if it were not ready yet. The restore point store above was
    // built without a storage of its own, so its secrets cannot be saved.
    SecureStorageRestorePointSecrets::processStore = [] { return static_cast<SecureSharedPreferences*>(nullptr); };
    RemoteImportDialog dialog(preview, &page);
    dialog.setRestorePoints(notReady);
    // Agrees to the risky option, so that the import gets past that question and stops at the
    // restore point.
    dialog.setConfirmRisky([](QList<RiskyImportedOption>) -> QCoro::Task<bool> { co_return true; });
    dialog.show();
    dialog.selectAllButton()->click();
    test::awaitTask(dialog.apply());
    // Put back straight after the call, ahead of the ASSERT below, which would leave the test and
    // skip it.
    SecureStorageRestorePointSecrets::processStore = savedStore;
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isBusy());
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices().first().contains(s("Import remotes")));
    EXPECT_TRUE(notices().first().contains(s("Stopped: Bad state: secure storage is not ready")))
        << notices().first().toStdString();
    // Covers both parts of the test: neither the refused import nor the one without a restore
    // point changed the daemon's configuration.
    EXPECT_EQ(dump(), before);
}

} // namespace
