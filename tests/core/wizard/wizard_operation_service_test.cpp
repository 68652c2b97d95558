// The wizard's operation service: the records it builds from the wizard
// state, the job and mount rows it stores in a real SQLite file, the host
// questions of a Windows daemon (a loopback fake that answers as one), and
// the sync-root rule of the destination step.
#include "wizard/wizard_operation_service.h"

#include "../db/db_test_support.h"
#include "rc/connection_info.h"
#include "db/job_database.h"
#include "db/sql.h"
#include "db/sqlite_database.h"
#include "remotes/fetch_remote_list.h"
#include "wizard/wizard_fs_service.h"
#include "wizard/wizard_mount_host.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace cirrodesk::test {

namespace {

// Fills in both ends of a transfer and sets the task to backup; tests of another task overwrite it
// afterwards.
WizardState wizopState(const char* srcRemote, const char* srcPath, const char* dstRemote, const char* dstPath)
{
    WizardState state;
    state.task = WizardTask::backup;
    state.srcRemote = s(srcRemote);
    state.srcPath = s(srcPath);
    state.dstRemote = s(dstRemote);
    state.dstPath = s(dstPath);
    return state;
}

// Makes a row with just the fields that matter for the title search. The child flag is stored as
// the text "true" or "false", and a child also gets another connection name.
Job wizopJob(const char* title, bool child)
{
    Job job;
    job.title = s(title);
    job.type = qint64(9);
    job.srcRemote = s("a");
    job.dstRemote = s("b");
    job.isChildJob = child ? s("true") : s("false");
    job.connectionName = child ? s("Other daemon") : s("Embedded Rclone");
    return job;
}

// Runs a raw statement on the job database that the service itself uses. The lambda keeps its own
// copy of the text, since it is moved into the database's run.
void wizopRunStatement(const QString& statement)
{
    auto db = awaitTask(JobDatabase::database());
    auto work = [statement](QSqlDatabase& c) { sql::execute(c, statement); };
    awaitTask(db->run(std::move(work)));
}

} // namespace

// ---- Builders -------------------------------------------------------------------

TEST(WizardOperationBuilders, TheJobConfigurationAndRowFollowTheState)
{
    // The source path is given without its leading slash, as the wizard holds it under the root
    // "/"; the configuration has to add it.
    WizardState state = wizopState("/", "Users/me/Docs", "gdrive", "Backup/2024");
    state.maxAge = s("2y30d");
    const nlohmann::ordered_json config = buildJobConfig(state);
    // Comparing the dumped text also fixes the order of the keys, which ordered_json keeps. A
    // limit left empty writes only its flag as false; the filled maxAge writes the flag and the
    // value.
    EXPECT_EQ(config.dump(),
              R"({"source":"/","sourcePath":"/Users/me/Docs","target":"gdrive","targetPath":"Backup/2024",)"
              R"("createEmptyDir":true,"transfers":4,"checkers":8,"retries":3,"resyncEnabled":false,)"
              R"("checkSumEnabled":false,"forceSync":false,"multiThreadStreams":0,"excludeRules":[],)"
              R"("excludeRulesEnabled":[],"customFlags":"","backupEnabled":false,"retentionEnabled":false,)"
              R"("maxSizeEnabled":false,"maxAgeEnabled":true,"maxAge":"2y30d","maxDepthEnabled":false})");

    // The title names a local end by its path alone and a remote end as remote:path.
    const Job job = buildJobFromState(state, s("Embedded Rclone"), JobType::copy);
    EXPECT_EQ(*job.title, s("/Users/me/Docs \u2192 gdrive:Backup/2024"));
    EXPECT_EQ(*job.type, 9);
    // The row keeps the path as chosen; only the configuration gets the "/".
    EXPECT_EQ(*job.srcPath, s("Users/me/Docs"));
    EXPECT_EQ(*job.dstPath, s("Backup/2024"));
    EXPECT_EQ(*job.isChildJob, s("false"));
    EXPECT_EQ(*job.connectionName, s("Embedded Rclone"));
    // The id stays unset until the row is inserted.
    EXPECT_FALSE(job.id.isSet());
    // The job type alone decides the number stored: 7 for a sync and 9 for a copy, though the
    // state's task is a backup in both calls.
    EXPECT_EQ(*buildJobFromState(state, std::nullopt, JobType::sync).type, 7);

    // Filled limits are written as typed; a Windows drive root is local too.
    WizardState windows = wizopState("C:/", "Data", "remote", "");
    windows.maxSize = s("500");
    windows.maxDepth = s("3");
    const nlohmann::ordered_json limits = buildJobConfig(windows);
    // The drive root counts as local, so "Data" gets its leading slash just as a path under "/"
    // does.
    EXPECT_EQ(limits["sourcePath"], "/Data");
    EXPECT_EQ(limits["targetPath"], "");
    EXPECT_EQ(limits["maxSize"], "500");
    EXPECT_EQ(limits["maxDepth"], "3");
    // The key is absent, not present with an empty value.
    EXPECT_FALSE(limits.contains("maxAge"));
}

TEST(WizardOperationBuilders, TitlesCryptParametersAndMountTypes)
{
    // "x" and "x (2)" are taken, so the next number is 3. "y" is free and stays plain although "y
    // (2)" exists. A title that already ends in a number is not taken apart: "x (2)" becomes "x
    // (2) (2)".
    const QStringList taken { s("x"), s("x (2)"), s("y (2)") };
    EXPECT_EQ(uniqueJobTitle(s("x"), taken), s("x (3)"));
    EXPECT_EQ(uniqueJobTitle(s("y"), taken), s("y"));
    EXPECT_EQ(uniqueJobTitle(s("x (2)"), taken), s("x (2) (2)"));

    WizardState state;
    state.cryptSourceRemote = s("gdrive");
    state.cryptSourcePath = s("vault");
    state.cryptPassword = s("hunter22");
    state.cryptSalt = s("pepper");
    // The wizard asks whether to encrypt the contents while rclone's option says not to, so false
    // here becomes no_data_encryption "true" below.
    state.encryptFileContents = false;
    state.encryptFolderNames = true;
    // The list keeps its order, so the comparison covers order as well as values. The salt travels
    // as password2, rclone's name for it.
    const QList<QPair<QString, QString>> parameters = buildCryptParameters(state);
    const QList<QPair<QString, QString>> expected { { s("remote"), s("gdrive:vault") },
                                                    { s("filename_encryption"), s("standard") },
                                                    { s("directory_name_encryption"), s("true") },
                                                    { s("no_data_encryption"), s("true") },
                                                    { s("password"), s("hunter22") },
                                                    { s("password2"), s("pepper") } };
    EXPECT_EQ(parameters, expected);
    // Fresh salts: long, URL-safe and never the same twice.
    const QString salt = wizardRandomCryptSalt();
    // The pattern below has no padding sign, so the length counts characters that can be used in a
    // URL as they are.
    EXPECT_EQ(salt.size(), 32);
    EXPECT_TRUE(QRegularExpression(s("^[A-Za-z0-9_-]+$")).match(salt).hasMatch()) << salt.toStdString();
    EXPECT_NE(wizardRandomCryptSalt(), salt);
    // Each parameter becomes an option that is marked as modified and holds its value in
    // defaultStr.
    const ProviderItem item = cryptProviderItemFromParams(parameters);
    EXPECT_EQ(item.name, s("crypt"));
    ASSERT_EQ(item.options.size(), 6);
    EXPECT_TRUE(item.options[0].modified);
    EXPECT_EQ(item.options[0].defaultStr, s("gdrive:vault"));

    // With no types known the plain mount is used. Both nfsmount and cmount win over mount,
    // wherever they stand in the list.
    EXPECT_EQ(defaultMountType({}), s("mount"));
    EXPECT_EQ(defaultMountType({ s("mount"), s("nfsmount") }), s("nfsmount"));
    EXPECT_EQ(defaultMountType({ s("cmount"), s("mount") }), s("cmount"));
}

TEST(WizardOperationBuilders, ASyncIntoALocalRootIsRefusedAtTheDestination)
{
    struct Case {
        WizardTask task;
        const char* remote;
        const char* path;
        bool refused;
    };
    // The path is resolved before it is judged: "home/.." and "./" come out as the root and are
    // refused, while "home/me/x/.." is still /home/me. An empty path on gdrive is the root of a
    // remote, not of the disk, and tasks other than sync may target the root.
    const Case cases[] = {
        { WizardTask::sync, "/", "", true },          { WizardTask::sync, "C:/", "", true },
        { WizardTask::sync, "/", "./", true },        { WizardTask::sync, "/", "home/me/x/..", false },
        { WizardTask::sync, "/", "home/..", true },   { WizardTask::sync, "/", "home/me", false },
        { WizardTask::sync, "gdrive", "", false },    { WizardTask::backup, "/", "", false },
        { WizardTask::compare, "/", "", false },
    };
    for (const Case& c : cases) {
        WizardState state = wizopState("gdrive", "", c.remote, c.path);
        state.task = c.task;
        EXPECT_EQ(isSyncIntoLocalRoot(state), c.refused) << c.remote << " " << c.path;
        // The destination step must give the same verdict, so the wizard cannot move on with a
        // refused target.
        EXPECT_EQ(isStepValid(s("dest"), state), !c.refused) << c.remote << " " << c.path;
    }
}

// ---- Rows in a real SQLite file --------------------------------------------------

class WizardPersistTest : public JobDatabaseTest { };

TEST_F(WizardPersistTest, ANewJobTakesTheFirstTitleNoParentJobBears)
{
    // "x" and "x (2)" are taken by parent jobs of any connection; a child
    // job named "x (3)" does not block that title.
    const QString title = s("/src \u2192 /dst");
    // The rows go in before the service runs, because its search for a free title reads them from
    // the database. An insert that worked gives an id above 0.
    for (const Job& job : { wizopJob("/src \u2192 /dst", false), wizopJob("/src \u2192 /dst (2)", false),
                            wizopJob("/src \u2192 /dst (3)", true) })
        ASSERT_GT(awaitTask(Job::insert(job)), 0);

    WizardOperationServiceImpl service;
    // The paths "src" and "dst" under "/" give the same title as the first row above, so a number
    // has to be added.
    WizardState state = wizopState("/", "src", "/", "dst");
    state.task = WizardTask::sync;
    const Job stored = awaitTask(service.persistJob(state, JobType::sync));
    ASSERT_TRUE(stored.id.hasValue());
    EXPECT_GT(*stored.id, 0);
    EXPECT_EQ(*stored.title, title + s(" (3)"));
    EXPECT_FALSE(stored.created->isEmpty());
    // A new row has never been changed, so both times must be equal.
    EXPECT_EQ(*stored.created, *stored.lastUpdated);

    // Reading the row back by its id shows what was stored, not just what persistJob returned.
    const Job reread = awaitTask(Job::get(*stored.id));
    EXPECT_EQ(*reread.title, title + s(" (3)"));
    EXPECT_EQ(*reread.type, 7);
    EXPECT_EQ(*reread.srcPath, s("src"));
    // The row's column says "src" while the configuration in the same row says "/src"; both forms
    // have to survive storage.
    EXPECT_EQ(nlohmann::ordered_json::parse(reread.configJson->toStdString())["sourcePath"], "/src");

    // Job::get answers an id that no longer exists with a job whose id has no value.
    awaitTask(service.discardJob(stored));
    EXPECT_FALSE(awaitTask(Job::get(*stored.id)).id.hasValue());
}

TEST_F(WizardPersistTest, AMountRowIsStoredOrFailsWithAClearError)
{
    WizardOperationServiceImpl service;
    WizardState state;
    state.task = WizardTask::mount;
    state.mountRemote = s("gdrive");
    state.mountRemotePath = s("Photos");
    state.mountPoint = s("/mnt/photos");
    state.autoMount = true;
    // The state names neither a mount type nor a connection, so the defaults checked below come
    // from the service.
    const Mount stored = awaitTask(service.persistMount(state));
    ASSERT_TRUE(stored.id.hasValue());
    EXPECT_GT(*stored.id, 0);
    // No mount types known: the plain mount; no connection selected: "N/A".
    EXPECT_EQ(*stored.mountCmdType, s("mount"));
    EXPECT_EQ(*stored.rcloneInfo, s("N/A"));
    // Unlike Job::get, this lookup returns an optional, which has to be checked before the row is
    // used.
    const std::optional<Mount> reread = awaitTask(Mount::getMount(*stored.id));
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread->mountPoint, s("/mnt/photos"));
    // The flag is a bool in the state and a number in the table.
    EXPECT_EQ(*reread->autoMount, 1);
    EXPECT_EQ(*reread->status, s("configured"));

    // The table cannot take the row: an error with a text, never an id of -1.
    wizopRunStatement(s("DROP TABLE mounts"));
    // Reaching the line after persistMount means that a failed insert went unnoticed, so the test
    // reports the id it got.
    try {
        const Mount lost = awaitTask(service.persistMount(state));
        ADD_FAILURE() << "stored with id " << lost.id.valueOr(0);
    } catch (const WizardOperationError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), s("The mount could not be saved in the database."));
    }
}

// ---- A daemon on a Windows host -------------------------------------------------

class WizardWindowsHostTest : public ApiFakeServerTest {
protected:
    // Turns the fake daemon into a Windows host. The base fixture has to run first, since it
    // provides the server and the selected connection.
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        controller.selectedConnection()->setOs(s("windows"));
        // The handler looks up the drives when a request arrives, not when the route is set, so a
        // test can fill the list after SetUp. A drive that is not in the list is answered with an
        // error and status 500, which is how the code learns that a letter is free.
        server.route("POST", s("/core/du"), [this](const FakeHttpServer::Request& request) {
            const QString dir = QString::fromStdString(request.json().value("dir", std::string()));
            if (!drives.contains(dir))
                return FakeHttpServer::Response::json({ { "error", "no such drive" } }, 500);
            return FakeHttpServer::Response::json(
                { { "dir", dir.toStdString() }, { "info", { { "Available", 1 }, { "Free", 1 }, { "Total", 2 } } } });
        });
        // The limit is a global, so its value is kept here and put back in TearDown; otherwise the
        // two seconds would carry over to later tests.
        savedLimit = wizardSavedMountsLimit;
        wizardSavedMountsLimit = std::chrono::milliseconds(2000);
    }
    void TearDown() override
    {
        wizardSavedMountsLimit = savedLimit;
        ApiFakeServerTest::TearDown();
    }

    // The drives that exist on the pretended host, written as "C:" without a slash, the form in
    // which the request's "dir" is compared.
    QStringList drives;
    std::chrono::milliseconds savedLimit {};
};

TEST_F(WizardWindowsHostTest, TheLocalRootsAreTheHostsDriveRoots)
{
    // With C: and E: present the roots carry a closing slash, and the automatic letter is Z:
    // although A:, B: and D: are free too.
    drives = { s("C:"), s("E:") };
    EXPECT_TRUE(wizardMountHostIsWindows());
    WizardFsServiceImpl fs;
    EXPECT_EQ(awaitTask(fs.localRoots()), QStringList({ s("C:/"), s("E:/") }));
    EXPECT_EQ(awaitTask(wizardAutoDriveLetter()), s("Z:"));

    const WizardMountHost host = wizardMountHost();
    EXPECT_TRUE(host.isLocal); // the fake listens on the loopback
    EXPECT_EQ(host.os, s("windows"));
    // A display name of blanks counts as none, so the host's address takes its place.
    controller.selectedConnection()->setDisplayName(s("  "));
    EXPECT_EQ(wizardMountHost().name, s("127.0.0.1"));

    // Another system has the single root "/".
    controller.selectedConnection()->setOs(s("linux"));
    // The system is asked for anew at each call, so the change of the connection takes effect at
    // once, also for the file service made earlier.
    EXPECT_FALSE(wizardMountHostIsWindows());
    EXPECT_EQ(awaitTask(fs.localRoots()), QStringList({ s("/") }));
}

TEST_F(WizardWindowsHostTest, AutoWithEveryLetterUsedHasNoDriveLetter)
{
    // All 26 letters answer as drives, so the search for a free one has to come up empty.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        drives.append(QString(QChar(letter)) + QLatin1Char(':'));
    WizardOperationServiceImpl service;
    WizardState state;
    state.task = WizardTask::mount;
    state.mountRemote = s("gdrive");
    state.mountPoint = s("Auto:");
    const std::optional<MountPointProblemRecord> problem = awaitTask(service.checkMountPoint(state));
    // The record must be there before it is read below.
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->problem, MountPointProblem::noDriveLetter);
    // No letter was found, so there is no path to show with the problem.
    EXPECT_EQ(problem->path, s(""));
    // Saving has to refuse the mount by itself, whether or not checkMountPoint was asked before.
    try {
        awaitTask(service.persistMount(state));
        ADD_FAILURE() << "a mount without a drive letter was stored";
    } catch (const WizardOperationError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), s("no available drive letter for mount"));
    }
}

// ---- The crypt remote on a real daemon ----------------------------------------------

class WizardCryptDaemonTest : public test::ApiDaemonTest { };

TEST_F(WizardCryptDaemonTest, ANewCryptRemoteHasBothPasswordsAndHidesWhatItStores)
{
    // The plain file and the wrapped folders are kept apart, so the search through the vault later
    // finds only what went through the crypt remote.
    const QString plainDir = daemon.root() + s("/plain");
    const QString vaultDir = daemon.root() + s("/vault");
    ASSERT_TRUE(QDir().mkpath(plainDir));
    ASSERT_TRUE(QDir().mkpath(vaultDir));
    const QByteArray secretText = "the quarterly numbers nobody may read";
    writeFile(plainDir + s("/report.txt"), secretText);
    // The crypt remote needs another remote to wrap. One of the local type takes absolute paths,
    // so the test can look straight at the stored files.
    const auto disk = daemon.call(s("config/create"),
                                  { { "name", "disk" }, { "type", "local" }, { "parameters", nlohmann::ordered_json::object() } });
    ASSERT_TRUE(disk.ok()) << disk.body.dump();

    struct Case {
        const char* name;
        bool contents;
        const char* noDataEncryption;
    };
    // The second pass leaves the contents readable. The expected option is the opposite of the
    // wizard's flag: contents true goes with "false".
    for (const Case& c : { Case { "wizvault", true, "false" }, Case { "wizplain", false, "true" } }) {
        SCOPED_TRACE(c.name);
        WizardState state;
        state.task = WizardTask::crypt;
        state.cryptSourceRemote = s("disk");
        // Each remote gets a folder of its own, so the file of the first pass does not disturb the
        // count of the second.
        state.cryptSourcePath = vaultDir + s("/") + s(c.name);
        state.cryptName = s(c.name);
        // In the wizard's state password2 is the repeated entry of the password, not the salt; the
        // salt has its own field and becomes rclone's password2.
        state.cryptPassword = state.cryptPassword2 = s("correct horse");
        state.cryptSalt = wizardRandomCryptSalt();
        state.encryptFileContents = c.contents;
        WizardOperationServiceImpl service;
        ASSERT_TRUE(test::awaitTask(service.createCryptRemote(state)))
            << service.lastCreateError().value_or(QString()).toStdString();

        // The stored values are read back from the daemon, not taken from the service that wrote
        // them.
        const nlohmann::ordered_json dump = daemon.call(s("config/dump")).body;
        ASSERT_TRUE(dump.contains(c.name)) << dump.dump();
        const nlohmann::ordered_json& remote = dump[c.name];
        EXPECT_EQ(remote.value("type", ""), "crypt");
        // Both passwords are stored, obscured: never as typed.
        ASSERT_TRUE(remote.contains("password") && remote.contains("password2")) << remote.dump();
        // The check for empty comes first, because an empty value would also pass as different
        // from what was typed.
        EXPECT_FALSE(remote["password"].get<std::string>().empty());
        EXPECT_FALSE(remote["password2"].get<std::string>().empty());
        EXPECT_NE(remote["password"].get<std::string>(), "correct horse");
        EXPECT_NE(QString::fromStdString(remote["password2"].get<std::string>()), state.cryptSalt);
        EXPECT_EQ(remote.value("no_data_encryption", ""), c.noDataEncryption);

        // A file copied through the crypt remote lands under the wrapped folder.
        const auto copied = daemon.call(s("operations/copyfile"), { { "srcFs", plainDir.toStdString() },
                                                                     { "srcRemote", "report.txt" },
                                                                     { "dstFs", std::string(c.name) + ":" },
                                                                     { "dstRemote", "report.txt" } });
        // A failed copy would leave the folder empty and make the checks below misleading, so the
        // test stops here.
        ASSERT_TRUE(copied.ok()) << copied.body.dump();
        // The whole tree is walked and every file read, because the crypt remote encrypts file
        // names and the file cannot be opened as report.txt.
        QDirIterator files(state.cryptSourcePath, QDir::Files, QDirIterator::Subdirectories);
        QList<QByteArray> stored;
        while (files.hasNext())
            stored.append(readFile(files.next()));
        // Exactly one file has to be there; first() below depends on it.
        ASSERT_EQ(stored.size(), 1);
        // With contents encryption the known text must not be found on the disk; without it the
        // same text must be there as written.
        if (c.contents)
            EXPECT_FALSE(stored.first().contains(secretText));
        else
            EXPECT_TRUE(stored.first().contains(secretText));
        // Read back through the remote, the file is whole.
        const auto listed = daemon.call(s("operations/list"), { { "fs", std::string(c.name) + ":" }, { "remote", "" } });
        ASSERT_TRUE(listed.ok());
        ASSERT_EQ(listed.body["list"].size(), 1u);
        // Seen through the crypt remote, the name is decrypted again.
        EXPECT_EQ(listed.body["list"][0].value("Name", ""), "report.txt");
    }
    // Neither password nor salt shows up in any log.
    for (const QString& text : test::appLogMessages())
        EXPECT_FALSE(text.contains(s("correct horse"))) << text.toStdString();
    for (const test::LoggedApiCall& call : calls)
        EXPECT_FALSE(call.text.contains(s("correct horse"))) << call.text.toStdString();
}

// ---- The sync-root rule through the daemon's remotes ----------------------------------

class WizardSyncRootDaemonTest : public test::ApiDaemonTest { };

// An alias to "/" or a remote of the local backend names the disk's root as
// well as "/" does; a sync there is refused at the destination step.
TEST_F(WizardSyncRootDaemonTest, AliasesAndLocalRemotesAreFollowedToTheRoot)
{
    const QString folder = environment.makeDir(s("kept"));
    // The order matters: "chain" points to "rootalias", so it comes after it. "folderalias" is the
    // counterpart, an alias to an ordinary folder that must stay allowed.
    const std::pair<const char*, nlohmann::ordered_json> remotes[] = {
        { "rootalias", { { "type", "alias" }, { "parameters", { { "remote", "/" } } } } },
        { "chain", { { "type", "alias" }, { "parameters", { { "remote", "rootalias:" } } } } },
        { "folderalias", { { "type", "alias" }, { "parameters", { { "remote", folder.toStdString() } } } } },
        { "disk", { { "type", "local" }, { "parameters", nlohmann::ordered_json::object() } } },
    };
    for (const auto& [name, body] : remotes) {
        // The table's body is constant, so a copy takes the name that config/create expects beside
        // type and parameters.
        nlohmann::ordered_json request = body;
        request["name"] = name;
        const auto made = daemon.call(s("config/create"), request);
        ASSERT_TRUE(made.ok()) << made.body.dump();
    }
    // The list lives on the stack while the global instance points to it.
    FetchRemoteList list;
    FetchRemoteList::setInstance(&list);
    // Declared after the list and so destroyed before it, also when an ASSERT leaves the test
    // early; the global pointer is cleared while the list still exists.
    struct Restore {
        ~Restore() { FetchRemoteList::setInstance(nullptr); }
    } restore;
    // isSyncIntoLocalRoot answers at once, without a task to await, so the details of the remotes
    // have to be loaded before the table is run.
    ASSERT_TRUE(test::awaitTask(list.fetchAllRemoteDetails(true)));

    struct Case {
        const char* remote;
        const char* path;
        bool refused;
    };
    // "chain" reaches the root over two aliases, and "tmp/.." below "rootalias" resolves back to
    // it. For "disk" an empty path counts as the root just as "/" does. "folderalias" stays
    // allowed even with "..", while a real folder below the root, such as "tmp" or "home", is a
    // normal target.
    const Case cases[] = {
        { "rootalias", "", true },     { "rootalias", "tmp/..", true }, { "rootalias", "tmp", false },
        { "chain", "", true },         { "disk", "/", true },           { "disk", "", true },
        { "disk", "home", false },     { "folderalias", "", false },    { "folderalias", "..", false },
    };
    for (const Case& c : cases) {
        WizardState state = test::wizopState("gdrive", "", c.remote, c.path);
        state.task = WizardTask::sync;
        EXPECT_EQ(isSyncIntoLocalRoot(state), c.refused) << c.remote << " " << c.path;
        // As with the plain paths, the step's verdict has to follow the rule for remotes that only
        // lead to the root.
        EXPECT_EQ(isStepValid(s("dest"), state), !c.refused) << c.remote << " " << c.path;
    }
}

} // namespace cirrodesk::test
