// The web server's job database routes against a real job database, a real
// daemon for the runs and the server on a free loopback port, reached with
// curl after a login.
#include "web_server_fixture.h"

#include "../jobs/job_monitor_support.h"

#include "base/user_prompts.h"
#include "db/db_job_group_info.h"
#include "db/db_record_json.h"
#include "db/db_transferred_item.h"
#include "db/history.h"
#include "db/job.h"
#include "jobs/cron_scheduler.h"
#include "jobs/task_scheduler.h"
#include "rc/rc_client_context.h"
#include "web_server/db_routes.h"

#include "support/job_database_statement.h"
#include "support/rclone_daemon_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

// Prompts whose main page exists once the test sets it.
class DbRoutesPrompts : public UserPrompts {
public:
    QPointer<QObject> mainPage() override { return page; }
    // Guarded pointer: when the QObject a test has set is destroyed, this becomes null again and
    // the routes see no main page.
    QPointer<QObject> page;
};

// Runs a whole server for each test: a daemon, a job database, a login, and the session cookie
// that call() adds to its requests. Tests reach the routes through call() and look at the rows
// through the database classes directly, so a wrong answer and a wrong row can be told apart.
class DbRoutesTest : public JobMonitorTest {
protected:
    // The daemon has to be running before it is selected, and the port, user and password hash
    // have to be set before the server starts. The login comes last, as it needs the listening
    // server.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        TaskScheduler::resetForTests();
        UserPrompts::install(&prompts);
        _savedIterations = AppLockPassword::iterations;
        // A low count keeps hashing and the login short; it has to be set before the password hash
        // below is made.
        AppLockPassword::iterations = 1000;
        SessionManager::instance().endAllSessions();
        WebServerConfig config;
        config.enabled = true;
        config.port = pickFreeLoopbackPort();
        config.username = QStringLiteral("admin");
        config.password = AppLockPassword::hash(QStringLiteral("pass"));
        server.setConfig(config);
        // The only front-end folder offered lies under the test's own root, so a front end
        // installed on the machine plays no part.
        WebServer::frontEndCandidates = [this] { return QStringList { environment.root() + QStringLiteral("/none") }; };
        ASSERT_TRUE(awaitTask(server.start()));
        const CurlAnswer login = call("POST", QStringLiteral("/api/auth/login"), "{\"username\":\"admin\",\"password\":\"pass\"}");
        // Only the name=value part before the first semicolon goes back to the server; the
        // attributes after it are for the client.
        cookie = QString::fromLatin1(login.header("Set-Cookie").split(';').constFirst());
        ASSERT_FALSE(cookie.isEmpty());
    }
    void TearDown() override
    {
        // The server stops first, while the prompts and the scheduler its routes use are still in
        // place.
        awaitTask(server.stop());
        SessionManager::instance().endAllSessions();
        AppLockPassword::iterations = _savedIterations;
        // prompts is a member of the fixture and dies with it, so the installed pointer must not
        // outlive it.
        UserPrompts::install(nullptr);
        TaskScheduler::resetForTests();
    }

    // Builds one curl request to the server's loopback port. A null body, the default, sends no
    // data, while an empty literal "" is not null in Qt and sends an empty body. Only GET goes
    // without the JSON content type. The body passes through UTF-8 text, and curl reads a leading
    // @ as a file name, so bodies must be valid UTF-8 and must not begin with that sign.
    CurlAnswer call(const char* method, const QString& path, const QByteArray& body = {})
    {
        QStringList arguments { QStringLiteral("-X"), QString::fromLatin1(method) };
        if (!cookie.isEmpty())
            arguments << QStringLiteral("-b") << cookie;
        if (qstrcmp(method, "GET") != 0)
            arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json");
        if (!body.isNull())
            arguments << QStringLiteral("--data-binary") << QString::fromUtf8(body);
        arguments << QStringLiteral("http://127.0.0.1:%1").arg(server.config().port) + path;
        return runCurl(arguments);
    }

    // Writes a job straight to the database, past the checks and the schedule rebuild of the
    // routes, and returns its id. Its settings have scheduling off, and src and dst are relative
    // to the daemon's local root.
    static qint64 storeJob(const QString& title, const QString& connection = QStringLiteral("test"))
    {
        Job job;
        job.title = title;
        job.type = qint64(9);
        job.srcRemote = QStringLiteral("local");
        job.srcPath = QStringLiteral("src");
        job.dstRemote = QStringLiteral("local");
        job.dstPath = QStringLiteral("dst");
        job.configJson = QStringLiteral(R"({"createEmptyDir":true,"customFlags":"","enableScheduling":false})");
        job.connectionName = connection;
        return awaitTask(Job::insert(job));
    }

    // A list as the JSON library writes its records.
    template <typename R>
    static QByteArray libraryText(const QList<R>& rows)
    {
        // Starts as an array so that an empty list is written as [] and not as null.
        Json list = Json::array();
        for (const R& row : rows)
            list.push_back(recordToJson(row));
        return QByteArray::fromStdString(list.dump());
    }

    static int scheduledTasks()
    {
        CronScheduler* cron = TaskScheduler::instance().cron();
        return cron ? cron->taskCount() : 0;
    }

    RcloneDaemonFixture daemon;
    DbRoutesPrompts prompts;
    // Declared after the daemon and the prompts, so it is destroyed before them.
    WebServer server;
    QString cookie;

private:
    int _savedIterations = 0;
};

TEST_F(DbRoutesTest, JobsAreListedCreatedChangedAndDeleted)
{
    const qint64 first = storeJob(QStringLiteral("Nightly"));

    // A body naming an existing id still makes a new job; the old one stays.
    const CurlAnswer created = call("POST", QStringLiteral("/api/db/jobs"),
                                    QStringLiteral(R"({"id":%1,"title":"Weekly","type":7,"srcRemote":"local","unknown":"x"})")
                                        .arg(first).toUtf8());
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    EXPECT_EQ(created.header("Content-Type"), "application/json; charset=utf-8");
    const Json createdJob = created.json();
    ASSERT_TRUE(createdJob["id"].is_number_integer());
    const qint64 second = createdJob["id"].get<qint64>();
    EXPECT_NE(second, first);
    // The answer is the whole stored row: all 18 columns are there, with null for those the body
    // left out, such as dstRemote, and without the unknown name.
    EXPECT_EQ(createdJob.size(), 18u);
    EXPECT_EQ(createdJob.begin().key(), "id");
    EXPECT_EQ(createdJob["title"], "Weekly");
    EXPECT_EQ(createdJob["type"], 7);
    EXPECT_TRUE(createdJob["dstRemote"].is_null());
    EXPECT_FALSE(createdJob.contains("unknown"));
    EXPECT_EQ(*awaitTask(Job::get(first)).title, QStringLiteral("Nightly"));

    const CurlAnswer listed = call("GET", QStringLiteral("/api/db/jobs"));
    ASSERT_EQ(listed.status, 200);
    ASSERT_EQ(listed.json().size(), 2u);
    EXPECT_EQ(listed.json()[0]["title"], "Nightly");
    EXPECT_EQ(listed.json()[1]["id"], second);

    // A change names some columns; the answer is the stored row, so the
    // columns it left out keep their values. An id in the body is ignored.
    const CurlAnswer changed = call("PUT", QStringLiteral("/api/db/jobs/%1").arg(first),
                                    QStringLiteral(R"({"id":%1,"title":"Nightly 2","dstPath":null})").arg(second).toUtf8());
    ASSERT_EQ(changed.status, 200) << changed.body.toStdString();
    EXPECT_EQ(changed.json()["id"], first);
    EXPECT_EQ(changed.json()["title"], "Nightly 2");
    EXPECT_EQ(changed.json()["srcPath"], "src");
    // A null in the body clears the column; srcPath, which the body does not name, keeps src.
    EXPECT_TRUE(changed.json()["dstPath"].is_null());
    // The body carried the id of this second job; the id in the path decides.
    EXPECT_EQ(*awaitTask(Job::get(second)).title, QStringLiteral("Weekly"));
    EXPECT_EQ(call("GET", QStringLiteral("/api/db/jobs/%1").arg(first)).json(), changed.json());

    // A change of a job that is not there makes none.
    const CurlAnswer missing = call("PUT", QStringLiteral("/api/db/jobs/%1").arg(second + 100), R"({"title":"ghost"})");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json(), Json({ { "error", "Job not found" } }));
    // Still two: the change did not insert a row for the unknown id.
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 2);

    EXPECT_EQ(call("DELETE", QStringLiteral("/api/db/jobs/%1").arg(second)).json(), Json({ { "success", true } }));
    // Deleting what is already gone is a success too, so a client may repeat the request.
    EXPECT_EQ(call("DELETE", QStringLiteral("/api/db/jobs/%1").arg(second)).json(), Json({ { "success", true } }));
    const CurlAnswer gone = call("GET", QStringLiteral("/api/db/jobs/%1").arg(second));
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.json(), Json({ { "error", "Job not found" } }));
    // An id that is no number ends as 500, not as the 404 of a number without a job.
    EXPECT_EQ(call("GET", QStringLiteral("/api/db/jobs/abc")).status, 500);
}

TEST_F(DbRoutesTest, BodiesWithWrongTypesOrProgramRunningFlagsAreRefusedAndNothingIsStored)
{
    const qint64 id = storeJob(QStringLiteral("Nightly"));
    const Job before = awaitTask(Job::get(id));
    struct Case {
        const char* what;
        QByteArray body;
        const char* reason = nullptr; // the answer's error, when the case fixes it
    };
    // Each body goes to both routes. The configuration is JSON inside a JSON text, so a
    // well-formed body can still carry broken or endlessly nested settings, and those get a reason
    // of their own. 1e999999 is beyond what a double holds and is refused as invalid JSON. The
    // flag after --fast-list shows that the check goes past the first one.
    const QList<Case> cases {
        { "title as a number", R"({"title":5})" },
        { "type as a text", R"({"type":"7"})" },
        { "type as a fraction", R"({"type":7.5})" },
        { "id as a text", R"({"id":"1 OR 1=1","title":"x"})" },
        { "configuration as an object", R"({"configJson":{"customFlags":""}})" },
        { "a list", R"([{"title":"x"}])" },
        { "no JSON", "title=x" },
        { "a program-running flag", R"({"title":"x","configJson":"{\"customFlags\":\"--password-command=touch /tmp/owned\"}"})" },
        { "a command flag", R"({"title":"x","configJson":"{\"customFlags\":\"--fast-list --sftp-ssh=sh\"}"})" },
        { "another configuration", R"({"title":"x","configJson":"{\"customFlags\":\"--config /tmp/other.conf\"}"})" },
        { "a location with a backend of its own",
          R"({"title":"x","configJson":"{\"customFlags\":\"--backup-dir=:webdav,bearer_token_command=id:old\"}"})" },
        { "a title longer than the form takes", "{\"title\":\"" + QByteArray(81, 'T') + "\"}" },
        { "nesting without end", "{\"title\":" + QByteArray(50000, '[') + QByteArray(50000, ']') + ",\"type\":9}" },
        // Settings the job import refuses, refused the same way.
        { "settings nested without end",
          "{\"title\":\"x\",\"configJson\":\"" + QByteArray(100000, '[') + "\"}",
          "configJson is nested deeper than 64 levels" },
        { "settings cut short", R"({"title":"x","configJson":"{\"customFlags\":\"--fast-list"})",
          "configJson is not valid JSON" },
        { "settings with a number past any range", R"({"title":"x","configJson":"{\"transfers\":1e999999}"})",
          "configJson is not valid JSON" },
    };
    for (const Case& c : cases) {
        const CurlAnswer created = call("POST", QStringLiteral("/api/db/jobs"), c.body);
        EXPECT_EQ(created.status, 400) << c.what << ": " << created.body.toStdString();
        EXPECT_TRUE(created.json().contains("error")) << c.what;
        const CurlAnswer changed = call("PUT", QStringLiteral("/api/db/jobs/%1").arg(id), c.body);
        EXPECT_EQ(changed.status, 400) << c.what << ": " << changed.body.toStdString();
        if (c.reason) {
            EXPECT_EQ(created.json().value("error", std::string()), c.reason) << c.what;
            EXPECT_EQ(changed.json().value("error", std::string()), c.reason) << c.what;
        }
    }
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 1);
    // The whole row is compared, so a column written before the refusal would show.
    EXPECT_EQ(awaitTask(Job::get(id)), before);

    // Names that are no column never reach the statement.
    const CurlAnswer odd = call("POST", QStringLiteral("/api/db/jobs"), R"({"title":"ok","title\" TEXT); DROP TABLE job; --":"1"})");
    // The odd name is dropped like any unknown column: the title is stored, and the table is still
    // there to be counted.
    EXPECT_EQ(odd.status, 201) << odd.body.toStdString();
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 2);
}

// A change is checked with what the interface thread read for it (the
// selected connection's daemon, which only that thread may read) against the
// row as it stands when the change is written: a row written in between is
// part of what is checked, and a change that would leave it refused is not
// written.
TEST_F(DbRoutesTest, AChangeIsCheckedOnTheRowAsItIsWrittenWithWhatTheInterfaceThreadRead)
{
    const qint64 id = storeJob(QStringLiteral("Nightly"));
    Job elsewhere = awaitTask(Job::get(id));
    elsewhere.title = QStringLiteral("Written elsewhere");
    // A remote may carry options after a comma; password_command names a program to run.
    // Job::update writes the row without the route's check, so this text can reach the table.
    elsewhere.srcRemote = QStringLiteral("local,password_command='touch %1'").arg(environment.root() + QStringLiteral("/ran"));

    QThread* const interfaceThread = QThread::currentThread();
    const auto selected = RcClientContext::selectedConnection.function();
    int readsOffTheInterfaceThread = 0;
    bool writeInBetween = false;
    std::optional<QCoro::Task<void>> inBetween;
    // Takes the place of the route's read of the selected connection and uses that read as the
    // moment to act: on the interface thread, once writeInBetween is set, it starts a write of the
    // other row while the route is still before its own write. A read on another thread is only
    // counted.
    RcClientContext::selectedConnection = [&] {
        if (QThread::currentThread() != interfaceThread)
            ++readsOffTheInterfaceThread;
        else if (writeInBetween && !inBetween)
            inBetween.emplace(Job::update(elsewhere));
        return selected();
    };

    const CurlAnswer plain = call("PUT", QStringLiteral("/api/db/jobs/%1").arg(id), R"({"title":"Renamed"})");
    EXPECT_EQ(plain.status, 200) << plain.body.toStdString();
    EXPECT_EQ(awaitTask(Job::get(id)).title.valueOr(QString()), QStringLiteral("Renamed"));
    EXPECT_EQ(readsOffTheInterfaceThread, 0) << "the check read the selected connection on the database's thread";

    // The title alone passes; the row it lands on, written after the route
    // read what it needed and before its write, does not.
    writeInBetween = true;
    const CurlAnswer refused = call("PUT", QStringLiteral("/api/db/jobs/%1").arg(id), R"({"title":"Renamed again"})");
    // If the hook never ran, the refusal below would prove nothing about the order, and the next
    // line would read an empty optional.
    ASSERT_TRUE(inBetween.has_value());
    awaitTask(std::move(*inBetween));
    EXPECT_EQ(refused.status, 400) << refused.body.toStdString();
    // The body held only a title, yet the error names srcRemote: the check saw the merged row.
    EXPECT_TRUE(QString::fromStdString(refused.json().value("error", std::string())).startsWith(QStringLiteral("\"srcRemote\"")))
        << refused.body.toStdString();
    // Equal to the row written in between, so "Renamed again" never reached the table.
    EXPECT_EQ(awaitTask(Job::get(id)), elsewhere);
    EXPECT_EQ(readsOffTheInterfaceThread, 0);
}

TEST_F(DbRoutesTest, ADatabaseFailureAnswersAFixedTextAndKeepsTheStatementInTheLog)
{
    // Makes inserts into job fail under the given name until allowJobDatabaseWrites takes the same
    // name back.
    failJobDatabaseWrites(QStringLiteral("full_disk"), QStringLiteral("INSERT"), QStringLiteral("job"));
    const CurlAnswer created = call("POST", QStringLiteral("/api/db/jobs"), R"({"title":"Nightly"})");
    EXPECT_EQ(created.status, 500);
    EXPECT_EQ(created.json(), Json({ { "error", "Database error" } }));
    EXPECT_FALSE(created.body.contains("INSERT"));
    EXPECT_FALSE(created.body.contains("disk is full"));
    allowJobDatabaseWrites(QStringLiteral("full_disk"));
    EXPECT_EQ(call("POST", QStringLiteral("/api/db/jobs"), R"({"title":"Nightly"})").status, 201);
}

TEST_F(DbRoutesTest, EveryJobChangeRebuildsTheSchedulesBeforeTheAnswer)
{
    const QByteArray scheduled
        = R"({"title":"Hourly","type":9,"connectionName":"test","configJson":"{\"enableScheduling\":true,\"minutes\":\"5\",\"hours\":\"\",\"daysOfWeek\":\"\",\"daysOfMonth\":\"\",\"months\":\"\"}"})";
    const CurlAnswer created = call("POST", QStringLiteral("/api/db/jobs"), scheduled);
    ASSERT_EQ(created.status, 201);
    // Checked right after the answer with no waiting, so the rebuild must be finished before the
    // route answers.
    EXPECT_EQ(scheduledTasks(), 1);
    const qint64 id = created.json()["id"].get<qint64>();

    // The body names only the configuration; turning scheduling off there has to take the task
    // away.
    EXPECT_EQ(call("PUT", QStringLiteral("/api/db/jobs/%1").arg(id), R"({"configJson":"{\"enableScheduling\":false}"})").status, 200);
    EXPECT_EQ(scheduledTasks(), 0);
    EXPECT_EQ(call("PUT", QStringLiteral("/api/db/jobs/%1").arg(id), scheduled).status, 200);
    EXPECT_EQ(scheduledTasks(), 1);
    EXPECT_EQ(call("DELETE", QStringLiteral("/api/db/jobs/%1").arg(id)).status, 200);
    EXPECT_EQ(scheduledTasks(), 0);
}

TEST_F(DbRoutesTest, AJobRunsThroughTheJobRunnerOnceTheMainPageExists)
{
    QDir().mkpath(daemon.localRoot() + QStringLiteral("/src"));
    QFile file(daemon.localRoot() + QStringLiteral("/src/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    const qint64 id = storeJob(QStringLiteral("Nightly"));
    const QString run = QStringLiteral("/api/db/jobs/%1/run").arg(id);

    const CurlAnswer notReady = call("POST", run, "");
    EXPECT_EQ(notReady.status, 503);
    EXPECT_EQ(notReady.json(), Json({ { "error", "App not ready" } }));
    EXPECT_TRUE(awaitTask(History::getHistoryOfJob(id)).isEmpty());

    // A plain QObject is enough: the route gets past its 503 once the prompts return a page that
    // is not null.
    QObject page;
    prompts.page = &page;
    EXPECT_EQ(call("POST", QStringLiteral("/api/db/jobs/%1/run").arg(id + 100), "").json(), Json({ { "error", "Job not found" } }));
    const CurlAnswer badId = call("POST", QStringLiteral("/api/db/jobs/x1/run"), "");
    EXPECT_EQ(badId.status, 500);
    EXPECT_EQ(badId.json(), Json({ { "error", "Failed to run job" } }));

    const CurlAnswer started = call("POST", run, "");
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    EXPECT_EQ(started.json(), Json({ { "success", true }, { "jobId", id } }));
    QList<History> rows;
    // The route answers while the run goes on, so the history is polled. The row may exist before
    // it is completed, hence both the count and the status; the count also keeps first() off an
    // empty list.
    ASSERT_TRUE(waitUntil([&] {
        rows = awaitTask(History::getHistoryOfJob(id));
        return rows.size() == 1 && *rows.first().status == QStringLiteral("completed");
    }, 60000));
    EXPECT_TRUE(QFileInfo::exists(daemon.localRoot() + QStringLiteral("/dst/a.txt")));
    // -1 stands for a missing value, so null is not mistaken for the 0 expected here.
    EXPECT_EQ(rows.first().executionType.valueOr(-1), 0);

    // A job that is running (its run's row says so) is not started again.
    History running;
    running.jobId = id;
    running.startTime = QStringLiteral("2026-01-01T10:00:00.000");
    running.status = QStringLiteral("running");
    ASSERT_GT(awaitTask(History::insert(running)), 0);
    const CurlAnswer again = call("POST", run, "");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json(), Json({ { "success", false }, { "jobId", id } }));
    // The completed run and the row written by hand; a third would mean a new start.
    EXPECT_EQ(awaitTask(History::getHistoryOfJob(id)).size(), 2);
}

TEST_F(DbRoutesTest, HistoryTransferRunsAndTheirFilesAreListed)
{
    const qint64 id = storeJob(QStringLiteral("Nightly"));
    const qint64 other = storeJob(QStringLiteral("Other"));
    // Two runs of one job around one of another: the job's route must give 2 rows, the full list
    // 3.
    for (qint64 job : { id, other, id }) {
        History row;
        row.jobId = job;
        row.startTime = QStringLiteral("2026-01-01T10:00:00.000");
        row.elapsedTime = qint64(3);
        row.status = QStringLiteral("completed");
        row.numFiles = qint64(2);
        row.numBytes = qint64(10);
        row.executionType = qint64(0);
        ASSERT_GT(awaitTask(History::insert(row)), 0);
    }
    const CurlAnswer ofJob = call("GET", QStringLiteral("/api/db/jobs/%1/history").arg(id));
    ASSERT_EQ(ofJob.status, 200);
    ASSERT_EQ(ofJob.json().size(), 2u);
    const Json firstRun = ofJob.json()[0];
    QStringList members;
    for (auto it = firstRun.begin(); it != firstRun.end(); ++it)
        members.append(QString::fromStdString(it.key()));
    // ordered_json keeps the order of the text, so the order of the columns is checked along with
    // their names.
    EXPECT_EQ(members, (QStringList { "id", "jobId", "startTime", "elapsedTime", "status", "numFiles", "numBytes", "executionType",
                                      "failureDetails" }));
    EXPECT_EQ(ofJob.json()[0]["jobId"], id);
    EXPECT_TRUE(ofJob.json()[0]["failureDetails"].is_null());
    const CurlAnswer all = call("GET", QStringLiteral("/api/db/history"));
    EXPECT_EQ(all.json().size(), 3u);
    EXPECT_EQ(all.header("Content-Type"), "application/json; charset=utf-8");
    // The lists are compared byte for byte with what the JSON library writes, so spacing, escapes
    // and member order all count.
    EXPECT_EQ(ofJob.body, libraryText(awaitTask(History::getHistoryOfJob(id))));
    EXPECT_EQ(all.body, libraryText(awaitTask(History::getAll())));
    EXPECT_EQ(call("GET", QStringLiteral("/api/db/jobs")).body, libraryText(awaitTask(Job::getAll())));

    DbJobGroupInfo older;
    older.sessionId = QStringLiteral("s");
    older.jobGroupIdString = QStringLiteral("job/1");
    older.jobName = QStringLiteral("Nightly");
    older.startTime = QStringLiteral("2026-01-01T10:00:00.000");
    DbTransferredItem late;
    late.name = QStringLiteral("late.txt");
    late.started_at = QStringLiteral("2026-01-01T10:00:05.000");
    DbTransferredItem early;
    early.name = QStringLiteral("early.txt");
    early.started_at = QStringLiteral("2026-01-01T10:00:01.000");
    // The later file is passed first, so the order checked below cannot come from the order of
    // saving.
    const qint64 olderId = awaitTask(DbJobGroupInfo::saveWithItems(older, { late, early }));
    DbJobGroupInfo newer = older;
    newer.jobGroupIdString = QStringLiteral("job/2");
    const qint64 newerId = awaitTask(DbJobGroupInfo::insert(newer));

    const Json groups = call("GET", QStringLiteral("/api/db/job-groups")).json();
    ASSERT_EQ(groups.size(), 2u);
    // Both groups have the same start time; the one inserted last still comes first.
    EXPECT_EQ(groups[0]["id"], newerId);
    EXPECT_EQ(groups[1]["id"], olderId);
    EXPECT_EQ(groups[1]["jobGroupIdString"], "job/1");
    EXPECT_EQ(groups[1].size(), 21u);
    QList<DbJobGroupInfoListed> listed;
    for (const DbJobGroupInfo& row : awaitTask(DbJobGroupInfo::getAll())) {
        DbJobGroupInfoListed entry;
        // The cast assigns only the base part of the listed type, since the rows are read as plain
        // DbJobGroupInfo.
        static_cast<DbJobGroupInfo&>(entry) = row;
        listed.append(entry);
    }
    EXPECT_EQ(call("GET", QStringLiteral("/api/db/job-groups")).body, libraryText(listed));

    const Json files = call("GET", QStringLiteral("/api/db/transferred/%1").arg(olderId)).json();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["name"], "early.txt");
    EXPECT_EQ(files[1]["name"], "late.txt");
    EXPECT_EQ(files[0]["jobGroupInfoId"], olderId);
    EXPECT_EQ(call("GET", QStringLiteral("/api/db/transferred/%1").arg(olderId)).body,
              libraryText(awaitTask(DbTransferredItem::getAllByJobGroupInfoDbId(olderId))));
    // A group without files gives an empty list, not a 404.
    EXPECT_EQ(call("GET", QStringLiteral("/api/db/transferred/%1").arg(newerId)).json(), Json::array());
}

TEST_F(DbRoutesTest, TheRoutesNeedASession)
{
    // An empty cookie makes call() leave out -b; the session on the server still exists, but the
    // request does not name it.
    cookie.clear();
    EXPECT_EQ(call("GET", QStringLiteral("/api/db/jobs")).status, 401);
    EXPECT_EQ(call("POST", QStringLiteral("/api/db/jobs"), R"({"title":"x"})").status, 401);
    EXPECT_TRUE(awaitTask(Job::getAll()).isEmpty());
}

} // namespace

TEST_F(DbRoutesTest, RemoteTextsThatCouldRunAProgramAreRefusedByTheRoutesAndByTheStartOfARowWrittenOtherwise)
{
    // Each form would create this file with touch if its command were run, so the file's absence
    // at the end is the proof.
    const QString marker = environment.root() + QStringLiteral("/ran");
    // Each form with the option the refusal names.
    const QList<std::pair<QString, QString>> forms {
        { QStringLiteral(":webdav,url='http://127.0.0.1:9/',bearer_token_command='touch %1'").arg(marker),
          QStringLiteral("bearer_token_command") },
        { QStringLiteral("local,ssh='touch %1'").arg(marker), QStringLiteral("ssh") },
        { QStringLiteral("local,password_command='touch %1'").arg(marker), QStringLiteral("password_command") },
    };
    // The target of the PUT requests: its own columns pass the check, so a refusal can only come
    // from the body.
    const qint64 plain = storeJob(QStringLiteral("Plain"));
    const Job before = awaitTask(Job::get(plain));
    // 3 forms, 5 bodies and 2 methods make 30 requests. In the srcPath body a leading colon is
    // dropped and one is added at the end, so local,ssh='...' becomes local,ssh='...': and reads
    // as a remote even with srcRemote empty.
    for (const auto& [form, option] : forms) {
        const std::string remote = form.toStdString();
        // Each column that names a side, an additional target's row, and a
        // path that stands alone when the remote is empty.
        const QList<std::pair<QString, Json>> bodies {
            { QStringLiteral("srcRemote"), Json { { "title", "x" }, { "type", 9 }, { "srcRemote", remote }, { "srcPath", "" },
                                                  { "dstRemote", "local" }, { "dstPath", "dst" } } },
            { QStringLiteral("dstRemote"), Json { { "title", "x" }, { "type", 9 }, { "srcRemote", "local" }, { "srcPath", "src" },
                                                  { "dstRemote", remote }, { "dstPath", "d" } } },
            { QStringLiteral("dstRemote"), Json { { "title", "x" }, { "type", 9 }, { "isChildJob", "true" },
                                                  { "parentId", std::to_string(plain) }, { "srcRemote", "local" },
                                                  { "dstRemote", remote } } },
            { QStringLiteral("srcPath"), Json { { "srcRemote", "" }, { "srcPath", remote.substr(remote.front() == ':' ? 1 : 0) + ":" } } },
            { QStringLiteral("configJson.backupDirPath"),
              Json { { "title", "x" }, { "type", 9 }, { "srcRemote", "local" }, { "srcPath", "src" }, { "dstRemote", "local" },
                     { "dstPath", "d" }, { "configJson", Json { { "backupEnabled", true }, { "backupDirPath", remote + ":" } }.dump() } } },
        };
        // field is the column the refusal must begin with; for the backup folder it is a path into
        // the settings, configJson.backupDirPath.
        for (const auto& [field, body] : bodies) {
            const QByteArray text = QByteArray::fromStdString(body.dump());
            for (const char* method : { "POST", "PUT" }) {
                const CurlAnswer answer = call(method,
                                               qstrcmp(method, "POST") == 0 ? QStringLiteral("/api/db/jobs")
                                                                            : QStringLiteral("/api/db/jobs/%1").arg(plain),
                                               text);
                EXPECT_EQ(answer.status, 400) << method << ' ' << text.toStdString() << ": " << answer.body.toStdString();
                const QString error = QString::fromStdString(answer.json().value("error", std::string()));
                EXPECT_TRUE(error.startsWith(u'"' + field + u'"')) << method << ": " << error.toStdString();
                EXPECT_TRUE(error.contains(option)) << method << ": " << error.toStdString();
            }
        }
    }
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 1);
    EXPECT_EQ(awaitTask(Job::get(plain)), before);

    // A row that reached the database another way is held back when it
    // starts: nothing reaches rclone, its history says why.
    QObject page;
    // Without a main page the route would stop at 503 and the check at the start of the run would
    // not be reached.
    prompts.page = &page;
    for (const auto& [form, option] : forms) {
        Job job = before;
        // Cleared so that the insert makes a new row instead of reusing the id of the plain job.
        job.id = DbField<qint64>();
        job.title = QStringLiteral("Written elsewhere");
        job.srcRemote = form;
        job.srcPath = QString();
        const qint64 id = awaitTask(Job::insert(job));
        const CurlAnswer started = call("POST", QStringLiteral("/api/db/jobs/%1/run").arg(id), "");
        // The route answers as for a job that did not start; the answer gives no reason, the
        // history row does.
        EXPECT_EQ(started.json(), Json({ { "success", false }, { "jobId", id } })) << started.body.toStdString();
        const QList<History> rows = awaitTask(History::getHistoryOfJob(id));
        ASSERT_EQ(rows.size(), 1) << option.toStdString();
        EXPECT_EQ(rows.first().status.valueOr(QString()), QStringLiteral("error"));
        const QString details = rows.first().failureDetails.valueOr(QString());
        EXPECT_TRUE(details.startsWith(QStringLiteral("Not run: \"srcRemote\""))) << details.toStdString();
        EXPECT_TRUE(details.contains(option)) << details.toStdString();
    }

    // A job on a configured remote still runs; by its end no program ran.
    QDir().mkpath(daemon.localRoot() + QStringLiteral("/src"));
    ASSERT_EQ(call("POST", QStringLiteral("/api/db/jobs/%1/run").arg(plain), "").json(),
              Json({ { "success", true }, { "jobId", plain } }));
    ASSERT_TRUE(waitUntil([&] {
        const QList<History> rows = awaitTask(History::getHistoryOfJob(plain));
        return rows.size() == 1 && rows.first().status.valueOr(QString()) == QStringLiteral("completed");
    }, 60000));
    // Looked at after a whole run has ended, so a program started late by an earlier step would
    // have had time to leave its file.
    EXPECT_FALSE(QFileInfo::exists(marker));
}
