// What a job's rules put into the daemon's request: option names rclone
// honours, and never a worker count of 0.

#include "jobs/backup_versions.h"
#include "jobs/job_custom_flags.h"
#include "rc/job_perf_settings.h"
#include "rc/api_core_command.h"
#include "rc/api_job_options.h"
#include "rc/api_jobs.h"
#include "rc/remote_fs_info.h"
#include "rc/rclone_path.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {
namespace {

using Json = nlohmann::ordered_json;

class JobRequestOptionsTest : public ApiFakeServerTest {
protected:
    // The base fixture is set up first, and only then are routes put on its server.
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        // Both option blocks are empty, so the values the tests find in _config come from the job
        // and not from this answer.
        server.route("POST", s("/options/get"), [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Response::json({ { "filter", Json::object() }, { "main", Json::object() } });
        });
        // The two endpoints answer with different ids, so the id a call returns also shows which
        // endpoint it reached.
        server.route("POST", s("/sync/sync"), [](const auto&) { return FakeHttpServer::Response::json({ { "jobid", 5 } }); });
        server.route("POST", s("/sync/copy"), [](const auto&) { return FakeHttpServer::Response::json({ { "jobid", 6 } }); });
        API::trackRenamesFsInfo = [](QString) -> QCoro::Task<std::optional<RemoteFsInfo>> { co_return std::nullopt; };
    }
};

TEST_F(JobRequestOptionsTest, JobOptionsReachRcloneUnderItsOwnOptionNames)
{
    const Json record = Json::parse(R"({"backupEnabled": true, "backupDirPath": " bak ", "trackRenames": true,
        "customFlags": "--delete-after --exclude '*.tmp' --max-backlog 50", "transfers": 2, "perfExplicit": true})");
    // A fixed UTC time makes the folder name predictable: 14:07:09 on 5 March 2025 becomes
    // 2025-03-05_140709. The spaces around bak in the record are trimmed.
    const QDateTime start(QDate(2025, 3, 5), QTime(14, 7, 9), QTimeZone::utc());
    // Splits the flags by destination: --exclude goes to the filter part, the others to the config
    // part. The quotes around *.tmp are removed on the way.
    JobCustomFlagsPartition flags = partitionJobCustomFlags(s("--delete-after --exclude '*.tmp' --max-backlog 50"));
    // Added under the command-line spelling on purpose; the request has to carry it as
    // TrackRenames, and backup-dir as BackupDir.
    flags.config.add(s("track-renames"), FlagValue::boolean(true));
    const std::optional<QString> backup = jobBackupDirPath(record, 7, start);
    ASSERT_EQ(backup, s("bak/2025-03-05_140709"));
    flags.config.add(s("backup-dir"), FlagValue::text(s("remote:") + *backup));
    const JobPerfSettings perf = JobPerfSettings::fromConfig(record);

    API::JobOptions options;
    options.transfers = perf.transfers;
    options.checkers = perf.checkers;
    options.extraConfig = flags.config;
    options.extraFilter = flags.filter;
    ASSERT_EQ(awaitTask(API::syncSyncJob(s("/src"), s("remote:dst"), JobGroupType::sync, &view, options)), 5);
    const Json body = lastBody(s("/sync/sync"));
    const Json& config = body["_config"];
    EXPECT_EQ(config["Transfers"], 2);
    // The record sets no checkers, so the key must be absent rather than sent with some default.
    EXPECT_FALSE(config.contains("Checkers"));
    EXPECT_EQ(config["DeleteMode"], 3);
    EXPECT_EQ(config["TrackRenames"], true);
    EXPECT_EQ(config["BackupDir"], "remote:bak/2025-03-05_140709");
    EXPECT_TRUE(config.contains("MaxBacklog"));
    // A dash in a key means that a flag name was passed on untranslated, so no key may contain
    // one.
    for (auto it = config.begin(); it != config.end(); ++it)
        EXPECT_FALSE(QString::fromStdString(it.key()).contains(QLatin1Char('-'))) << it.key();
    EXPECT_EQ(body["_filter"]["ExcludeRule"], Json::array({ "*.tmp" }));
}

TEST_F(JobRequestOptionsTest, ZeroTransfersOrCheckersAreNeverSent)
{
    API::JobOptions options;
    // Zero and negative counts are both left out of the request.
    options.transfers = 0;
    options.checkers = -1;
    ASSERT_EQ(awaitTask(API::syncCopyJob(s("/src"), s("/dst"), JobGroupType::copy, &view, options)), 6);
    EXPECT_FALSE(lastBody(s("/sync/copy"))["_config"].contains("Transfers"));
    EXPECT_FALSE(lastBody(s("/sync/copy"))["_config"].contains("Checkers"));

    // The same rule for counts typed as custom flags, once with a space and once with an equals
    // sign. Dropping one leaves a log message, so the user's setting does not vanish silently.
    API::JobOptions custom;
    custom.extraConfig = parseCustomFlags(s("--transfers 0 --checkers=0"));
    ASSERT_EQ(awaitTask(API::syncCopyJob(s("/src"), s("/dst"), JobGroupType::copy, &view, custom)), 6);
    const Json config = lastBody(s("/sync/copy"))["_config"];
    EXPECT_FALSE(config.contains("Transfers")) << config.dump();
    EXPECT_FALSE(config.contains("Checkers")) << config.dump();
    EXPECT_FALSE(appLogMessages().filter(s("not sending Transfers 0")).isEmpty());

    // The command-line runs (dry runs and previews) drop them as well.
    const QStringList words = API::customFlagCommandArgs(parseCustomFlags(s("--transfers 0 --checkers 2 --transfers=3")), false);
    // When a flag is repeated the later value wins, so transfers is 3 and not dropped for the
    // earlier 0. It keeps the place of its first mention, ahead of checkers.
    EXPECT_EQ(words, (QStringList { s("--transfers=3"), s("--checkers=2") }));
    API::SyncCommandOptions command;
    command.transfers = 0;
    command.checkers = 0;
    const QStringList args = API::_syncCommandArgs(s("/src"), s("/dst"), &view, command);
    // filter() matches parts of words, so --transfers=0 would be found as well as a separate
    // --transfers.
    EXPECT_TRUE(args.filter(s("--transfers")).isEmpty()) << args.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(args.filter(s("--checkers")).isEmpty()) << args.join(QLatin1Char(' ')).toStdString();

    // The smallest valid count, 1, must still be sent, so the rule drops nothing above 0.
    API::JobOptions kept;
    kept.transfers = 1;
    kept.checkers = 3;
    ASSERT_EQ(awaitTask(API::syncCopyJob(s("/src"), s("/dst"), JobGroupType::copy, &view, kept)), 6);
    EXPECT_EQ(lastBody(s("/sync/copy"))["_config"]["Transfers"], 1);
    EXPECT_EQ(lastBody(s("/sync/copy"))["_config"]["Checkers"], 3);
}

} // namespace
} // namespace cirrodesk::test

namespace cirrodesk::test {
namespace {

// Uses the daemon of ApiDaemonTest instead of scripted routes, so the outcome is read from real
// files.
class JobRequestDaemonTest : public ApiDaemonTest {
protected:
};

TEST_F(JobRequestDaemonTest, ASyncKeepsWhatItReplacesInTheRunsBackupFolder)
{
    const QString root = daemon.localRoot();
    // One file is overwritten by the sync and one exists only in the destination, which covers
    // both ways a sync can lose data.
    writeFile(root + s("/src/a.txt"), "new");
    writeFile(root + s("/dst/a.txt"), "old");
    writeFile(root + s("/dst/gone.txt"), "removed by the sync");
    const Json record = Json::parse(R"({"backupEnabled": true, "backupDirPath": "bak/", "transfers": 0,
        "perfExplicit": true, "customFlags": "--delete-after"})");
    // Kept in one variable because the folder name is derived from it twice, by jobBackupDirPath
    // and by backupRunFolderName below. A second reading of the clock could name a different
    // folder.
    const QDateTime start = QDateTime::currentDateTime();
    const std::optional<QString> folder = jobBackupDirPath(record, 7, start);
    ASSERT_TRUE(folder);
    JobCustomFlagsPartition flags = partitionJobCustomFlags(s("--delete-after"));
    // rclone wants the backup folder on the same remote as the destination, so it is written as a
    // path of the local remote.
    flags.config.add(s("backup-dir"), FlagValue::text(makeFsString(s("local"), *folder).first));
    API::JobOptions options;
    options.transfers = JobPerfSettings::fromConfig(record).transfers;
    options.extraConfig = flags.config;
    const qint64 id = awaitTask(API::syncSyncJob(s("local:src"), s("local:dst"), JobGroupType::sync, &view, options));
    ASSERT_GT(id, 0);
    // syncSyncJob returns as soon as the job has an id, so the files may be read only after the
    // wait. A status without a success value counts as failure.
    ASSERT_TRUE(waitForJob(id).success.value_or(false));
    EXPECT_EQ(readFile(root + s("/dst/a.txt")), QByteArray("new"));
    const QString run = root + s("/bak/") + backupRunFolderName(start);
    EXPECT_EQ(readFile(run + s("/a.txt")), QByteArray("old"));
    // A deleted file is moved into the run's folder just like a replaced one.
    EXPECT_EQ(readFile(run + s("/gone.txt")), QByteArray("removed by the sync"));
}

} // namespace
} // namespace cirrodesk::test
