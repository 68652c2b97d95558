/*
 * Tests the job calls of API: what they send, what they refuse to send, and how answers and
 * failures become results, log messages and calls to ApiCallLog::sink. A shared fixture selects a
 * connection and records the sink's calls. On top of it, one set of tests talks to a loopback fake
 * with canned replies, the other to a daemon working on real files. The calls return tasks that
 * test::awaitTask waits for; a job started on the daemon is then polled by its id until it has
 * finished.
 */
#include "controller/api.h"
#include "controller/connection_controller.h"
#include "controller/dry_run_cancel_token.h"
#include "model/global.h"
#include "util/app_logger.h"
#include "util/core_command_result.h"
#include "util/preferences.h"
#include "util/secure_storage.h"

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
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

// Copies the messages out of the logger's history, so that tests can search them for the wording
// of a refusal or failure.
QStringList logMessages()
{
    QStringList out;
    for (const auto& record : Global::appLogger().history())
        out.append(record.message);
    return out;
}

// One call of the sink, without the widget and the final bool, which no test looks at.
struct LoggedCall {
    QString level;
    QString kind;
    OperationStatus status;
    QString text;
};

// The time limits, the sink and the controller instance are global. TearDown therefore puts the
// saved limits and sink back and clears the instance, or a limit shortened by one test would still
// apply in the next.
class ApiJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        ConnectionController::setInstance(&controller);
        savedLimits = API::timeLimits;
        savedSink = ApiCallLog::sink;
        // The lambda captures this and appends to calls, so it must not stay installed after the
        // fixture is gone.
        ApiCallLog::sink = [this](QPointer<QWidget>, const QString& level, const QString& kind, OperationStatus status,
                                  const QString& text, bool) { calls.append({ level, kind, status, text }); };
        view.show();
    }
    void TearDown() override
    {
        ConnectionController::setInstance(nullptr);
        API::timeLimits = savedLimits;
        ApiCallLog::sink = savedSink;
    }
    // Makes a new record the selected connection. The API calls in the tests are given no address,
    // so calling this again is how a test moves them to another server.
    void select(const QString& address, const QString& user = s("user"), const QString& password = s("pw"))
    {
        auto record = std::make_shared<ConnectionInfo>();
        record->setDisplayName(s("test"));
        record->setRemoteAddress(address);
        record->setUserName(user);
        record->setPassword(password);
        record->useAccount = true;
        controller.setSelectedConnection(record);
    }

    // The order of these members matters: preferences takes its path from environment, secure is
    // built on preferences, and controller gets pointers to both. Each is built after what it uses
    // and destroyed before it.
    test::TempEnvironment environment;
    Preferences preferences { environment.root() + s("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    ConnectionController controller { &preferences, &secure };
    QWidget view;
    RcTimeLimits savedLimits;
    ApiCallLog::Sink savedSink;
    QList<LoggedCall> calls;
};

// ---- request shapes against a loopback fake ---------------------------------

class ApiJobsFakeTest : public ApiJobsTest {
protected:
    // The three job routes answer with different ids, 11, 12 and 13, so a returned id shows which
    // one was asked. The /options/get handler reads daemonFilter at each request, which lets a
    // test set it after SetUp.
    void SetUp() override
    {
        ApiJobsTest::SetUp();
        ASSERT_TRUE(server.listen());
        select(server.url());
        server.route("POST", s("/options/get"), [this](const test::FakeHttpServer::Request&) {
            return test::FakeHttpServer::Response::json({ { "filter", daemonFilter } });
        });
        server.route("POST", s("/sync/copy"), [](const auto&) { return test::FakeHttpServer::Response::json({ { "jobid", 11 } }); });
        server.route("POST", s("/sync/sync"), [](const auto&) { return test::FakeHttpServer::Response::json({ { "jobid", 12 } }); });
        server.route("POST", s("/operations/delete"), [](const auto&) { return test::FakeHttpServer::Response::json({ { "jobid", 13 } }); });
    }
    // Gives the body of the newest request to the path, or a null Json if there was none.
    Json lastBody(const QString& path) const
    {
        const auto requests = server.requestsTo(path);
        return requests.isEmpty() ? Json() : requests.last().json();
    }
    test::FakeHttpServer server;
    Json daemonFilter = Json::object();
};

// An empty list must not be taken for an absent one: a delete without a file list covers the whole
// folder, so treating the two alike would widen the job instead of narrowing it.
TEST_F(ApiJobsFakeTest, AnEmptyIncludeListOrFileListSendsNothing)
{
    API::JobOptions copy;
    copy.includeRules = QStringList();
    EXPECT_EQ(test::awaitTask(API::syncCopyJob(s("local:a"), s("mem:b"), JobGroupType::copy, &view, copy)), -1);
    // The move hands back JSON instead of an id; for a refusal, extractJobId turns it into -1 as
    // well.
    const Json moved = test::awaitTask(API::syncMoveJob(s("local:a"), s("mem:b"), JobGroupType::move, &view, copy));
    EXPECT_EQ(API::extractJobId(moved), -1);
    EXPECT_EQ(test::awaitTask(API::deleteJob(s("local"), s("a/b"), &view, std::nullopt, std::nullopt, std::nullopt,
                                             QStringList())),
              -1);
    // Looks at the requests to all paths, so the refusal must come before even the daemon's
    // options are fetched.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(logMessages().filter(s("refusing an empty includeRules for src=local:a")).isEmpty());
    EXPECT_FALSE(logMessages().filter(s("deleteJob: refusing an empty file list")).isEmpty());
}

TEST_F(ApiJobsFakeTest, CopyMergesTheDaemonsGlobalExcludesAndTakesOptionNames)
{
    // The daemon excludes g and x, the job x and j. The merged list is g, x, j: the daemon's rules
    // first and the shared x only once.
    daemonFilter = { { "ExcludeRule", { "g", "x" } } };
    API::JobOptions options;
    options.transfers = 4;
    options.multiThreadStreams = 2;
    // A zero still counts as a set value and goes out as "0M".
    options.maxSize = s("0");
    options.excludeRule = QStringList { s("x"), s("j") };
    // Custom flags are sent under the daemon's option names: --backup-dir becomes BackupDir, and
    // --transfers=9 becomes the number 9, which wins over the 4 set in options.transfers.
    options.extraConfig = flagTokensToConfigMap({ s("--backup-dir=mem:old"), s("--transfers=9") });
    EXPECT_EQ(test::awaitTask(API::syncCopyJob(s("local:a"), s("mem:b"), JobGroupType::copy, &view, options)), 11);
    const Json body = lastBody(s("/sync/copy"));
    EXPECT_EQ(body["_filter"]["ExcludeRule"], Json({ "g", "x", "j" }));
    EXPECT_EQ(body["_filter"]["MaxSize"], "0M");
    const Json& config = body["_config"];
    EXPECT_EQ(config["BackupDir"], "mem:old");
    EXPECT_FALSE(config.contains("backup-dir"));
    EXPECT_EQ(config["Transfers"], 9);
    EXPECT_EQ(config["MultiThreadSet"], true);
    EXPECT_EQ(config["Metadata"], false);
    EXPECT_EQ(body["_async"], true);
    // Starting the job counts as one call, although the daemon's filter was fetched for it too.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].kind, s("Copy"));
    EXPECT_EQ(calls[0].status, OperationStatus::success);

    // An empty exclude list leaves the daemon's own in force by sending none.
    options.excludeRule = QStringList();
    test::awaitTask(API::syncCopyJob(s("/tmp/a"), s("mem:b"), JobGroupType::copy, &view, options));
    EXPECT_FALSE(lastBody(s("/sync/copy"))["_filter"].contains("ExcludeRule"));
    // The source is now a plain path instead of local:a, and this time no Metadata key is sent.
    EXPECT_FALSE(lastBody(s("/sync/copy"))["_config"].contains("Metadata"));
}

// Both refusals are made before anything is sent: first for two delete modes at once, then for a
// depth that is not a whole number.
TEST_F(ApiJobsFakeTest, RefusalsOfDeleteModesAndMaxDepthSendNothing)
{
    API::JobOptions options;
    options.extraConfig = flagTokensToConfigMap({ s("--delete-after"), s("--delete-before") });
    EXPECT_EQ(test::awaitTask(API::syncSyncJob(s("local:a"), s("mem:b"), JobGroupType::sync, &view, options)), -1);
    // Drops the clashing flags, so that the second refusal can only come from maxDepth.
    options.extraConfig.reset();
    options.maxDepth = s("1.5");
    EXPECT_EQ(test::awaitTask(API::syncSyncJob(s("local:a"), s("mem:b"), JobGroupType::sync, &view, options)), -1);
    EXPECT_TRUE(server.requestsTo(s("/sync/sync")).isEmpty());
    // On a string list, contains compares whole messages, while filter looks for a part. The full
    // wording and the order of the flags are therefore fixed here.
    EXPECT_TRUE(logMessages().contains(s("syncSyncJob: refusing --delete-after --delete-before -- Only one of "
                                         "--delete-before, --delete-during or --delete-after can be used.")));
    // Each refusal reaches the sink once, so the second entry belongs to the depth.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].text, s("Max depth \"1.5\" is not a whole number"));
}

TEST_F(ApiJobsFakeTest, DeleteOfChosenFilesSelectsEachFromTheRemotesRoot)
{
    // The paths are given from the remote's root, so fs is mem: and not mem:a/b, and a leading
    // slash ties each rule to that root. The star in 2*.txt is escaped, because as a pattern it
    // would also match a name such as 2x.txt.
    EXPECT_EQ(test::awaitTask(API::deleteJob(s("mem"), s("a/b"), &view, 4, std::nullopt, std::nullopt,
                                             QStringList { s("a/b/1.txt"), s("a/b/2*.txt"), s("a/b/3") })),
              13);
    const Json body = lastBody(s("/operations/delete"));
    EXPECT_EQ(body["fs"], "mem:");
    // Measured from the root, a/b/1.txt lies three levels down, so a depth of 3 just reaches the
    // chosen files.
    EXPECT_EQ(body["_config"]["MaxDepth"], 3);
    EXPECT_EQ(body["_filter"]["IncludeRule"], Json({ "/a/b/1.txt", "/a/b/2\\*.txt", "/a/b/3" }));

    test::awaitTask(API::deleteJob(s("mem"), s("a/b"), &view));
    // Without a file list the folder itself becomes fs, and no depth is sent.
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
    // Comparing the whole body also shows that the two nullopt arguments add no key, not even one
    // holding null.
    EXPECT_EQ(lastBody(s("/operations/check")), Json::parse(R"({"srcFs":"local:a","dstFs":"mem:b","oneWay":true,"_async":true})"));

    // Registering the path again replaces its answer, so the next call meets a 404. The error text
    // then comes from the JSON of the reply, and no job id is set.
    server.route("POST", s("/operations/check"), [](const auto&) {
        return test::FakeHttpServer::Response::json({ { "error", "couldn't find method" } }, 404);
    });
    const API::CheckStart failed
        = test::awaitTask(API::startFolderCheck(s("local:a"), s("mem:b"), true, std::nullopt, std::nullopt, false));
    EXPECT_EQ(failed.error, s("couldn't find method"));
    EXPECT_FALSE(failed.jobId);
}

// Polling stops at a finished status, so only a job the daemon no longer knows may count as
// finished. A 502, a 401 or a time-out says nothing about the job, and calling it finished would
// give up on one that may still run.
TEST_F(ApiJobsFakeTest, JobStatusFailuresOtherThanJobNotFoundAreTransient)
{
    // Queued replies are used up in this order, one for each getJobStatus call.
    server.enqueue("POST", s("/job/status"), test::FakeHttpServer::Response::json({ { "error", "job not found" } }, 500));
    server.enqueue("POST", s("/job/status"), test::FakeHttpServer::Response::text("Bad Gateway", 502));
    server.enqueue("POST", s("/job/status"), test::FakeHttpServer::Response::json({ { "error", "unauthorized" } }, 401));
    const JobStatus gone = test::awaitTask(API::getJobStatus(7));
    EXPECT_TRUE(gone.finished.value_or(false));
    EXPECT_FALSE(gone.success.value_or(false));
    // The error gives the status code and not the daemon's own text.
    EXPECT_EQ(gone.error, s("Failed to get job status. Status Code: 500"));
    for (int code : { 502, 401 }) {
        const JobStatus transient = test::awaitTask(API::getJobStatus(7));
        EXPECT_FALSE(transient.finished.value_or(false)) << code;
        EXPECT_EQ(transient.error, s("Failed to get job status. Status Code: ") + QString::number(code));
    }
    API::timeLimits.standard = 200ms;
    // The reply is held back for 2000 ms against a limit of 200 ms, so the client gives up first.
    server.enqueue("POST", s("/job/status"), { 200, "{}", "application/json", {}, 2000 });
    const JobStatus slow = test::awaitTask(API::getJobStatus(7));
    EXPECT_FALSE(slow.finished.value_or(false));
    EXPECT_FALSE(slow.success.value_or(false));
    EXPECT_TRUE(slow.error.value_or(QString()).contains(s("timed out")));
}

// A refused start returns -1, so this id must give an empty list without a request.
TEST_F(ApiJobsFakeTest, TransferredOfNoJobAsksNothing)
{
    EXPECT_TRUE(test::awaitTask(API::fetchTransferredJob(-1)).isEmpty());
    EXPECT_TRUE(server.requestsTo(s("/core/transferred")).isEmpty());

    server.route("POST", s("/core/transferred"), [](const auto&) {
        // The first entry leaves mem:dst for mem:backup: it is a file being put aside, so it is
        // expected back as checked and "moving", with its name passed to the callback, although
        // the reply says it is not checked. The second comes from the source and stays an ordinary
        // transfer.
        return test::FakeHttpServer::Response::json(Json::parse(R"({"transferred": [
            {"name": "a.txt", "srcFs": "mem:dst", "dstFs": "mem:backup", "checked": false, "size": 1},
            {"name": "b.txt", "srcFs": "local:src", "dstFs": "mem:dst", "checked": false, "size": 2}]})"));
    });
    QSet<QString> backups;
    const auto items = test::awaitTask(
        API::fetchTransferredJob(3, {}, [&backups](const QSet<QString>& names) { backups = names; }));
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0].checked.value_or(false));
    EXPECT_EQ(items[0].what, s("moving"));
    EXPECT_FALSE(items[1].checked.value_or(false));
    EXPECT_EQ(backups, QSet<QString> { s("a.txt") });
    EXPECT_EQ(lastBody(s("/core/transferred")), Json({ { "group", "job/3" } }));
}

// With rclone's flags a later value overrides an earlier one, so a single --dry-run=false left at
// the end would turn a preview into a real run. It is tried through the flag map and the extra
// arguments, along with the short form -n=0.
TEST_F(ApiJobsFakeTest, ADryRunCannotBeSwitchedOffByCustomFlagsOrArguments)
{
    API::SyncCommandOptions options;
    options.dryRun = true;
    options.transfers = 8;
    options.checkers = 16;
    options.configPath = s("/c/rclone.conf");
    options.excludeRule = { s("A"), s("B") };
    options.extraConfig = flagTokensToConfigMap({ s("--fast-list"), s("--dry-run=false") });
    options.extraArgs = { s("--dry-run=false"), s("-n=0") };
    const QStringList args = API::_syncCommandArgs(s("mem:a"), s("mem:b"), &view, options);
    // The exact list fixes the order too: the custom flags come last, and only --fast-list is left
    // of them.
    EXPECT_EQ(args, (QStringList { s("mem:a"), s("mem:b"), s("--transfers=8"), s("--checkers=16"),
                                   s("--use-json-log=true"), s("--log-level=NOTICE"), s("--config=/c/rclone.conf"),
                                   s("--dry-run"), s("--create-empty-src-dirs"), s("--exclude=A"), s("--exclude=B"),
                                   s("--fast-list") }));
    // A move gets --disable=DirMove, unless the custom flags bring a --disable of their own, which
    // then stands alone.
    options.isMove = true;
    options.extraArgs.clear();
    EXPECT_EQ(API::_syncCommandArgs(s("mem:a"), s("mem:b"), &view, options).last(), s("--disable=DirMove"));
    options.extraConfig = flagTokensToConfigMap({ s("--disable=ListR") });
    const QStringList withDisable = API::_syncCommandArgs(s("mem:a"), s("mem:b"), &view, options);
    EXPECT_TRUE(withDisable.contains(s("--disable=ListR")));
    EXPECT_FALSE(withDisable.contains(s("--disable=DirMove")));
    // The filter looks for dry-run followed by an equals sign, so a plain --dry-run may be
    // present, but no form that carries a value.
    EXPECT_TRUE(API::_deleteCommandArgs(s("mem:a"), s("delete"), QString(), { s("--dry-run=false") },
                                        flagTokensToConfigMap({ s("--dry-run=false") }), true)
                    .filter(s("dry-run=")).isEmpty());
}

TEST_F(ApiJobsFakeTest, AStreamThatGoesQuietFailsWithTheIdleLimit)
{
    // The answer has to begin and then fall silent, so a bare TCP server writes it by hand:
    // headers announcing chunks and one chunk, but never the closing one.
    QTcpServer stalling;
    ASSERT_TRUE(stalling.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> sockets;
    QObject::connect(&stalling, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = stalling.nextPendingConnection();
        sockets.append(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // The 6 is the chunk's length and matches the six bytes of {"a":1, so this chunk is
            // complete and the client is left waiting for the next.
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
    // Five seconds leave a slow machine plenty of room above the 400 ms limit.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(logMessages().filter(s("runDeleteJobWithCoreCommand - Error: core/command sent nothing")).isEmpty());
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().status, OperationStatus::exception);
    EXPECT_EQ(calls.last().kind, s("delete"));
}

// A cancelled preview returns empty output just like a failed one. The difference is that neither
// the sink nor the log hears of it.
TEST_F(ApiJobsFakeTest, ACancelledPreviewIsSilent)
{
    // The reply takes 3000 ms and the cancel comes after 100 ms, so the request is still open when
    // the token fires.
    server.route("POST", s("/core/command"), [](const auto&) {
        return test::FakeHttpServer::Response { 200, "late", "text/plain", {}, 3000 };
    });
    auto token = std::make_shared<DryRunCancelToken>();
    QTimer::singleShot(100, [token] { token->cancel(); });
    const QString output = test::awaitTask(
        API::runDeleteJobWithCoreCommand(s("mem:a"), s("purge"), &view, token, QString(), {}, std::nullopt, false));
    EXPECT_TRUE(output.isEmpty());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(logMessages().filter(s("runDeleteJobWithCoreCommand")).isEmpty());
}

// ---- the real daemon --------------------------------------------------------

class ApiJobsDaemonTest : public ApiJobsTest {
protected:
    // Starts a daemon for the test and lays out two files, a.txt and sub/b.txt, in src beside an
    // empty dst; the tests count on exactly this content.
    void SetUp() override
    {
        ApiJobsTest::SetUp();
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        src = daemon.root() + s("/src");
        dst = daemon.root() + s("/dst");
        QDir().mkpath(src + s("/sub"));
        QDir().mkpath(dst);
        write(src + s("/a.txt"), "alpha");
        write(src + s("/sub/b.txt"), "bravo");
    }
    // ASSERT_TRUE can only be used in a function returning void. When it fails it leaves this
    // helper, not the test that called it.
    static void write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // A file that cannot be opened reads as empty, so comparing with the expected bytes also
    // catches a missing one.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Asks about every 100 ms until the job has finished or the time is up. The last status comes
    // back either way, so the caller has to check finished itself; a transient failure leaves it
    // unset, and the polling goes on.
    JobStatus waitForJob(qint64 id, int seconds = 30)
    {
        QElapsedTimer timer;
        timer.start();
        JobStatus status;
        while (timer.elapsed() < seconds * 1000) {
            status = test::awaitTask(API::getJobStatus(id));
            if (status.finished.value_or(false))
                break;
            QThread::msleep(100);
        }
        return status;
    }
    // diff exits with 0 for equal trees and 1 for differences. QProcess::execute gives a negative
    // number if the program cannot be started or crashes, so a check for 0 covers that too.
    static int diff(const QString& a, const QString& b)
    {
        return QProcess::execute(s("diff"), { s("-r"), a, b });
    }

    test::RcloneDaemonFixture daemon;
    QString src;
    QString dst;
};

TEST_F(ApiJobsDaemonTest, ACopyJobEndsSuccessfulWithEqualTrees)
{
    const qint64 id = test::awaitTask(API::syncCopyJob(src, dst, JobGroupType::copy, &view));
    // The later steps need a real id, so a refused start ends the test here.
    ASSERT_GT(id, 0);
    const JobStatus status = waitForJob(id);
    EXPECT_TRUE(status.finished.value_or(false));
    EXPECT_TRUE(status.success.value_or(false)) << status.error.value_or(QString()).toStdString();
    EXPECT_EQ(status.id, id);
    EXPECT_EQ(diff(src, dst), 0);
    const StatsItem stats = test::awaitTask(API::coreStatsJob(id));
    // The two files from SetUp are counted, but not the folder sub.
    EXPECT_EQ(stats.transfers, 2);
    EXPECT_EQ(test::awaitTask(API::fetchTransferredJob(id)).size(), 2);
}

TEST_F(ApiJobsDaemonTest, ASyncWithABackupFolderMovesTheOverwrittenFileThere)
{
    // The old text has 10 bytes and the new one 5, so the sizes differ and the sync cannot take
    // the file as unchanged. While a.txt gets overwritten, gone.txt is missing from src and gets
    // deleted; both old contents must end up in the backup.
    write(dst + s("/a.txt"), "old alpha!");
    write(dst + s("/gone.txt"), "deleted by the sync");
    // The folder lies beside dst, as inside it the backup would show up as a difference between
    // the trees.
    const QString backup = daemon.root() + s("/backup");
    API::JobOptions options;
    options.extraConfig = flagTokensToConfigMap({ s("--backup-dir=") + backup });
    const qint64 id = test::awaitTask(API::syncSyncJob(src, dst, JobGroupType::sync, &view, options));
    ASSERT_GT(id, 0);
    EXPECT_TRUE(waitForJob(id).success.value_or(false));
    EXPECT_EQ(diff(src, dst), 0);
    EXPECT_EQ(read(backup + s("/a.txt")), QByteArray("old alpha!"));
    EXPECT_EQ(read(backup + s("/gone.txt")), QByteArray("deleted by the sync"));
}

TEST_F(ApiJobsDaemonTest, ADryRunStreamsItsNoticeAndChangesNothing)
{
    API::SyncCommandOptions options;
    options.dryRun = true;
    options.configPath = daemon.configPath();
    // Tries to switch the dry run off in both places at once, this time with a real daemon
    // carrying out the command.
    options.extraConfig = flagTokensToConfigMap({ s("--dry-run=false") });
    options.extraArgs = { s("--dry-run=false") };
    const QString output
        = test::awaitTask(API::runSyncJobWithCoreCommand(src, dst, JobGroupType::sync, &view, options));
    EXPECT_TRUE(output.contains(s("--dry-run"))) << output.toStdString();
    // SetUp left dst empty, so an entry here could only come from the run.
    EXPECT_TRUE(QDir(dst).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(coreCommandFailure(output));
}

TEST_F(ApiJobsDaemonTest, StopEndsAJobSlowedByTheBandwidthLimit)
{
    // At 10 KiB per second, 4 MiB would take about 410 seconds, far longer than the 300 ms pause
    // and the 10 second wait below, so the job should not end by itself.
    write(src + s("/big.bin"), QByteArray(4 * 1024 * 1024, 'x'));
    const std::optional<QString> set = test::awaitTask(API::setBwLimitRate(s("10K")));
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->startsWith(s("10"))) << set->toStdString();
    EXPECT_EQ(test::awaitTask(API::getBwLimitRate()), set);
    const qint64 id = test::awaitTask(API::syncCopyJob(src, dst, JobGroupType::copy, &view));
    ASSERT_GT(id, 0);
    QThread::msleep(300);
    EXPECT_FALSE(test::awaitTask(API::getJobStatus(id)).finished.value_or(false));
    EXPECT_TRUE(test::awaitTask(API::cancelJob(id)));
    // A stopped job counts as finished but not successful, which tells it apart from one that ran
    // to its end.
    const JobStatus status = waitForJob(id, 10);
    EXPECT_TRUE(status.finished.value_or(false));
    EXPECT_FALSE(status.success.value_or(false));
    test::awaitTask(API::setBwLimitRate(s("off")));
}

// An unknown id has to read as finished and failed, or polling for it would go on until the time
// ran out. Here the 500 comes from the daemon itself and not from a canned reply.
TEST_F(ApiJobsDaemonTest, UnknownJobIdsEndFailedAndDeleteJobsWork)
{
    const JobStatus status = test::awaitTask(API::getJobStatus(987654));
    EXPECT_TRUE(status.finished.value_or(false));
    EXPECT_FALSE(status.success.value_or(false));
    EXPECT_EQ(status.error, s("Failed to get job status. Status Code: 500"));
    EXPECT_FALSE(test::awaitTask(API::cancelJob(987654)));

    // Paths on the remote "local" start at this folder, so sub/b.txt in a call is the file written
    // below it on disk.
    const QString local = daemon.localRoot();
    QDir().mkpath(local + s("/sub"));
    write(local + s("/sub/b.txt"), "bravo");
    write(local + s("/sub/c.txt"), "charlie");
    // Only b.txt is listed; c.txt beside it has to survive, which shows that the list narrows the
    // delete.
    const qint64 id = test::awaitTask(API::deleteJob(s("local"), s("sub"), &view, std::nullopt, std::nullopt,
                                                     std::nullopt, QStringList { s("sub/b.txt") }));
    ASSERT_GT(id, 0);
    EXPECT_TRUE(waitForJob(id).success.value_or(false));
    EXPECT_FALSE(QFile::exists(local + s("/sub/b.txt")));
    EXPECT_TRUE(QFile::exists(local + s("/sub/c.txt")));

    // These two calls return 0 for success and not a job id, and the folder is checked right after
    // each, with no polling.
    EXPECT_EQ(test::awaitTask(API::createDirectoryJob(s("local"), s("made"), JobGroupType::newFolder, &view, false)), 0);
    EXPECT_TRUE(QDir(local + s("/made")).exists());
    EXPECT_EQ(test::awaitTask(API::deleteEmptyDirectoryJob(s("local"), s("made"), &view)), 0);
    EXPECT_FALSE(QDir(local + s("/made")).exists());
}

} // namespace
