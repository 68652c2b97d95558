/*
 * Checks how rclone jobs are started, followed and stopped, and how previews run through
 * core/command. The first fixture answers from a loopback HTTP server, so its tests compare
 * request bodies and command words, or prove that nothing was sent. The second runs a real daemon
 * on a small source tree and looks at the resulting files. Jobs started asynchronously give an id,
 * with -1 for a refusal, and that id leads to status, stats and cancellation. What the jobs report
 * to the view collects in calls, which tests read beside the app log.
 */
#include "rc/job_status.h"
#include "rc/stats_item.h"
#include "rc/transferred_item.h"
#include "rc/api_core_command.h"
#include "rc/api_job_options.h"
#include "rc/api_job_status.h"
#include "rc/api_jobs.h"
#include "rc/api_listings.h"
#include "rc/api_transport.h"
#include "rc/remote_fs_info.h"
#include "support/text.h"
#include "connections/connection_controller.h"
#include "rc/dry_run_cancel_token.h"
#include "base/global.h"
#include "base/app_logger.h"
#include "rc/core_command_result.h"
#include "rc/custom_flags_check.h"
#include "rc/track_renames_plan.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QObject>

#include <functional>
#include <optional>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

using cirrodesk::test::s;

using test::appLogMessages;

// ---- request shapes against a loopback fake ---------------------------------

class ApiJobsFakeTest : public test::ApiFakeServerTest {
protected:
    void SetUp() override
    {
        test::ApiFakeServerTest::SetUp();
        // The handler reads daemonFilter when a request arrives, so a test can set the daemon's
        // global filter after the set-up has run.
        server.route("POST", s("/options/get"), [this](const test::FakeHttpServer::Request&) {
            return test::FakeHttpServer::Response::json({ { "filter", daemonFilter } });
        });
        // Copy, sync and delete answer with different ids (11, 12 and 13), so the id a test gets
        // back also tells which endpoint was called.
        server.route("POST", s("/sync/copy"), [](const auto&) { return test::FakeHttpServer::Response::json({ { "jobid", 11 } }); });
        server.route("POST", s("/sync/sync"), [](const auto&) { return test::FakeHttpServer::Response::json({ { "jobid", 12 } }); });
        server.route("POST", s("/operations/delete"), [](const auto&) { return test::FakeHttpServer::Response::json({ { "jobid", 13 } }); });
    }
    // Filter block the fake daemon reports as its global one. Empty stands for a daemon started
    // without filter rules.
    Json daemonFilter = Json::object();
};

TEST_F(ApiJobsFakeTest, AnEmptyIncludeListOrFileListSendsNothing)
{
    API::JobOptions copy;
    // The list is set but empty, which differs from leaving it unset. Sent without any include
    // rule, the job would take in the whole source, so a choice of nothing has to be refused.
    copy.includeRules = QStringList();
    EXPECT_EQ(test::awaitTask(API::syncCopyJob(s("local:a"), s("mem:b"), JobGroupType::copy, &view, copy)), -1);
    // The move gives back the answer as JSON, not an id, so the refusal is read through
    // extractJobId.
    const Json moved = test::awaitTask(API::syncMoveJob(s("local:a"), s("mem:b"), JobGroupType::move, &view, copy));
    EXPECT_EQ(API::extractJobId(moved), -1);
    EXPECT_EQ(test::awaitTask(API::deleteJob(s("local"), s("a/b"), &view, std::nullopt, std::nullopt, std::nullopt,
                                             QStringList())),
              -1);
    // Checks every endpoint, so not even the daemon's options were asked for before the refusal.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(appLogMessages().filter(s("refusing an empty includeRules for src=local:a")).isEmpty());
    EXPECT_FALSE(appLogMessages().filter(s("deleteJob: refusing an empty file list")).isEmpty());
}

TEST_F(ApiJobsFakeTest, CopyMergesTheDaemonsGlobalExcludesAndTakesOptionNames)
{
    // The daemon's rules come first and a repeated one is kept once: g, x from the daemon and x, j
    // from the job give g, x, j. A filter sent with a job takes the place of the global one, which
    // is why the daemon's rules have to be copied into it.
    daemonFilter = { { "ExcludeRule", { "g", "x" } } };
    API::JobOptions options;
    options.transfers = 4;
    options.multiThreadStreams = 2;
    // Zero is a real limit and not the same as unset. A bare number gets the unit M, so it is sent
    // as "0M".
    options.maxSize = s("0");
    options.excludeRule = QStringList { s("x"), s("j") };
    // Command-line names have to become rclone's option names, such as BackupDir for --backup-dir.
    // The custom --transfers=9 also wins over the 4 set in the options, and it arrives as a
    // number.
    options.extraConfig = flagTokensToConfigMap({ s("--backup-dir=mem:old"), s("--transfers=9") });
    EXPECT_EQ(test::awaitTask(API::syncCopyJob(s("local:a"), s("mem:b"), JobGroupType::copy, &view, options)), 11);
    const Json body = lastBody(s("/sync/copy"));
    EXPECT_EQ(body["_filter"]["ExcludeRule"], Json({ "g", "x", "j" }));
    EXPECT_EQ(body["_filter"]["MaxSize"], "0M");
    const Json& config = body["_config"];
    EXPECT_EQ(config["BackupDir"], "mem:old");
    EXPECT_FALSE(config.contains("backup-dir"));
    EXPECT_EQ(config["Transfers"], 9);
    // Setting the number of streams also sends this switch, which tells rclone that the value was
    // chosen and is not its default.
    EXPECT_EQ(config["MultiThreadSet"], true);
    EXPECT_EQ(config["Metadata"], false);
    // With _async rclone answers at once with a job id; without it the request would stay open
    // until the copy had ended.
    EXPECT_EQ(body["_async"], true);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].kind, s("Copy"));
    EXPECT_EQ(calls[0].status, OperationStatus::success);

    // An empty exclude list leaves the daemon's own in force by sending none.
    options.excludeRule = QStringList();
    test::awaitTask(API::syncCopyJob(s("/tmp/a"), s("mem:b"), JobGroupType::copy, &view, options));
    EXPECT_FALSE(lastBody(s("/sync/copy"))["_filter"].contains("ExcludeRule"));
    // The key was sent as false for the source local:a above and is absent here, where the source
    // is a plain local path.
    EXPECT_FALSE(lastBody(s("/sync/copy"))["_config"].contains("Metadata"));
}

TEST_F(ApiJobsFakeTest, RefusalsOfDeleteModesAndMaxDepthSendNothing)
{
    API::JobOptions options;
    options.extraConfig = flagTokensToConfigMap({ s("--delete-after"), s("--delete-before") });
    EXPECT_EQ(test::awaitTask(API::syncSyncJob(s("local:a"), s("mem:b"), JobGroupType::sync, &view, options)), -1);
    // Clears the conflicting delete flags, so that the second refusal can come from the depth
    // alone.
    options.extraConfig.reset();
    options.maxDepth = s("1.5");
    EXPECT_EQ(test::awaitTask(API::syncSyncJob(s("local:a"), s("mem:b"), JobGroupType::sync, &view, options)), -1);
    EXPECT_TRUE(server.requestsTo(s("/sync/sync")).isEmpty());
    EXPECT_TRUE(appLogMessages().contains(s("syncSyncJob: refusing --delete-after --delete-before -- Only one of "
                                         "--delete-before, --delete-during or --delete-after can be used.")));
    // Both refusals reach the view, one entry apiece, and the second gives the reason in words a
    // user can read.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].text, s("Max depth \"1.5\" is not a whole number"));
}

TEST_F(ApiJobsFakeTest, DeleteOfChosenFilesSelectsEachFromTheRemotesRoot)
{
    EXPECT_EQ(test::awaitTask(API::deleteJob(s("mem"), s("a/b"), &view, 4, std::nullopt, std::nullopt,
                                             QStringList { s("a/b/1.txt"), s("a/b/2*.txt"), s("a/b/3") })),
              13);
    // The rules name the files by their full path, so the job has to start at the remote's root
    // and not at a/b. The leading slash anchors a rule there, and the star in 2*.txt is escaped so
    // that it matches that one file and no others. The paths are three levels deep, as in
    // a/b/1.txt, hence a MaxDepth of 3.
    const Json body = lastBody(s("/operations/delete"));
    EXPECT_EQ(body["fs"], "mem:");
    EXPECT_EQ(body["_config"]["MaxDepth"], 3);
    EXPECT_EQ(body["_filter"]["IncludeRule"], Json({ "/a/b/1.txt", "/a/b/2\\*.txt", "/a/b/3" }));

    // Without a file list the folder itself becomes the root, and no depth limit may be sent, or
    // files further down would be left behind.
    test::awaitTask(API::deleteJob(s("mem"), s("a/b"), &view));
    const Json whole = lastBody(s("/operations/delete"));
    EXPECT_EQ(whole["fs"], "mem:a/b");
    EXPECT_FALSE(whole["_config"].contains("MaxDepth"));
}

TEST_F(ApiJobsFakeTest, FolderCheckSendsOnlyWhatItHas)
{
    server.route("POST", s("/operations/check"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "jobid", 5 } });
    });
    const API::CheckStart started
        = test::awaitTask(API::startFolderCheck(s("local:a"), s("mem:b"), false, std::nullopt, std::nullopt, true));
    EXPECT_EQ(started.jobId, 5);
    EXPECT_FALSE(started.error);
    // Compares the whole body, so the false flag and the two unset options are shown to add no
    // key.
    EXPECT_EQ(lastBody(s("/operations/check")), Json::parse(R"({"srcFs":"local:a","dstFs":"mem:b","oneWay":true,"_async":true})"));

    server.route("POST", s("/operations/check"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "error", "couldn't find method" } }, 404);
    });
    const API::CheckStart failed
        = test::awaitTask(API::startFolderCheck(s("local:a"), s("mem:b"), true, std::nullopt, std::nullopt, false));
    // On failure the daemon's own error text comes back and the job id stays unset, so a caller
    // can tell the two outcomes apart without a special id.
    EXPECT_EQ(failed.error, s("couldn't find method"));
    EXPECT_FALSE(failed.jobId);
}

TEST_F(ApiJobsFakeTest, TheDaemonsOptionBlocksOrNoneWithAWarning)
{
    // Replaces the fixture's route. The answer depends on the block asked for, so the test also
    // shows that the readers name the block they want.
    server.route("POST", s("/options/get"), [](const test::FakeHttpServer::Request& request) {
        if (request.json()["blocks"] == "main")
            return test::FakeHttpServer::Response::json({ { "main", { { "Transfers", 8 }, { "Checkers", 3 } } } });
        return test::FakeHttpServer::Response::json({ { "filter", "not a map" } });
    });
    EXPECT_EQ(test::awaitTask(API::fetchDaemonTransfers()), 8);
    EXPECT_EQ(test::awaitTask(API::fetchDaemonMainOptions()), Json({ { "Transfers", 8 }, { "Checkers", 3 } }));
    // The daemon did answer, but with a filter that is not a map. That counts as no filter rules,
    // an empty object, whereas the failed requests below give no value at all.
    EXPECT_EQ(test::awaitTask(API::fetchDaemonFilterOptions()), Json::object());

    server.route("POST", s("/options/get"), [](const auto&) { return test::FakeHttpServer::Response::text("no", 500); });
    EXPECT_EQ(test::awaitTask(API::fetchDaemonTransfers()), std::nullopt);
    EXPECT_EQ(test::awaitTask(API::fetchDaemonMainOptions()), std::nullopt);
    EXPECT_EQ(test::awaitTask(API::fetchDaemonFilterOptions()), std::nullopt);
    // The three warnings differ by the block named, so the log shows which read failed.
    for (const char* warning : { "options/get failed: status 500", "options/get main failed: status 500",
                                 "options/get filter failed: status 500" })
        EXPECT_TRUE(appLogMessages().contains(s(warning))) << warning;
}

TEST_F(ApiJobsFakeTest, ASyncTrackingRenamesReadsBothSidesAndPicksAStrategyWithoutACommonHash)
{
    QStringList asked;
    // No hashes and a precision of 1 ns: modification times can be compared, but there is no hash
    // in common with a source that offers md5.
    std::optional<RemoteFsInfo> destination = RemoteFsInfo { {}, QStringList(), 1 };
    // Stands in for the fs info request. It holds destination by reference, so changes made
    // between the syncs below take effect at the next one. Roots are asked for, not folders:
    // /data/a is asked as "/" and mem:b as "mem:".
    API::trackRenamesFsInfo = [&](QString root) -> QCoro::Task<std::optional<RemoteFsInfo>> {
        asked.append(root);
        if (root == s("/"))
            co_return RemoteFsInfo { {}, QStringList { s("md5") }, 1 };
        co_return destination;
    };
    // Runs one sync with the given flags and returns the _config it sent. The expected id 12 shows
    // that the sync was sent and not refused.
    const auto sync = [&](const QStringList& flags) {
        API::JobOptions options;
        options.extraConfig = flagTokensToConfigMap(flags);
        EXPECT_EQ(test::awaitTask(API::syncSyncJob(s("/data/a"), s("mem:b"), JobGroupType::sync, &view, options)), 12);
        return lastBody(s("/sync/sync"))["_config"];
    };

    EXPECT_EQ(sync({ s("--track-renames") })["TrackRenamesStrategy"], "modtime,leaf");
    EXPECT_EQ(asked, (QStringList { s("/"), s("mem:") }));
    EXPECT_TRUE(appLogMessages().contains(
        s("track-renames: / and mem: share no hash, so the sync looks for renamed files by modtime,leaf")));

    // A strategy the user named is kept, even though the two sides still share no hash.
    EXPECT_EQ(sync({ s("--track-renames"), s("--track-renames-strategy=size") })["TrackRenamesStrategy"], "size");

    // With neither a common hash nor modification times there is nothing to match renamed files
    // by. No strategy is sent, but the user's own TrackRenames stays in the request and the log
    // explains the effect.
    destination->precision = kModTimeNotSupportedNs;
    const Json ignored = sync({ s("--track-renames") });
    EXPECT_FALSE(ignored.contains("TrackRenamesStrategy"));
    EXPECT_EQ(ignored["TrackRenames"], true);
    EXPECT_TRUE(appLogMessages().contains(s("track-renames: rclone will ignore it for mem: -- no common hash, and one "
                                            "side does not keep modification times; renamed files are uploaded again")));

    // If the destination's abilities cannot be read, no strategy is chosen on a guess.
    destination.reset();
    EXPECT_FALSE(sync({ s("--track-renames") }).contains("TrackRenamesStrategy"));

    // Only a sync with the option on asks.
    asked.clear();
    sync({});
    API::JobOptions copy;
    copy.extraConfig = flagTokensToConfigMap({ s("--track-renames") });
    test::awaitTask(API::syncCopyJob(s("/data/a"), s("mem:b"), JobGroupType::copy, &view, copy));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(ApiJobsFakeTest, TheExistingFilesListingTakesTheCopyFilterWithTheGlobalExcludes)
{
    daemonFilter = { { "ExcludeRule", { "g" } } };
    server.route("POST", s("/operations/list"), [](const auto&) {
        return test::FakeHttpServer::Response::json(
            Json::parse(R"({"list":[{"Path":"a/1.txt","IsDir":false},{"Path":"a","IsDir":true}]})"));
    });
    // Reports no error for the listing's stats group, so the paths in the answer are taken as a
    // full listing.
    API::ListingHooks::statsGroupError = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    const QStringList paths = test::awaitTask(
        API::listExistingFilePaths(s("mem:b"), Json { { "ExcludeRule", { "x" } } }, &view, s("/data/a")));
    // The folder entry "a" is dropped; what counts is which files already exist at the
    // destination.
    EXPECT_EQ(paths, QStringList { s("a/1.txt") });
    // The same merge as for a copy job, with the daemon's g before the job's x. With another
    // filter the listing would cover other files than the copy does.
    EXPECT_EQ(lastBody(s("/operations/list"))["_filter"], Json({ { "ExcludeRule", { "g", "x" } } }));
}

TEST_F(ApiJobsFakeTest, DedupeRunsWithTheDaemonsConfigAndAnswersWhyItFailed)
{
    server.route("POST", s("/config/paths"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "config", "/x/rclone.conf" } });
    });
    // The queued answers are served in order: the first dedupe gets a clean log line, the second a
    // 502.
    server.enqueue("POST", s("/core/command"), test::FakeHttpServer::Response::text("{\"level\":\"info\"}\n"));
    server.enqueue("POST", s("/core/command"), test::FakeHttpServer::Response::text("Bad Gateway", 502));
    EXPECT_EQ(test::awaitTask(API::dedupeWithCoreCommand(s("mem:dir"))), std::nullopt);
    // Pins the command word for word. The command runs as a separate rclone process, so it is told
    // through --config which file the daemon uses, here the one from config/paths.
    EXPECT_EQ(lastBody(s("/core/command")),
              Json::parse(R"({"command":"dedupe","arg":["mem:dir","--dedupe-mode=rename","--use-json-log=true",)"
                          R"("--log-level=DEBUG","--config=/x/rclone.conf"],"_async":false,"returnType":"STREAM"})"));
    EXPECT_EQ(test::awaitTask(API::dedupeWithCoreCommand(s("mem:dir"))), s("Status Code: 502"));
    EXPECT_TRUE(appLogMessages().contains(s("Failed to dedupe. Status Code: 502")));
    // Dedupe hands its failure to the caller and the log, and adds no entry through the view.
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(ApiJobsFakeTest, JobStatusFailuresOtherThanJobNotFoundAreTransient)
{
    server.enqueue("POST", s("/job/status"), test::FakeHttpServer::Response::json({ { "error", "job not found" } }, 500));
    server.enqueue("POST", s("/job/status"), test::FakeHttpServer::Response::text("Bad Gateway", 502));
    server.enqueue("POST", s("/job/status"), test::FakeHttpServer::Response::json({ { "error", "unauthorized" } }, 401));
    const JobStatus gone = test::awaitTask(API::getJobStatus(7));
    // A job the daemon no longer knows cannot be found by asking again, so it is reported as
    // finished without success. Otherwise a caller polling for the end would wait forever.
    EXPECT_TRUE(gone.finished.value_or(false));
    EXPECT_FALSE(gone.success.value_or(false));
    EXPECT_EQ(gone.error, s("Failed to get job status. Status Code: 500"));
    // A gateway error or a refused login says nothing about the job itself, so the status stays
    // unfinished and the next poll may still succeed. The queue serves 502 first, then 401.
    for (int code : { 502, 401 }) {
        const JobStatus transient = test::awaitTask(API::getJobStatus(7));
        EXPECT_FALSE(transient.finished.value_or(false)) << code;
        EXPECT_EQ(transient.error, s("Failed to get job status. Status Code: ") + QString::number(code));
    }
    API::timeLimits.standard = 200ms;
    // The answer is held back for 2000 ms, ten times the limit set above. A timeout counts as
    // passing trouble too, so the job must not be taken as finished.
    server.enqueue("POST", s("/job/status"), { 200, "{}", "application/json", {}, 2000 });
    const JobStatus slow = test::awaitTask(API::getJobStatus(7));
    EXPECT_FALSE(slow.finished.value_or(false));
    EXPECT_FALSE(slow.success.value_or(false));
    EXPECT_TRUE(slow.error.value_or(QString()).contains(s("timed out")));
}

TEST_F(ApiJobsFakeTest, TransferredOfNoJobAsksNothing)
{
    EXPECT_TRUE(test::awaitTask(API::fetchTransferredJob(-1)).isEmpty());
    EXPECT_TRUE(server.requestsTo(s("/core/transferred")).isEmpty());

    server.route("POST", s("/core/transferred"), [](const auto&) {
        // The first item leaves mem:dst, the folder the second one is copied into, for mem:backup:
        // it is an old file being put aside, not part of the copy.
        return test::FakeHttpServer::Response::json(Json::parse(R"({"transferred": [
            {"name": "a.txt", "srcFs": "mem:dst", "dstFs": "mem:backup", "checked": false, "size": 1},
            {"name": "b.txt", "srcFs": "local:src", "dstFs": "mem:dst", "checked": false, "size": 2}]})"));
    });
    QSet<QString> backups;
    const auto items = test::awaitTask(
        API::fetchTransferredJob(3, {}, [&backups](const QSet<QString>& names) { backups = names; }));
    ASSERT_EQ(items.size(), 2);
    // The daemon said checked is false for both. The backup move is turned into a checked item
    // marked as moving, so it does not pass for a copied file, and its name goes to the callback.
    EXPECT_TRUE(items[0].checked.value_or(false));
    EXPECT_EQ(items[0].what, s("moving"));
    EXPECT_FALSE(items[1].checked.value_or(false));
    EXPECT_EQ(backups, QSet<QString> { s("a.txt") });
    EXPECT_EQ(lastBody(s("/core/transferred")), Json({ { "group", "job/3" } }));
}

TEST_F(ApiJobsFakeTest, ADryRunCannotBeSwitchedOffByCustomFlagsOrArguments)
{
    API::SyncCommandOptions options;
    options.dryRun = true;
    options.transfers = 8;
    options.checkers = 16;
    options.configPath = s("/c/rclone.conf");
    options.excludeRule = { s("A"), s("B") };
    // The attempts to undo the dry run come in as a custom flag and as arguments, also in the
    // short form -n. They have to vanish while the harmless --fast-list stays.
    options.extraConfig = flagTokensToConfigMap({ s("--fast-list"), s("--dry-run=false") });
    options.extraArgs = { s("--dry-run=false"), s("-n=0") };
    const QStringList args = API::_syncCommandArgs(s("mem:a"), s("mem:b"), &view, options);
    // Compares the full list in order: both locations, the limits, logging and config, then the
    // preview flag and the filters, with custom flags last.
    EXPECT_EQ(args, (QStringList { s("mem:a"), s("mem:b"), s("--transfers=8"), s("--checkers=16"),
                                   s("--use-json-log=true"), s("--log-level=NOTICE"), s("--config=/c/rclone.conf"),
                                   s("--dry-run"), s("--create-empty-src-dirs"), s("--exclude=A"), s("--exclude=B"),
                                   s("--fast-list") }));
    // A move adds --disable=DirMove, which keeps rclone from moving a whole directory in one step.
    // A --disable given by the user takes its place instead of standing beside it.
    options.isMove = true;
    options.extraArgs.clear();
    EXPECT_EQ(API::_syncCommandArgs(s("mem:a"), s("mem:b"), &view, options).last(), s("--disable=DirMove"));
    options.extraConfig = flagTokensToConfigMap({ s("--disable=ListR") });
    const QStringList withDisable = API::_syncCommandArgs(s("mem:a"), s("mem:b"), &view, options);
    EXPECT_TRUE(withDisable.contains(s("--disable=ListR")));
    EXPECT_FALSE(withDisable.contains(s("--disable=DirMove")));
    // The filter text ends in "=", so it finds the forms that carry a value and lets the plain
    // --dry-run pass.
    EXPECT_TRUE(API::_deleteCommandArgs(s("mem:a"), s("delete"), QString(), { s("--dry-run=false") },
                                        flagTokensToConfigMap({ s("--dry-run=false") }), true)
                    .filter(s("dry-run=")).isEmpty());
}

TEST_F(ApiJobsFakeTest, TheCopyPreviewIsAlwaysADryRunAndAFileListDropsTheFilterWords)
{
    // Words the daemon was started with. An option and its value are separate entries here, so
    // dropping --exclude also means dropping the *.tmp after it.
    API::CoreCommandHooks::daemonGlobalFlagWords = [] { return QStringList { s("--exclude"), s("*.tmp"), s("-x") }; };
    selectedIsEmbedded();
    API::SyncCommandOptions options;
    options.dryRun = false;
    options.isMove = true;          // not the copy's business
    options.isDeleteEmptySrcDirs = true;
    options.maxAge = s("1d");
    options.maxSize = s("5");
    // The spaces are trimmed before the value is used, giving --max-depth=2, and the bare size 5
    // becomes 5M.
    options.maxDepth = s(" 2 ");
    options.excludeRule = { s("A") };
    // The preview flag is present although dryRun is false, and neither of the two move settings
    // leaves a word in the command.
    EXPECT_EQ(API::_copyCommandArgs(s("mem:a"), s("mem:b"), &view, options),
              (QStringList { s("mem:a"), s("mem:b"), s("--exclude"), s("*.tmp"), s("-x"), s("--use-json-log=true"),
                             s("--log-level=NOTICE"), s("--dry-run"), s("--create-empty-src-dirs"), s("--max-age=1d"),
                             s("--max-depth=2"), s("--max-size=5M"), s("--exclude=A") }));
    // A file list already says exactly what to copy. The age, size and exclude filters go, the
    // daemon's as well as the job's, while -x and the depth limit stay.
    options.filesFromRawOnly = true;
    EXPECT_EQ(API::_copyCommandArgs(s("mem:a"), s("mem:b"), &view, options),
              (QStringList { s("mem:a"), s("mem:b"), s("-x"), s("--use-json-log=true"), s("--log-level=NOTICE"),
                             s("--dry-run"), s("--create-empty-src-dirs"), s("--max-depth=2") }));
}

TEST_F(ApiJobsFakeTest, AStreamThatGoesQuietFailsWithTheIdleLimit)
{
    // A plain TCP server is used because the answer has to start correctly and then stop halfway.
    QTcpServer stalling;
    ASSERT_TRUE(stalling.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> sockets;
    QObject::connect(&stalling, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = stalling.nextPendingConnection();
        sockets.append(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // Sends valid headers and one six-byte chunk, but not the empty chunk that ends a
            // chunked body. The client has received data and keeps waiting for more, so it is the
            // silence that has to end the call.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "6\r\n{\"a\":1\r\n");
            socket->flush();
        });
    });
    select(s("http://127.0.0.1:") + QString::number(stalling.serverPort()));
    API::timeLimits.coreCommandStream = 400ms;
    QElapsedTimer timer;
    timer.start();
    const QString output = test::awaitTask(
        API::runDeleteJobWithCoreCommand(s("mem:a"), s("delete"), &view, nullptr, QString(), {}, std::nullopt, false));
    EXPECT_TRUE(output.isEmpty());
    // Far above the 400 ms limit, to allow for a slow machine, yet low enough to show that the
    // call did not hang.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(appLogMessages().filter(s("runDeleteJobWithCoreCommand - Error: core/command sent nothing")).isEmpty());
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().status, OperationStatus::exception);
    EXPECT_EQ(calls.last().kind, s("delete"));
}

TEST_F(ApiJobsFakeTest, ACancelledPreviewIsSilent)
{
    server.route("POST", s("/core/command"), [](const auto&) {
        // The answer comes after 3000 ms, long after the cancellation at 100 ms, so the call is
        // still open when the token fires.
        return test::FakeHttpServer::Response { 200, "late", "text/plain", {}, 3000 };
    });
    auto token = std::make_shared<DryRunCancelToken>();
    // The timer fires from the event loop, which runs while the task is awaited. The lambda holds
    // its own share of the token.
    QTimer::singleShot(100, [token] { token->cancel(); });
    const QString output = test::awaitTask(
        API::runDeleteJobWithCoreCommand(s("mem:a"), s("purge"), &view, token, QString(), {}, std::nullopt, false));
    EXPECT_TRUE(output.isEmpty());
    // The user asked for the stop, so it is not a failure: no entry in the view, no line in the
    // log and no output.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(appLogMessages().filter(s("runDeleteJobWithCoreCommand")).isEmpty());
}

// ---- the real daemon --------------------------------------------------------

class ApiJobsDaemonTest : public test::ApiDaemonTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, as the folders below are made under the running
        // daemon's root.
        test::ApiDaemonTest::SetUp();
        src = daemon.root() + s("/src");
        dst = daemon.root() + s("/dst");
        QDir().mkpath(src + s("/sub"));
        QDir().mkpath(dst);
        // Two files, one at the top and one in a subfolder, while the destination starts empty.
        // Tests below count on both facts.
        writeFile(src + s("/a.txt"), "alpha");
        writeFile(src + s("/sub/b.txt"), "bravo");
    }
    // Returns the exit code of diff, 0 for equal trees. If diff cannot be started the result is
    // negative, so a missing tool fails the test too.
    static int diff(const QString& a, const QString& b)
    {
        return QProcess::execute(s("diff"), { s("-r"), a, b });
    }

    QString src;
    QString dst;
};

TEST_F(ApiJobsDaemonTest, ACopyJobEndsSuccessfulWithEqualTrees)
{
    const qint64 id = test::awaitTask(API::syncCopyJob(src, dst, JobGroupType::copy, &view));
    ASSERT_GT(id, 0);
    const JobStatus status = waitForJob(id);
    EXPECT_TRUE(status.finished.value_or(false));
    EXPECT_TRUE(status.success.value_or(false)) << status.error.value_or(QString()).toStdString();
    EXPECT_EQ(status.id, id);
    EXPECT_EQ(diff(src, dst), 0);
    const StatsItem stats = test::awaitTask(API::coreStatsJob(id));
    // The two source files, a.txt and sub/b.txt; folders do not count as transfers.
    EXPECT_EQ(stats.transfers, 2);
    EXPECT_EQ(test::awaitTask(API::fetchTransferredJob(id)).size(), 2);
}

TEST_F(ApiJobsDaemonTest, ASyncWithABackupFolderMovesTheOverwrittenFileThere)
{
    // Ten bytes against the five of the new a.txt, so rclone sees a difference by size whatever
    // the file times are.
    writeFile(dst + s("/a.txt"), "old alpha!");
    writeFile(dst + s("/gone.txt"), "deleted by the sync");
    // Placed beside the destination and not inside it, because rclone refuses a backup folder that
    // overlaps the destination.
    const QString backup = daemon.root() + s("/backup");
    API::JobOptions options;
    options.extraConfig = flagTokensToConfigMap({ s("--backup-dir=") + backup });
    const qint64 id = test::awaitTask(API::syncSyncJob(src, dst, JobGroupType::sync, &view, options));
    ASSERT_GT(id, 0);
    EXPECT_TRUE(waitForJob(id).success.value_or(false));
    EXPECT_EQ(diff(src, dst), 0);
    // Both ways of losing a file are covered: a.txt was overwritten, gone.txt was deleted for
    // having no source. Either way the old content has to be in the backup.
    EXPECT_EQ(readFile(backup + s("/a.txt")), QByteArray("old alpha!"));
    EXPECT_EQ(readFile(backup + s("/gone.txt")), QByteArray("deleted by the sync"));
}

TEST_F(ApiJobsDaemonTest, ADryRunStreamsItsNoticeAndChangesNothing)
{
    API::SyncCommandOptions options;
    options.dryRun = true;
    // The command runs as its own rclone process and has to be given the daemon's config file.
    options.configPath = daemon.configPath();
    options.extraConfig = flagTokensToConfigMap({ s("--dry-run=false") });
    options.extraArgs = { s("--dry-run=false") };
    const QString output
        = test::awaitTask(API::runSyncJobWithCoreCommand(src, dst, JobGroupType::sync, &view, options));
    // rclone's notice names the flag for each file it skips, so this proves that the preview
    // really ran as one, despite the two attempts to switch it off.
    EXPECT_TRUE(output.contains(s("--dry-run"))) << output.toStdString();
    EXPECT_TRUE(QDir(dst).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(coreCommandFailure(output));
}

// Without the option catalogue (rclone before options/info) the preview still
// keeps out what would act on its own rclone process: the log file here, a
// remote-control server, a program to run. The notice stays in the output.
TEST_F(ApiJobsDaemonTest, ADryRunWithoutTheCatalogueKeepsProcessFlagsOut)
{
    // The test is about the case without a catalogue and would prove nothing if the daemon
    // supplied one.
    ASSERT_FALSE(selectedOptionCatalogue());
    const QString logFile = daemon.root() + s("/preview.log");
    API::SyncCommandOptions options;
    options.dryRun = true;
    options.configPath = daemon.configPath();
    // The last two options come as separate flag and value words. They have to be joined before
    // they are judged: --checkers 3 passes as --checkers=3, and --sftp-ssh is removed.
    options.extraConfig = flagTokensToConfigMap({ s("--log-file=") + logFile, s("--rc-addr=127.0.0.1:1"),
                                                  s("--sftp-ssh"), s("ssh -i k me@host"), s("--checkers"), s("3") });
    const QStringList args = API::_syncCommandArgs(src, dst, &view, options);
    EXPECT_TRUE(args.filter(s("--log-file")).isEmpty()) << args.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(args.filter(s("--rc")).isEmpty()) << args.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(args.filter(s("--sftp-ssh")).isEmpty()) << args.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(args.contains(s("--checkers=3"))) << args.join(QLatin1Char(' ')).toStdString();

    const QString output
        = test::awaitTask(API::runSyncJobWithCoreCommand(src, dst, JobGroupType::sync, &view, options));
    // Looks at the effect as well as the words: had the flag reached the new process, rclone would
    // have created this file.
    EXPECT_FALSE(QFile::exists(logFile));
    EXPECT_TRUE(output.contains(s("--dry-run"))) << output.toStdString();
    EXPECT_FALSE(coreCommandFailure(output));
    EXPECT_TRUE(QDir(dst).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// Nothing of a local folder's hashes is known to a crypt remote: the sync
// finds a moved file by its time, size and name and moves it there instead
// of uploading it again.
TEST_F(ApiJobsDaemonTest, ASyncTrackingRenamesToACryptRemoteMovesTheFileThere)
{
    API::SignInHooks::admit = [](QString, bool) -> QCoro::Task<SignInGate> { co_return SignInGate(); };
    API::JobOptions options;
    options.extraConfig = flagTokensToConfigMap({ s("--track-renames") });
    const qint64 first = test::awaitTask(API::syncSyncJob(src, s("secret:"), JobGroupType::sync, &view, options));
    ASSERT_GT(first, 0);
    // The first sync has to be complete before the file is moved, or there would be nothing at the
    // destination to find again.
    ASSERT_TRUE(waitForJob(first).success.value_or(false));
    ASSERT_TRUE(QDir().mkpath(src + s("/moved")));
    // A rename keeps the size, the modification time and the leaf name a.txt, which is what the
    // modtime,leaf strategy compares. The folder is made first because rename does not create it.
    ASSERT_TRUE(QFile::rename(src + s("/a.txt"), src + s("/moved/a.txt")));

    const qint64 second = test::awaitTask(API::syncSyncJob(src, s("secret:"), JobGroupType::sync, &view, options));
    ASSERT_GT(second, 0);
    const JobStatus status = waitForJob(second);
    EXPECT_TRUE(status.success.value_or(false)) << status.error.value_or(QString()).toStdString();
    // No transfer means that nothing was uploaded again. A missing count becomes -1 and fails the
    // check.
    EXPECT_EQ(test::awaitTask(API::coreStatsJob(second)).transfers.value_or(-1), 0);
    EXPECT_TRUE(appLogMessages().contains(
        s("track-renames: / and secret: share no hash, so the sync looks for renamed files by modtime,leaf")));
    // Asks the daemon directly, through the crypt remote, so the names come back decrypted and do
    // not depend on the API's own listing.
    const auto listed = daemon.call(s("operations/list"), { { "fs", "secret:" }, { "remote", "" },
                                                           { "opt", { { "recurse", true }, { "filesOnly", true } } } });
    ASSERT_TRUE(listed.ok());
    QStringList paths;
    for (const Json& entry : listed.body["list"])
        paths.append(QString::fromStdString(entry["Path"].get<std::string>()));
    paths.sort();
    EXPECT_EQ(paths, (QStringList { s("moved/a.txt"), s("sub/b.txt") }));
}

TEST_F(ApiJobsDaemonTest, DedupeOfAFolderSucceedsAndOfAnUnknownRemoteSaysWhy)
{
    // The embedded daemon, of rclone 1.60.1: its file comes from its settings.
    selectedIsEmbedded();
    Preferences::resetInstance();
    ASSERT_TRUE(Preferences::instance().setString(s("tovir.rcloneConfigLocation"), daemon.configPath()));
    EXPECT_EQ(test::awaitTask(API::dedupeWithCoreCommand(src)), std::nullopt);
    const std::optional<QString> failure = test::awaitTask(API::dedupeWithCoreCommand(s("nosuchremote:dir")));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(s("nosuchremote"))) << failure->toStdString();
    // The caller and the log get the same reason, and the log puts the name of the call in front.
    EXPECT_TRUE(appLogMessages().contains(s("dedupeWithCoreCommand - Failed: ") + *failure));
}

TEST_F(ApiJobsDaemonTest, StopEndsAJobSlowedByTheBandwidthLimit)
{
    // 4 MiB at 10 KiB per second would take about 410 seconds, so the job is certain to be running
    // when it is cancelled.
    writeFile(src + s("/big.bin"), QByteArray(4 * 1024 * 1024, 'x'));
    const std::optional<QString> set = test::awaitTask(API::setBwLimitRate(s("10K")));
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->startsWith(s("10"))) << set->toStdString();
    // Reading the limit back gives the same text the setter returned, in the daemon's own
    // spelling, which is why the check above looks at the first digits alone.
    EXPECT_EQ(test::awaitTask(API::getBwLimitRate()), set);
    const qint64 id = test::awaitTask(API::syncCopyJob(src, dst, JobGroupType::copy, &view));
    ASSERT_GT(id, 0);
    QTest::qWait(300); // quiet period: the slowed job must not finish meanwhile
    EXPECT_FALSE(test::awaitTask(API::getJobStatus(id)).finished.value_or(false));
    EXPECT_TRUE(test::awaitTask(API::cancelJob(id)));
    // A cancelled job does end, but without success; a caller waiting for it is released.
    const JobStatus status = waitForJob(id, std::chrono::seconds(10));
    EXPECT_TRUE(status.finished.value_or(false));
    EXPECT_FALSE(status.success.value_or(false));
    // The limit belongs to the daemon and not to the job, so it would also slow whatever the
    // daemon ran next.
    test::awaitTask(API::setBwLimitRate(s("off")));
}

TEST_F(ApiJobsDaemonTest, UnknownJobIdsEndFailedAndDeleteJobsWork)
{
    const JobStatus status = test::awaitTask(API::getJobStatus(987654));
    EXPECT_TRUE(status.finished.value_or(false));
    EXPECT_FALSE(status.success.value_or(false));
    // The real daemon answers an unknown id with 500 as well, the case the fake server imitates
    // above.
    EXPECT_EQ(status.error, s("Failed to get job status. Status Code: 500"));
    EXPECT_FALSE(test::awaitTask(API::cancelJob(987654)));

    // The folder behind the remote "local", so results can be checked on disk without asking
    // rclone.
    const QString local = daemon.localRoot();
    QDir().mkpath(local + s("/sub"));
    writeFile(local + s("/sub/b.txt"), "bravo");
    writeFile(local + s("/sub/c.txt"), "charlie");
    // The chosen file is named from the remote's root, sub/b.txt, even though the folder is passed
    // as well. Its neighbour c.txt has to survive.
    const qint64 id = test::awaitTask(API::deleteJob(s("local"), s("sub"), &view, std::nullopt, std::nullopt,
                                                     std::nullopt, QStringList { s("sub/b.txt") }));
    ASSERT_GT(id, 0);
    EXPECT_TRUE(waitForJob(id).success.value_or(false));
    EXPECT_FALSE(QFile::exists(local + s("/sub/b.txt")));
    EXPECT_TRUE(QFile::exists(local + s("/sub/c.txt")));

    // These calls return 0 on success and not a job id. The folder is there as soon as the call
    // ends, so there is nothing to wait for.
    EXPECT_EQ(test::awaitTask(API::createDirectoryJob(s("local"), s("made"), JobGroupType::newFolder, &view, false)), 0);
    EXPECT_TRUE(QDir(local + s("/made")).exists());
    EXPECT_EQ(test::awaitTask(API::deleteEmptyDirectoryJob(s("local"), s("made"), &view)), 0);
    EXPECT_FALSE(QDir(local + s("/made")).exists());
}

} // namespace

// A file put at the top level of a bucket-based remote would become an empty
// bucket while rclone reports success: such a transfer is refused before it
// starts, with the reason on screen; below the top level, or with only
// folders to put there (the files beside them left out by the job's own
// rules), it runs.
TEST_F(ApiJobsDaemonTest, TransfersThatWouldPutFilesAtTheTopOfABucketRemoteAreRefusedBeforeTheStart)
{
    QDir().mkpath(daemon.root() + s("/folders only/inner"));
    writeFile(daemon.root() + s("/folders only/inner/c.txt"), "charlie");
    const auto topOfMem = [this] {
        const auto answer = daemon.call("operations/list", { { "fs", "mem:" }, { "remote", "" } });
        QStringList names;
        // An answer without a list gives no names, so the final comparison fails with a readable
        // difference instead of an exception.
        for (const auto& entry : answer.body.value("list", Json::array()))
            names.append(QString::fromStdString(entry.value("Name", std::string())));
        names.sort();
        return names;
    };
    // The double colon is intended: the first belongs to the remote's name, the second to the
    // sentence.
    const QString reason = s("Files cannot be put in the top level of mem:: this storage keeps only buckets there, "
                             "and each file would become an empty folder. Choose a folder inside it.");
    // The source folder (a.txt, sub/b.txt) copied to the top level under
    // the job's own rules.
    const auto copyToTheTop = [&](std::optional<QStringList> includeRules, std::optional<QStringList> excludeRule) {
        API::JobOptions options;
        options.includeRules = std::move(includeRules);
        options.excludeRule = std::move(excludeRule);
        return test::awaitTask(API::syncCopyJob(src, s("mem:"), JobGroupType::copy, &view, options));
    };
    struct Case {
        const char* name;
        // Kept as a function so that a job starts when its turn comes in the loop, after the
        // entries of the case before have been cleared.
        std::function<qint64()> start;
        bool refused;
    };
    const Case cases[] = {
        { "a file into the top level",
          [&] { return test::awaitTask(API::copyFileJob(s("/"), src + s("/a.txt"), s("mem"), s("a.txt"), true, &view)); },
          true },
        { "a folder holding a file into the top level",
          [&] { return test::awaitTask(API::syncCopyJob(src, s("mem:"), JobGroupType::copy, &view)); }, true },
        { "a file into a bucket",
          [&] {
              // The same file as in the first case, one level further down: there it is a file in
              // the bucket named bucket.
              return test::awaitTask(API::copyFileJob(s("/"), src + s("/a.txt"), s("mem"), s("bucket/a.txt"), true, &view));
          },
          false },
        { "a folder into a bucket",
          [&] { return test::awaitTask(API::syncCopyJob(src, s("mem:folder"), JobGroupType::copy, &view)); }, false },
        { "a folder of folders into the top level: each becomes a bucket",
          [&] {
              // c.txt lies in inner, so at the top level there is just a folder to create, and
              // that becomes a bucket.
              return test::awaitTask(
                  API::syncCopyJob(daemon.root() + s("/folders only"), s("mem:"), JobGroupType::copy, &view));
          },
          false },
        // The folder also holds a file, which the job's rules leave out.
        { "folders picked from a folder that also holds a file",
          [&] { return copyToTheTop(QStringList { s("/sub/"), s("/sub/**") }, std::nullopt); }, false },
        { "a folder whose exclude rules leave out its top-level files",
          [&] { return copyToTheTop(std::nullopt, QStringList { s("/*.txt") }); }, false },
        { "a folder whose rules still let a top-level file through",
          [&] { return copyToTheTop(QStringList { s("/a.txt"), s("/sub/**") }, std::nullopt); }, true },
    };
    for (const Case& c : cases) {
        // Cleared for every case, so the last entry read below belongs to this case and not to an
        // earlier refusal.
        calls.clear();
        const qint64 id = c.start();
        if (c.refused) {
            EXPECT_EQ(id, -1) << c.name;
            ASSERT_FALSE(calls.isEmpty()) << c.name;
            EXPECT_EQ(calls.last().status, OperationStatus::failed) << c.name;
            EXPECT_EQ(calls.last().text, reason) << c.name;
            continue;
        }
        ASSERT_GT(id, 0) << c.name;
        EXPECT_TRUE(waitForJob(id).success.value_or(false)) << c.name;
    }
    // One name for each target that was allowed: bucket from the single file, folder from the
    // folder copy, inner from the folder of folders and sub from the cases with rules. An a.txt
    // here would mean that a refused transfer had run after all.
    EXPECT_EQ(topOfMem(), (QStringList { s("bucket"), s("folder"), s("inner"), s("sub") }));
}

// A preview runs as a new rclone process, whose memory remote is empty: it
// says so before the run instead of reporting every file missing.
TEST_F(ApiJobsDaemonTest, APreviewOverAMemoryRemoteSaysBeforeTheRunThatItCannotSeeIt)
{
    const QString reason = s("mem: keeps its files in the memory of the running rclone. This rclone can do this only "
                             "in a separate rclone process, which would find that remote empty.");
    API::SyncCommandOptions options;
    options.dryRun = true;
    options.configPath = daemon.configPath();
    // One configured remote and one written on the fly with its type. Both live in memory, so both
    // have to be recognised.
    for (const QString& location : { s("mem:dst"), s(":memory:dst") }) {
        calls.clear();
        const QString output = test::awaitTask(API::runCopyJobWithCoreCommand(src, location, &view, options));
        EXPECT_TRUE(output.isEmpty()) << output.toStdString();
        ASSERT_FALSE(calls.isEmpty());
        // The expected text names the remote as it was typed. The search for the colon starts at
        // index 1 to step over a leading one: "mem:dst" gives "mem:" and ":memory:dst" gives
        // ":memory:".
        EXPECT_EQ(calls.last().text, QString(reason).replace(s("mem:"), location.left(location.indexOf(u':', 1) + 1)));
    }
    // A local destination previews as before.
    calls.clear();
    // Output is expected here, which shows that the refusal depends on the location and not on
    // these options.
    EXPECT_FALSE(test::awaitTask(API::runCopyJobWithCoreCommand(src, dst, &view, options)).isEmpty());
}
