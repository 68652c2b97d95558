/*
 * Checks how jobs and their run histories are written to the SQLite database and read back. Each
 * test awaits the static calls of Job or History one after another, so the rows left by one call
 * are the input of the next. Record fields can be unset, null or hold a value: an update passes
 * over the unset ones, and an unset id marks a job that was not found. Children hang on their
 * parent both by a JSON list of ids and by a parent id, and the two are used by different calls.
 */
#include "db/history.h"
#include "db/job.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"

#include "db_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sstream>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// A record with no id, so insert gives it a new one. The child flag is the text "false", not a
// boolean.
Job makeJob(const QString& title, const QString& connection = QStringLiteral("Embedded Rclone"))
{
    Job job;
    job.title = title;
    job.type = 9;
    job.srcRemote = QStringLiteral("src:");
    job.dstRemote = QStringLiteral("dst:");
    job.anotherAddTargetList = QStringLiteral("[]");
    job.isChildJob = QStringLiteral("false");
    job.parentId = std::nullopt;
    job.connectionName = connection;
    return job;
}

class JobRecordTest : public JobDatabaseTest { };

TEST_F(JobRecordTest, InsertReadUpdateAndReplaceById)
{
    Job job = makeJob(QStringLiteral("backup"));
    job.configJson = QStringLiteral(R"({"dryRun":false})");
    const qint64 id = await(Job::insert(job));
    EXPECT_GT(id, 0);

    Job stored = await(Job::get(id));
    // The database chose the id, so it is copied into the local record before comparing. The
    // fields never set here match the NULL columns read back, because both have the same JSON
    // form.
    job.id = id;
    EXPECT_EQ(stored.toJson(), job.toJson());
    EXPECT_TRUE(stored.parentId.isNull());
    EXPECT_TRUE(stored.lastUpdated.isNull()); // every column read, NULL as null

    // An update writes only the fields that are set.
    Job change;
    // The id picks the row to change, and the columns not set below keep what they had.
    change.id = id;
    change.title = QStringLiteral("renamed");
    change.connectionName = QStringLiteral("NAS");
    await(Job::update(change));
    stored = await(Job::get(id));
    EXPECT_EQ(*stored.title, QStringLiteral("renamed"));
    EXPECT_EQ(*stored.connectionName, QStringLiteral("NAS"));
    EXPECT_EQ(*stored.srcRemote, QStringLiteral("src:"));
    EXPECT_EQ(*stored.configJson, QStringLiteral(R"({"dryRun":false})"));

    // Insert with an existing id replaces that row.
    Job replacement = makeJob(QStringLiteral("replacement"));
    replacement.id = id;
    // The same id comes back and the row count stays at 1, so the old row was replaced and not
    // joined by a second.
    EXPECT_EQ(await(Job::insert(replacement)), id);
    EXPECT_EQ(await(Job::getAll()).size(), 1);
    EXPECT_EQ(*await(Job::get(id)).title, QStringLiteral("replacement"));
    EXPECT_GT(await(Job::insert(makeJob(QStringLiteral("next")))), id);

    await(Job::remove(id));
    // Reading a removed job does not throw. It gives a job with no id, so a caller must test
    // isSet() before using the record.
    EXPECT_FALSE(await(Job::get(id)).id.isSet());
}

TEST_F(JobRecordTest, NamesAreUniqueAmongParentJobsOnly)
{
    const qint64 parent = await(Job::insert(makeJob(QStringLiteral("daily"))));
    Job child = makeJob(QStringLiteral("child title"));
    child.isChildJob = QStringLiteral("true");
    child.parentId = QString::number(parent);
    await(Job::insert(child));
    Job legacy = makeJob(QStringLiteral("legacy"));
    // A row without the flag counts as a parent job, so its name is reserved like that of "daily".
    legacy.isChildJob = std::nullopt;
    await(Job::insert(legacy));

    EXPECT_FALSE(await(Job::isJobNameUnique(QStringLiteral("daily"))));
    // The second argument leaves that job out of the check, so a job being edited can keep its own
    // name.
    EXPECT_TRUE(await(Job::isJobNameUnique(QStringLiteral("daily"), parent)));
    EXPECT_TRUE(await(Job::isJobNameUnique(QStringLiteral("child title"))));
    EXPECT_FALSE(await(Job::isJobNameUnique(QStringLiteral("legacy"))));
    // Quotes and SQL words in a name are plain data. The three rows counted on the next line show
    // that the table is still there.
    EXPECT_TRUE(await(Job::isJobNameUnique(QStringLiteral("it's \"new\"; DROP TABLE job;--"))));
    EXPECT_EQ(await(Job::getAll()).size(), 3);
}

TEST_F(JobRecordTest, ChildJobsFollowTheirListAndParent)
{
    Job first = makeJob(QStringLiteral("child 1"));
    first.isChildJob = QStringLiteral("true");
    const qint64 a = await(Job::insert(first));
    // The record has no id, so inserting it twice makes two separate rows.
    const qint64 b = await(Job::insert(first));
    Job parent = makeJob(QStringLiteral("parent"));
    // The list is JSON text made from the ids: with a = 1 and b = 2 it reads "[1, 2]".
    parent.anotherAddTargetList = QStringLiteral("[%1, %2]").arg(a).arg(b);
    const qint64 p = await(Job::insert(parent));
    await(Job::updateParentId(a, p));
    await(Job::updateParentId(b, p));
    EXPECT_EQ(*await(Job::get(a)).parentId, QString::number(p));

    await(Job::remove(b));
    // The children come from the list in the record passed in, in list order. That record has no
    // id of its own here. The removed job b still takes its place, as a job with no id, so the
    // size stays at 2.
    const QList<Job> children = await(Job::getChildJobs(parent));
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(*children[0].id, a);
    EXPECT_FALSE(children[1].id.isSet());

    Job wrong = parent;
    // One entry that is not a number spoils the whole list: the answer is empty and the error goes
    // to std::cout. JSON that is not a list throws instead, and a missing list means no children.
    wrong.anotherAddTargetList = QStringLiteral(R"([1, "2"])");
    std::ostringstream printed;
    auto* old = std::cout.rdbuf(printed.rdbuf());
    EXPECT_TRUE(await(Job::getChildJobs(wrong)).isEmpty());
    // The old buffer must be back before printed goes out of scope, or std::cout would write to a
    // destroyed buffer.
    std::cout.rdbuf(old);
    EXPECT_NE(printed.str().find("Error fetching child jobs: "), std::string::npos);

    wrong.anotherAddTargetList = QStringLiteral(R"({"a": 1})");
    EXPECT_THROW(await(Job::getChildJobs(wrong)), std::exception);
    wrong.anotherAddTargetList = std::nullopt;
    EXPECT_TRUE(await(Job::getChildJobs(wrong)).isEmpty());

    // Child a is the only one left by now, so just the parent row remains.
    await(Job::deleteChildJobs(p));
    EXPECT_EQ(await(Job::getAll()).size(), 1);
}

TEST_F(JobRecordTest, ConnectionsMoveAndTakeTheirJobsAlong)
{
    await(Job::insert(makeJob(QStringLiteral("a"), QStringLiteral("Old"))));
    await(Job::insert(makeJob(QStringLiteral("b"), QStringLiteral("Old"))));
    await(Job::insert(makeJob(QStringLiteral("c"), QStringLiteral("Other"))));
    await(Job::updateConnectionName(QStringLiteral("Old"), QStringLiteral("New")));
    QStringList names;
    for (const Job& job : await(Job::getAll()))
        names.append(*job.connectionName);
    EXPECT_EQ(names, (QStringList { "New", "New", "Other" }));
    await(Job::deleteJobByConnectionName(QStringLiteral("New")));
    EXPECT_EQ(await(Job::getAll()).size(), 1);
}

TEST_F(JobRecordTest, LenientReadingAndTheJsonForm)
{
    const auto handle = await(JobDatabase::database());
    // Writes the row with plain SQL, because Job::insert could not store a number as the title or
    // text as the type. Reading turns each into the kind its field has: 12 becomes "12" and '9'
    // becomes 9.
    await(handle->run([](QSqlDatabase& c) {
        sql::execute(c, QStringLiteral("INSERT INTO job (id, title, type, createFolderAutoGenerate, parentId) "
                                       "VALUES (4, 12, '9', 1, NULL)"));
    }));
    const Job job = await(Job::get(4));
    EXPECT_EQ(*job.title, QStringLiteral("12"));
    EXPECT_EQ(*job.type, 9);
    EXPECT_EQ(*job.createFolderAutoGenerate, QStringLiteral("1"));
    const auto json = job.toJson();
    // The columns not filled above are in the JSON too, as null, so the form has 18 keys whatever
    // the row holds. Their order is fixed as well, from id to connectionName.
    ASSERT_EQ(json.size(), 18u);
    EXPECT_EQ(json.begin().key(), "id");
    EXPECT_EQ(json["id"], 4);
    EXPECT_EQ(json["type"], 9);
    EXPECT_TRUE(json.contains("parentId"));
    EXPECT_TRUE(json["parentId"].is_null());
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys.back(), "connectionName");
    EXPECT_EQ(keys[12], "createFolderName");
    EXPECT_EQ(job.toString(), QStringLiteral("Job{id: 4, title: 12, type: 9, lastUpdated: null, created: null}"));
}

class HistoryRecordTest : public JobDatabaseTest {
protected:
    // Stores one run and returns its id. The start is saved as local time in ISO text.
    qint64 run(qint64 jobId, const QDateTime& start, const QString& status)
    {
        History history;
        history.jobId = jobId;
        history.startTime = dbvalue::isoLocal(start);
        history.status = status;
        history.executionType = 0;
        return await(History::insert(history));
    }
};

TEST_F(HistoryRecordTest, RunsAreStoredQueriedAndUpdated)
{
    const QDateTime t0(QDate(2024, 3, 1), QTime(10, 0));
    const qint64 first = run(7, t0, QStringLiteral("completed"));
    const qint64 second = run(7, t0.addDays(2), QStringLiteral("running"));
    // A run of another job, which the queries and changes for job 7 must leave alone.
    run(8, t0, QStringLiteral("running"));

    const auto stored = await(History::getHistory(first));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->startTime, QStringLiteral("2024-03-01T10:00:00.000"));
    EXPECT_FALSE(await(History::getHistory(999)));
    EXPECT_EQ(await(History::getHistoryOfJob(7)).size(), 2);
    EXPECT_TRUE(await(History::isJobRunning(7)));

    History end;
    end.id = second;
    end.status = QStringLiteral("error");
    end.failureDetails = QStringLiteral("boom");
    await(History::update(end));
    // The second run was the only one of job 7 still going. The run of job 8 does not count here.
    EXPECT_FALSE(await(History::isJobRunning(7)));
    EXPECT_EQ(*await(History::getHistory(second))->jobId, 7);

    // The date range is inclusive at both ends; missing ends are open.
    const auto ids = [](const QList<History>& runs) {
        QList<qint64> result;
        for (const History& h : runs)
            result.append(*h.id);
        return result;
    };
    // The first run starts at t0 and the second two days later. From t0 plus one day only the
    // second is left, and up to t0 the first is still in, because its start equals the limit.
    EXPECT_EQ(ids(await(History::getHistoryOfJobWithDateRange(7, t0.addDays(1), std::nullopt))), QList<qint64> { second });
    EXPECT_EQ(ids(await(History::getHistoryOfJobWithDateRange(7, std::nullopt, t0))), QList<qint64> { first });
    EXPECT_EQ(ids(await(History::getHistoryOfJobWithDateRange(7, std::nullopt, std::nullopt))), (QList<qint64> { first, second }));

    await(History::updateJobId(7, 70));
    EXPECT_EQ(await(History::getHistoryOfJob(70)).size(), 2);
    await(History::resetAllJobStatuses());
    // Id 3 is the run of job 8, stored as running, and the reset turns it into unknown.
    EXPECT_EQ(*await(History::getHistory(3))->status, QStringLiteral("unknown"));
    await(History::remove(first));
    await(History::deleteAll(70));
    // The first run was removed by its id and the second with job 70, which leaves the run of job
    // 8.
    EXPECT_EQ(await(History::getAll()).size(), 1);
}

TEST_F(HistoryRecordTest, FailedInsertAnswersMinusOne)
{
    // A directory now stands where the database file should be, so SQLite cannot open it. It has
    // to be made before the first database call of the test. The failure comes back as -1 and not
    // as an exception.
    QDir().mkpath(databaseFile()); // the database cannot be opened
    History history;
    history.jobId = 1;
    EXPECT_EQ(await(History::insert(history)), -1);
}

} // namespace
