/*
 * Runs the job and history records against an SQLite database on disk, each call being a coroutine
 * task that awaitTask waits for. A test fills a record, stores it, reads it back by id or by query
 * and compares fields, ids and row counts. Fields have three states, unset, null and holding a
 * value, and many checks turn on which of them comes back. Several tests count a whole table or
 * rely on an id such as 3, so each needs the fixture to give it an empty database. Raw SQL is used
 * where the rows must hold values the record calls would not write.
 */
#include "db/db_record_json.h"
#include "db/history.h"
#include "db/job.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"

#include "db_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sstream>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The job is a top-level one: isChildJob is the text "false", not a boolean, and parentId is set
// to null rather than left unset. Fields not named here, such as configJson and lastUpdated, stay
// unset.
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
    const qint64 id = awaitTask(Job::insert(job));
    EXPECT_GT(id, 0);

    Job stored = awaitTask(Job::get(id));
    // The insert answers the id and leaves the caller's record alone, so the id is filled in
    // before comparing. lastUpdated is unset in job but null in stored; toJson has to write both
    // alike for the two to be equal.
    job.id = id;
    EXPECT_EQ(stored.toJson(), job.toJson());
    EXPECT_TRUE(stored.parentId.isNull());
    EXPECT_TRUE(stored.lastUpdated.isNull()); // every column read, NULL as null

    // An update writes only the fields that are set.
    Job change;
    change.id = id;
    change.title = QStringLiteral("renamed");
    change.connectionName = QStringLiteral("NAS");
    awaitTask(Job::update(change));
    stored = awaitTask(Job::get(id));
    EXPECT_EQ(*stored.title, QStringLiteral("renamed"));
    EXPECT_EQ(*stored.connectionName, QStringLiteral("NAS"));
    // srcRemote and configJson were unset in change, so the row keeps them. Had unset been written
    // as null, both would be lost here.
    EXPECT_EQ(*stored.srcRemote, QStringLiteral("src:"));
    EXPECT_EQ(*stored.configJson, QStringLiteral(R"({"dryRun":false})"));

    // Insert with an existing id replaces that row.
    Job replacement = makeJob(QStringLiteral("replacement"));
    replacement.id = id;
    EXPECT_EQ(awaitTask(Job::insert(replacement)), id);
    // One row proves that the insert replaced and did not add. The job inserted after it still
    // gets an id above the replaced one.
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 1);
    EXPECT_EQ(*awaitTask(Job::get(id)).title, QStringLiteral("replacement"));
    EXPECT_GT(awaitTask(Job::insert(makeJob(QStringLiteral("next")))), id);

    awaitTask(Job::remove(id));
    // A missing job is answered as a Job whose id is unset, not as an error, so callers must ask
    // id.isSet(). History::getHistory differs: it answers something that tests false.
    EXPECT_FALSE(awaitTask(Job::get(id)).id.isSet());
}

TEST_F(JobRecordTest, NamesAreUniqueAmongParentJobsOnly)
{
    const qint64 parent = awaitTask(Job::insert(makeJob(QStringLiteral("daily"))));
    Job child = makeJob(QStringLiteral("child title"));
    child.isChildJob = QStringLiteral("true");
    // parentId is held as text, hence the conversion of the numeric id.
    child.parentId = QString::number(parent);
    awaitTask(Job::insert(child));
    Job legacy = makeJob(QStringLiteral("legacy"));
    // A null isChildJob must count as a parent job. In SQL a comparison with NULL is not true, so
    // a plain test for "false" or for not "true" would pass over this row and report its name as
    // free.
    legacy.isChildJob = std::nullopt;
    awaitTask(Job::insert(legacy));

    EXPECT_FALSE(awaitTask(Job::isJobNameUnique(QStringLiteral("daily"))));
    // The second argument leaves that job out of the comparison, so a job can be saved again under
    // its own name.
    EXPECT_TRUE(awaitTask(Job::isJobNameUnique(QStringLiteral("daily"), parent)));
    EXPECT_TRUE(awaitTask(Job::isJobNameUnique(QStringLiteral("child title"))));
    EXPECT_FALSE(awaitTask(Job::isJobNameUnique(QStringLiteral("legacy"))));
    EXPECT_TRUE(awaitTask(Job::isJobNameUnique(QStringLiteral("it's \"new\"; DROP TABLE job;--"))));
    // Quotes and semicolons in the name asked for were taken as text: the table is still there
    // with its three rows.
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 3);
}

TEST_F(JobRecordTest, ChildJobsFollowTheirListAndParent)
{
    Job first = makeJob(QStringLiteral("child 1"));
    first.isChildJob = QStringLiteral("true");
    const qint64 a = awaitTask(Job::insert(first));
    // The record has no id, so inserting it twice makes two rows with the same content.
    const qint64 b = awaitTask(Job::insert(first));
    Job parent = makeJob(QStringLiteral("parent"));
    // The parent names its children in JSON text, such as [1, 2] for ids 1 and 2. It can only be
    // written once the children have ids, which is why their parentId is filled in afterwards.
    parent.anotherAddTargetList = QStringLiteral("[%1, %2]").arg(a).arg(b);
    const qint64 p = awaitTask(Job::insert(parent));
    awaitTask(Job::updateParentId(a, p));
    awaitTask(Job::updateParentId(b, p));
    EXPECT_EQ(*awaitTask(Job::get(a)).parentId, QString::number(p));

    awaitTask(Job::remove(b));
    // The children are looked up from the list in the record passed in, in its order. The removed
    // child b still takes its place, as a Job with an unset id, so the answer has two entries.
    const QList<Job> children = awaitTask(Job::getChildJobs(parent));
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(*children[0].id, a);
    EXPECT_FALSE(children[1].id.isSet());

    Job wrong = parent;
    // A list holding anything but numbers is answered as empty, with a message on std::cout. A
    // JSON object in place of the array throws instead, and a null list is simply empty.
    wrong.anotherAddTargetList = QStringLiteral(R"([1, "2"])");
    std::ostringstream printed;
    // std::cout writes into printed for the length of one call. The old buffer goes back before
    // printed is destroyed, or later output would go to a dead buffer.
    auto* old = std::cout.rdbuf(printed.rdbuf());
    EXPECT_TRUE(awaitTask(Job::getChildJobs(wrong)).isEmpty());
    std::cout.rdbuf(old);
    EXPECT_NE(printed.str().find("Error fetching child jobs: "), std::string::npos);

    wrong.anotherAddTargetList = QStringLiteral(R"({"a": 1})");
    EXPECT_THROW(awaitTask(Job::getChildJobs(wrong)), std::exception);
    wrong.anotherAddTargetList = std::nullopt;
    EXPECT_TRUE(awaitTask(Job::getChildJobs(wrong)).isEmpty());

    // Child a goes and b was removed above, so the one row left is the parent itself.
    awaitTask(Job::deleteChildJobs(p));
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 1);
}

TEST_F(JobRecordTest, ConnectionsMoveAndTakeTheirJobsAlong)
{
    awaitTask(Job::insert(makeJob(QStringLiteral("a"), QStringLiteral("Old"))));
    awaitTask(Job::insert(makeJob(QStringLiteral("b"), QStringLiteral("Old"))));
    awaitTask(Job::insert(makeJob(QStringLiteral("c"), QStringLiteral("Other"))));
    awaitTask(Job::updateConnectionName(QStringLiteral("Old"), QStringLiteral("New")));
    QStringList names;
    for (const Job& job : awaitTask(Job::getAll()))
        names.append(*job.connectionName);
    EXPECT_EQ(names, (QStringList { "New", "New", "Other" }));
    awaitTask(Job::deleteJobByConnectionName(QStringLiteral("New")));
    EXPECT_EQ(awaitTask(Job::getAll()).size(), 1);
}

TEST_F(JobRecordTest, LenientReadingAndTheJsonForm)
{
    const auto handle = awaitTask(JobDatabase::database());
    // Written with plain SQL so that the values given differ in type from the fields: a number for
    // the title, text for the type, a number for createFolderAutoGenerate. Reading turns each into
    // its field's own type.
    awaitTask(handle->run([](QSqlDatabase& c) {
        sql::execute(c, QStringLiteral("INSERT INTO job (id, title, type, createFolderAutoGenerate, parentId) "
                                       "VALUES (4, 12, '9', 1, NULL)"));
    }));
    const Job job = awaitTask(Job::get(4));
    EXPECT_EQ(*job.title, QStringLiteral("12"));
    EXPECT_EQ(*job.type, 9);
    EXPECT_EQ(*job.createFolderAutoGenerate, QStringLiteral("1"));
    const auto json = job.toJson();
    // All 18 fields are written although the row was given only five columns; the others appear as
    // null.
    ASSERT_EQ(json.size(), 18u);
    EXPECT_EQ(json.begin().key(), "id");
    EXPECT_EQ(json["id"], 4);
    EXPECT_EQ(json["type"], 9);
    EXPECT_TRUE(json.contains("parentId"));
    EXPECT_TRUE(json["parentId"].is_null());
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    // The order of the keys is part of the form. Sorted by name, connectionName would come before
    // id, yet id is first and connectionName last.
    EXPECT_EQ(keys.back(), "connectionName");
    EXPECT_EQ(keys[12], "createFolderName");
    EXPECT_EQ(job.toString(), QStringLiteral("Job{id: 4, title: 12, type: 9, lastUpdated: null, created: null}"));
}

class HistoryRecordTest : public JobDatabaseTest {
protected:
    // Stores one run and answers its id. The start is written as local ISO text with milliseconds,
    // the form the date range queries are given runs in.
    qint64 run(qint64 jobId, const QDateTime& start, const QString& status)
    {
        History history;
        history.jobId = jobId;
        history.startTime = dbvalue::isoLocal(start);
        history.status = status;
        history.executionType = 0;
        return awaitTask(History::insert(history));
    }
};

TEST_F(HistoryRecordTest, RunsAreStoredQueriedAndUpdated)
{
    const QDateTime t0(QDate(2024, 3, 1), QTime(10, 0));
    const qint64 first = run(7, t0, QStringLiteral("completed"));
    const qint64 second = run(7, t0.addDays(2), QStringLiteral("running"));
    // A run of another job, which the queries for job 7 must leave out. As the third insert it has
    // id 3, used further down.
    run(8, t0, QStringLiteral("running"));

    const auto stored = awaitTask(History::getHistory(first));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->startTime, QStringLiteral("2024-03-01T10:00:00.000"));
    EXPECT_FALSE(awaitTask(History::getHistory(999)));
    EXPECT_EQ(awaitTask(History::getHistoryOfJob(7)).size(), 2);
    // One run with status "running" is enough, here the second of the two.
    EXPECT_TRUE(awaitTask(History::isJobRunning(7)));

    History end;
    end.id = second;
    end.status = QStringLiteral("error");
    end.failureDetails = QStringLiteral("boom");
    awaitTask(History::update(end));
    EXPECT_FALSE(awaitTask(History::isJobRunning(7)));
    // The update carried no jobId, so the run still belongs to job 7.
    EXPECT_EQ(*awaitTask(History::getHistory(second))->jobId, 7);

    // The date range is inclusive at both ends; missing ends are open.
    const auto ids = [](const QList<History>& runs) {
        QList<qint64> result;
        for (const History& h : runs)
            result.append(*h.id);
        return result;
    };
    EXPECT_EQ(ids(awaitTask(History::getHistoryOfJobWithDateRange(7, t0.addDays(1), std::nullopt))), QList<qint64> { second });
    EXPECT_EQ(ids(awaitTask(History::getHistoryOfJobWithDateRange(7, std::nullopt, t0))), QList<qint64> { first });
    EXPECT_EQ(ids(awaitTask(History::getHistoryOfJobWithDateRange(7, std::nullopt, std::nullopt))), (QList<qint64> { first, second }));

    awaitTask(History::updateJobId(7, 70));
    EXPECT_EQ(awaitTask(History::getHistoryOfJob(70)).size(), 2);
    awaitTask(History::resetAllJobStatuses());
    EXPECT_EQ(*awaitTask(History::getHistory(3))->status, QStringLiteral("unknown"));
    awaitTask(History::remove(first));
    awaitTask(History::deleteAll(70));
    EXPECT_EQ(awaitTask(History::getAll()).size(), 1);
}

// The runs' JSON text, written as the rows are read, is the library's text
// of the records read the usual way: rows written by other means with values
// of the wrong type, texts to escape and beyond ASCII, one text far longer
// than the rest, and enough runs for the text to outgrow its room many times.
TEST_F(HistoryRecordTest, RunsAsJsonTextAreTheLibrarysTextOfTheRecordsRead)
{
    const QString odd = QString::fromUtf8("quote \" backslash \\ tab\t line\n \x01 \x7f \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81");
    // One text of over 200000 characters, with the characters to escape at its very end, so that
    // escaping is also tried after the text has had to grow.
    const QString huge = QString(200000, u'x') + odd;
    const auto handle = awaitTask(JobDatabase::database());
    awaitTask(handle->run([odd, huge](QSqlDatabase& c) {
        // One transaction for all 3002 inserts; without it SQLite would commit each of them on its
        // own, which is far slower.
        c.transaction();
        for (int i = 0; i < 3000; ++i) {
            // Every third run goes to job 8, so job 7 has 2000 of these 3000. The minute is padded
            // to two digits: i = 65 gives "10:05".
            sql::execute(c, QStringLiteral("INSERT INTO history (jobId, startTime, elapsedTime, status, numFiles, numBytes, "
                                           "executionType, failureDetails) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                         { i % 3 == 0 ? 8 : 7, QStringLiteral("2024-03-01T10:%1:00.000").arg(i % 60, 2, 10, QLatin1Char('0')),
                           i, i % 2 ? QStringLiteral("completed") : QStringLiteral("error"), i % 100, qint64(i) * 1000, i % 2,
                           i % 10 == 0 ? odd : QVariant() });
        }
        sql::execute(c, QStringLiteral("INSERT INTO history (jobId, startTime, elapsedTime, status, numFiles, numBytes, "
                                       "executionType, failureDetails) VALUES (7, 12, 2.6, NULL, 'many', '42', x'41', ?)"),
                     { odd });
        sql::execute(c, QStringLiteral("INSERT INTO history (jobId, failureDetails) VALUES ('7', ?)"), { huge });
        c.commit();
    }));

    const auto libraryText = [](const QList<History>& runs) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const History& run : runs)
            list.push_back(recordToJson(run));
        return QByteArray::fromStdString(list.dump());
    };
    // Where two long texts part, not the texts themselves.
    const auto firstDifference = [](const QByteArray& a, const QByteArray& b) {
        // If one text is the beginning of the other, the answer is the length of the shorter:
        // "abc" and "abcd" part at 3.
        qsizetype at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at])
            ++at;
        return at;
    };
    const QByteArray all = awaitTask(History::getAllJson());
    const QByteArray expected = libraryText(awaitTask(History::getAll()));
    EXPECT_EQ(all.size(), expected.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts in full on failure.
    EXPECT_TRUE(all == expected) << "they part at byte " << firstDifference(all, expected);
    EXPECT_EQ(nlohmann::ordered_json::parse(all.toStdString()).size(), 3002u);

    const QByteArray ofJob = awaitTask(History::getHistoryOfJobJson(7));
    const QByteArray expectedOfJob = libraryText(awaitTask(History::getHistoryOfJob(7)));
    EXPECT_TRUE(ofJob == expectedOfJob) << "they part at byte " << firstDifference(ofJob, expectedOfJob);
    EXPECT_EQ(awaitTask(History::getHistoryOfJobJson(99)), QByteArray("[]"));
}

// A page is found from the key of a run read before it, passing over the
// runs in between; a run removed before the read is not counted on the way.
TEST_F(HistoryRecordTest, APageIsFoundFromTheKeyOfARunReadBeforeIt)
{
    const QDateTime t0(QDate(2024, 3, 1), QTime(10, 0));
    QList<qint64> ids; // oldest first
    for (int i = 0; i < 30; ++i)
        ids.append(run(7, t0.addSecs(i * 60), QStringLiteral("completed")));
    run(8, t0, QStringLiteral("completed"));
    const auto idsOf = [](const QList<History>& runs) {
        QList<qint64> result;
        for (const History& h : runs)
            result.append(h.id.valueOr(0));
        return result;
    };
    // Counts back from the newest run: from is how many are passed over. With 30 ids, newest(10,
    // 10) runs from ids[19] down to ids[10].
    const auto newest = [&ids](int from, int count) {
        QList<qint64> result;
        for (int i = 0; i < count; ++i)
            result.append(ids[ids.size() - 1 - from - i]);
        return result;
    };

    const PageRequest first { PageRequest::From::start, {}, 0, 10 };
    const PagedAnswer<History> page = awaitTask(History::pageOfJob(7, std::nullopt, std::nullopt, first, false));
    EXPECT_EQ(idsOf(page.rows), newest(0, 10));
    EXPECT_TRUE(page.rows.isDetached()) << "the rows read are the caller's own, not shared with the reader";
    // Past the newest run, 9 more.
    const PageRequest second { PageRequest::From::afterKey, { ids.last() }, 9, 10 };
    // The key is ids[29]. Passing over 9 more, ids[28] to ids[20], the page starts at ids[19]. The
    // total is 30, so neither the page size nor job 8's run enters into it.
    const PagedAnswer<History> next = awaitTask(History::pageOfJob(7, std::nullopt, std::nullopt, second, true));
    EXPECT_EQ(idsOf(next.rows), newest(10, 10));
    EXPECT_EQ(next.total, 30);

    awaitTask(History::remove(newest(3, 1).first()));
    const PageRequest shorter { PageRequest::From::afterKey, { ids.last() }, 9, 5 };
    // With ids[26] gone, the 9 runs passed over reach down to ids[19], so the page starts at
    // ids[18], which is newest(11, 5).
    EXPECT_EQ(idsOf(awaitTask(History::pageOfJob(7, std::nullopt, std::nullopt, shorter, false)).rows), newest(11, 5));
    const PageRequest last { PageRequest::From::afterKey, { ids.first() }, 0, 10 };
    EXPECT_TRUE(awaitTask(History::pageOfJob(7, std::nullopt, std::nullopt, last, false)).rows.isEmpty());
}

TEST_F(HistoryRecordTest, FailedInsertAnswersMinusOne)
{
    QDir().mkpath(databaseFile()); // the database cannot be opened
    History history;
    history.jobId = 1;
    EXPECT_EQ(awaitTask(History::insert(history)), -1);
}

} // namespace
