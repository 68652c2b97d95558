/*
 * Runs the import of an rclone config against a real daemon: a file is previewed, the preview
 * becomes a plan of steps, and the plan is run with a restore point that can undo it. The tests
 * take the daemon's own dump before and after and compare the two, so they see the real effect of
 * success, failure, refusal and undo. Export with and without secrets and the sorting of
 * unreadable files are checked as well. The code under test finds the daemon through the selected
 * connection, which the fixture sets up first.
 */
#include "support/text.h"
#include "connections/connection_controller.h"
#include "rclone_config/remote_config_import.h"
#include "rc/connection_info.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

// The same JSON with member order left out of comparisons.
nlohmann::json unordered(const json& value) { return nlohmann::json::parse(value.dump()); }

// A real daemon (remotes local, mem and secret) with the remote `a` added,
// selected as the connection, and a restore-point store in the test's folders.
class RemoteConfigImportTest : public ::testing::Test {
protected:
    // The order matters: the controller is registered and the daemon running before its address
    // can be selected, and remote a is created last. The daemon then holds four remotes.
    void SetUp() override
    {
        Global::resetForTests();
        ConnectionController::setInstance(&controller);
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        const auto record = test::ApiTest::connectionRecord(daemon.address().chopped(1), daemon.user(), daemon.password());
        controller.setSelectedConnection(record);
        const json body = json::parse(R"({"name": "a", "type": "memory", "parameters": {},
                                          "opt": {"nonInteractive": true}})");
        // Sent straight through the daemon fixture, so the starting state does not depend on the
        // import code.
        ASSERT_TRUE(daemon.call(s("config/create"), body).ok());
    }
    // The controller is a member and is destroyed after TearDown. Clearing the global pointer
    // first keeps it from pointing to a dead object.
    void TearDown() override { ConnectionController::setInstance(nullptr); }

    // Asks the daemon directly instead of going through RemoteConfigImport, which makes it an
    // independent witness of what an import did.
    json dump() const
    {
        const auto answer = daemon.call(s("config/dump"));
        EXPECT_TRUE(answer.ok());
        return answer.body;
    }
    // The path is the same for each call, so a second call in one test replaces the first file.
    // Its name, backup.conf, is what the preview reports as source.
    QString importFile(const char* text) const
    {
        const QString path = environment.root() + s("/backup.conf");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // Selects each candidate of the preview, identical ones included, and takes the names in use
    // from the daemon's remotes in the same preview. What a test can vary is the resolution of
    // conflicts.
    QList<ConfigOp> planFor(const ImportPreview& preview, const QMap<QString, ConflictResolution>& resolutions) const
    {
        QSet<QString> existing;
        for (auto it = preview.current.begin(); it != preview.current.end(); ++it)
            existing.insert(QString::fromStdString(it.key()));
        QSet<QString> selected;
        for (const ImportCandidate& candidate : preview.candidates)
            selected.insert(candidate.name);
        return planImport(preview.candidates, existing, selected, resolutions);
    }

    // Members are built from top to bottom and destroyed in reverse. The folder must come first
    // because the preferences lie in it, then secure uses preferences, and controller and store
    // use secure. Reordering them would hand out pointers to objects not yet built.
    test::TempEnvironment environment;
    Preferences preferences { environment.root() + s("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    ConnectionController controller { &preferences, &secure };
    test::RcloneDaemonFixture daemon;
    std::shared_ptr<ConfigRestorePoints> store = std::make_shared<ConfigRestorePoints>(
        std::make_shared<SecureStorageRestorePointSecrets>(&secure), environment.root() + s("/restore_points"));
};

TEST_F(RemoteConfigImportTest, KeepBothAddsACopyAndUndoBringsTheDumpBack)
{
    const json before = dump();
    // One remote for each status: a differs from the daemon's memory remote, b is new, and mem is
    // the same as the daemon's.
    const QString path = importFile("[a]\ntype = alias\nremote = /srv\n\n[b]\ntype = memory\n\n[mem]\ntype = memory\n");
    const ImportPreview preview = test::awaitTask(RemoteConfigImport::preview(path));
    ASSERT_EQ(preview.candidates.size(), 3);
    EXPECT_EQ(preview.source, s("backup.conf"));
    EXPECT_EQ(preview.candidates[0].status, ImportStatus::conflict);
    EXPECT_EQ(preview.candidates[1].status, ImportStatus::added);
    EXPECT_EQ(preview.candidates[2].status, ImportStatus::same);

    // The name a is taken and a-2 is free, so the imported a is created as a-2.
    const QList<ConfigOp> plan = planFor(preview, { { s("a"), ConflictResolution::keepBoth } });
    const ImportOutcome outcome
        = test::awaitTask(RemoteConfigImport::run(plan, preview.source, store, RemoteConfigImport::ConfirmRisky()));
    ASSERT_EQ(outcome.kind, ImportOutcome::Kind::done) << outcome.error.toStdString();
    json after = dump();
    // Keeping both must leave the daemon's own remote untouched.
    EXPECT_EQ(after["a"], before["a"]);
    EXPECT_EQ(unordered(after["a-2"]), unordered(json::parse(R"({"type": "alias", "remote": "/srv"})")));
    EXPECT_EQ(after["b"], json::parse(R"({"type": "memory"})"));

    const QList<ConfigRestorePoint> points = store->list();
    // The run stored one restore point without being asked to, named after the imported file.
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points.first().source, s("backup.conf"));
    const ImportOutcome undone = test::awaitTask(RemoteConfigImport::undo(points.first()));
    ASSERT_EQ(undone.kind, ImportOutcome::Kind::done) << undone.error.toStdString();
    // Undo removes a-2 and b again. This compares ordered JSON, so the order of members in the
    // dump counts too.
    EXPECT_EQ(dump(), before);
    // A restore point is used up by a successful undo.
    EXPECT_TRUE(store->list().isEmpty());
}

TEST_F(RemoteConfigImportTest, AReplacementThatFailsHalfwayLeavesTheOriginal)
{
    const json before = dump();
    // rclone deletes `a`, then fails to create the replacement and leaves a
    // broken `a` of the unknown type behind.
    const QString path = importFile("[a]\ntype = nosuchbackend\nx = 1\n\n[z]\ntype = memory\n");
    const ImportPreview preview = test::awaitTask(RemoteConfigImport::preview(path));
    const QList<ConfigOp> plan = planFor(preview, { { s("a"), ConflictResolution::useImported } });
    // Delete a, create a, create z.
    ASSERT_EQ(plan.size(), 3);

    const ImportOutcome outcome
        = test::awaitTask(RemoteConfigImport::run(plan, preview.source, store, RemoteConfigImport::ConfirmRisky()));
    EXPECT_EQ(outcome.kind, ImportOutcome::Kind::failed);
    ASSERT_TRUE(outcome.result.failedStep.has_value());
    // The failed step is the create, so the delete of a had already gone through. The unchanged
    // dump below can therefore come just from the rollback.
    EXPECT_EQ(outcome.result.failedStep->name, s("a"));
    EXPECT_FALSE(outcome.result.failedStep->isDelete);
    EXPECT_TRUE(outcome.error.startsWith(s("HTTP 500: "))) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.result.rolledBack);
    EXPECT_EQ(dump(), before);
    // The restore point stays for the user.
    EXPECT_EQ(store->list().size(), 1);
}

TEST_F(RemoteConfigImportTest, AFailedCreateLeavesItsTokenOutOfTheLogAndTheError)
{
    // rclone answers a failed config/create with the call's input, the
    // remote's token among its parameters.
    const QString path = importFile("[leaky]\ntype = nosuchbackend\n"
                                    "token = {\"access_token\":\"ya29.TOKEN-A\",\"refresh_token\":\"1//TOKEN-R\"}\n");
    const ImportPreview preview = test::awaitTask(RemoteConfigImport::preview(path));
    const QList<ConfigOp> plan = planFor(preview, {});
    // leaky is a new name, so there is no conflict to resolve and a single create is enough.
    ASSERT_EQ(plan.size(), 1);

    const ImportOutcome outcome
        = test::awaitTask(RemoteConfigImport::run(plan, preview.source, store, RemoteConfigImport::ConfirmRisky()));
    ASSERT_EQ(outcome.kind, ImportOutcome::Kind::failed);
    EXPECT_TRUE(outcome.error.startsWith(s("HTTP 500: "))) << outcome.error.toStdString();
    // The error has to stay useful: the unknown type is still named although the secrets are taken
    // out.
    EXPECT_TRUE(outcome.error.contains(s("nosuchbackend"))) << outcome.error.toStdString();
    const QString log = test::appLogMessages().join(QLatin1Char('\n'));
    // Proves that the step was logged. On an empty log the search for secrets below would pass
    // without meaning anything.
    EXPECT_TRUE(log.contains(s("create(leaky"))) << log.toStdString();
    // Searches for the tail of each token, so a value that was cut just at its start would still
    // be found.
    for (const QString& secret : { s("TOKEN-A"), s("TOKEN-R") }) {
        EXPECT_FALSE(outcome.error.contains(secret)) << outcome.error.toStdString();
        // There may be no rollback error at all; an empty text then takes its place.
        EXPECT_FALSE(outcome.result.rollbackError.value_or(QString()).contains(secret));
        EXPECT_FALSE(log.contains(secret)) << log.toStdString();
    }
}

TEST_F(RemoteConfigImportTest, RiskyOptionsWaitForConfirmation)
{
    const json before = dump();
    const QString path = importFile("[box]\ntype = sftp\nhost = 127.0.0.1\nkey_file = /etc/ssh/key\n"
                                    "md5sum_command = md5sum\n");
    const ImportPreview preview = test::awaitTask(RemoteConfigImport::preview(path));
    const QList<ConfigOp> plan = planFor(preview, {});

    QList<RiskyImportedOption> shown;
    bool answer = false;
    // The callback captures shown and answer by reference and is a coroutine itself. Keeping it in
    // a named variable lets the closure outlive both runs, and changing answer later changes what
    // it replies.
    const RemoteConfigImport::ConfirmRisky confirm
        = [&](QList<RiskyImportedOption> options) -> QCoro::Task<bool> {
        shown = options;
        co_return answer;
    };
    // A refusal comes before anything is done: the daemon is unchanged and not even a restore
    // point exists.
    const ImportOutcome refused = test::awaitTask(RemoteConfigImport::run(plan, preview.source, store, confirm));
    EXPECT_EQ(refused.kind, ImportOutcome::Kind::notConfirmed);
    // key_file names a local file and md5sum_command a program. The host is not reported.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].option, s("key_file"));
    EXPECT_EQ(shown[1].option, s("md5sum_command"));
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(store->list().isEmpty());

    answer = true;
    // The same plan can be run again after a refusal, since nothing of it was carried out.
    const ImportOutcome accepted = test::awaitTask(RemoteConfigImport::run(plan, preview.source, store, confirm));
    EXPECT_EQ(accepted.kind, ImportOutcome::Kind::done) << accepted.error.toStdString();
    EXPECT_EQ(dump()["box"]["key_file"], "/etc/ssh/key");
}

TEST_F(RemoteConfigImportTest, NoRestorePointNoImport)
{
    const json before = dump();
    // processStore is shared by the whole process, so the test has to put it back.
    const auto savedStore = SecureStorageRestorePointSecrets::processStore.function();
    SecureStorageRestorePointSecrets::processStore = [] { return static_cast<SecureSharedPreferences*>(nullptr); };
    // Unlike the fixture's store, this one is not given secure storage, and the hook above answers
    // with null.
    auto notReady = std::make_shared<ConfigRestorePoints>(std::make_shared<SecureStorageRestorePointSecrets>(),
                                                          environment.root() + s("/restore_points"));
    const QList<ConfigOp> plan { ConfigOp::create(s("n"), json { { "type", "memory" } }) };
    const ImportOutcome outcome = test::awaitTask(
        RemoteConfigImport::run(plan, s("x.conf"), notReady, RemoteConfigImport::ConfirmRisky()));
    // Put back before the checks, so later tests get the usual hook whatever the checks find.
    SecureStorageRestorePointSecrets::processStore = savedStore;
    // Without a way back the import does not start: the plan's single create is not sent.
    EXPECT_EQ(outcome.kind, ImportOutcome::Kind::restorePointFailed);
    EXPECT_EQ(outcome.error, s("Bad state: secure storage is not ready"));
    EXPECT_EQ(dump(), before);
}

TEST_F(RemoteConfigImportTest, ExportLeavesOutSecretsUnlessAsked)
{
    const json current = dump();
    const std::string cryptPassword = current["secret"]["password"];
    // An empty password would spoil the checks below, because each text contains the empty string.
    ASSERT_FALSE(cryptPassword.empty());

    const QString safe = test::awaitTask(RemoteConfigImport::exportText(false));
    EXPECT_FALSE(safe.contains(QString::fromStdString(cryptPassword)));
    // Without secrets the remote itself stays in the export, with its type.
    EXPECT_TRUE(safe.contains(s("[secret]\ntype = crypt\n")));
    const QString full = test::awaitTask(RemoteConfigImport::exportText(true));
    EXPECT_TRUE(full.contains(s("password = ") + QString::fromStdString(cryptPassword)));

    // The full export reads back as the daemon's remotes and is private.
    const QString path = environment.root() + s("/export.conf");
    test::awaitTask(RemoteConfigImport::exportToFile(path, true));
    // The daemon may hold values that are not text and lists members in its own order, while the
    // file has text in sorted order. Both sides are therefore brought to text and compared without
    // order.
    EXPECT_EQ(unordered(RemoteConfigImport::readImportFile(path)), unordered(remotesAsText(current)));
    // The file holds passwords, so group and others must not be able to read it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST(RemoteConfigImportFile, UnreadableFilesAreSortedIntoTwoProblems)
{
    test::TempEnvironment environment;
    // The second file is well formed but its remote has no type. The third has a type, so the
    // bytes that are not valid UTF-8 are what makes it invalid.
    const struct {
        const char* content;
        ImportFileError::Problem problem;
    } cases[] = {
        { "# encrypted\nRCLONE_ENCRYPT_V0:\nabc\n", ImportFileError::Problem::encrypted },
        { "[x]\nhost = h\n", ImportFileError::Problem::invalid },
        { "[x]\ntype = memory\nnote = \xff\xfe\n", ImportFileError::Problem::invalid },
    };
    for (const auto& c : cases) {
        const QString path = environment.root() + s("/in.conf");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        // Closed before reading, because readImportFile opens the path anew and would miss
        // buffered text.
        file.close();
        try {
            RemoteConfigImport::readImportFile(path);
            // Reached when nothing was thrown. Without this line such a case would pass unnoticed.
            ADD_FAILURE() << c.content;
        } catch (const ImportFileError& e) {
            EXPECT_EQ(e.problem(), c.problem) << c.content;
        }
    }
    // A missing file is reported with the same exception type, so callers need a single catch.
    EXPECT_THROW(RemoteConfigImport::readImportFile(environment.root() + s("/missing.conf")), ImportFileError);
}

} // namespace
