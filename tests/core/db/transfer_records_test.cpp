/*
 * Checks the stored records of transfer runs with their items, of batch job runs and of filter
 * presets against an SQLite database. Items belong to a group row and batch runs to a batch job
 * row through foreign keys, so the tests create the owner first and pass its id on. Beyond plain
 * reading and writing they look at what happens to dependent rows when an owner is saved again,
 * deleted or never existed. Where the record calls would hide the stored form or offer no such
 * operation, the tests run SQL on the same database.
 */
#include "db/batch_job_history.h"
#include "db/db_job_group_info.h"
#include "db/db_transferred_item.h"
#include "db/filter_preset.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"

#include "db_test_support.h"

#include <QDir>
#include <QElapsedTimer>

#include <iostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The id string and the session together identify a run. The end time and totalBytes are left
// unset, so that tests can see what the database makes of them.
DbJobGroupInfo makeGroup(const QString& idString, const QString& session)
{
    DbJobGroupInfo group;
    group.sessionId = session;
    group.jobGroupIdString = idString;
    group.jobName = QStringLiteral("nightly");
    group.setJobGroupTypeEnum(JobGroupType::sync);
    // The 250 milliseconds show whether the stored text keeps fractions of a second.
    group.setStartTimeAsDateTime(QDateTime(QDate(2024, 5, 1), QTime(8, 30, 0, 250)));
    group.bytes = 100;
    group.speed = 12.5;
    group.visible = true;
    group.isCancelJob = false;
    return group;
}

// The group id must be that of a stored group if the item is inserted by itself; saveWithItems
// accepts items carrying 0.
DbTransferredItem makeItem(qint64 groupId, const QString& name, const QString& startedAt)
{
    DbTransferredItem item;
    item.jobGroupInfoId = groupId;
    item.name = name;
    item.size = 10;
    item.checked = false;
    item.started_at = startedAt;
    item.original_group_field = QStringLiteral("job/3");
    return item;
}

// Runs a statement and answers the cells of its first row, or an empty list if there is none, as
// for CREATE TRIGGER. The string is taken by reference and used after a suspension, so it must
// live until the task is done; awaiting the task in the same expression as the call ensures that.
QCoro::Task<QVariantList> rawRow(const QString& statement)
{
    auto db = co_await JobDatabase::database();
    // The work takes its own copy of the statement and so does not depend on the coroutine's
    // argument.
    auto work = [statement](QSqlDatabase& c) {
        QVariantList values;
        const auto rows = sql::select(c, statement);
        if (!rows.isEmpty()) {
            for (int i = 0; i < rows.first().count(); ++i)
                values.append(rows.first().value(i));
        }
        return values;
    };
    co_return co_await db->run(std::move(work));
}

using TransferRecordTest = JobDatabaseTest;

TEST_F(TransferRecordTest, GroupRoundTripStoresBooleansAsNumbers)
{
    const qint64 id = awaitTask(DbJobGroupInfo::insert(makeGroup(QStringLiteral("job/3"), QStringLiteral("s1"))));
    // Read with SQL because the record would turn the cell back into a bool: true is stored as the
    // integer 1, false as 0.
    EXPECT_EQ(awaitTask(rawRow(QStringLiteral("SELECT typeof(visible), visible, isCancelJob FROM JobGroupInfo"))),
              (QVariantList { QStringLiteral("integer"), 1, 0 }));

    const auto stored = awaitTask(DbJobGroupInfo::getByJobGroupIdString(QStringLiteral("job/3"), QStringLiteral("s1")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->id, id);
    EXPECT_EQ(*stored->visible, true);
    EXPECT_EQ(*stored->isCancelJob, false);
    EXPECT_EQ(*stored->speed, 12.5);
    EXPECT_EQ(stored->jobGroupTypeEnum(), JobGroupType::sync);
    EXPECT_EQ(stored->startTimeAsDateTime(), QDateTime(QDate(2024, 5, 1), QTime(8, 30, 0, 250)));
    EXPECT_TRUE(stored->endTime.isNull());
    // A null end time is answered as no value, not as an invalid QDateTime.
    EXPECT_EQ(stored->endTimeAsDateTime(), std::nullopt);
    EXPECT_EQ(*stored->totalBytes, 0); // the column default

    DbJobGroupInfo end;
    end.id = id;
    end.setEndTimeAsDateTime(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    end.errors = 2;
    // The update answers how many rows it changed. Only the id, end time and errors are set, so
    // the name given at the start must survive.
    EXPECT_EQ(awaitTask(DbJobGroupInfo::update(end)), 1);
    const auto ended = awaitTask(DbJobGroupInfo::getAll());
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(*ended[0].endTime, QStringLiteral("2024-05-01T09:00:00.000"));
    EXPECT_EQ(*ended[0].jobName, QStringLiteral("nightly"));

    // Labels map back leniently.
    DbJobGroupInfo other;
    // Three cases are told apart: no label at all gives no value, an unknown label gives none, and
    // a known one, spelled with its space and capitals, gives its type.
    EXPECT_EQ(other.jobGroupTypeEnum(), std::nullopt);
    other.jobGroupType = QStringLiteral("Teleport");
    EXPECT_EQ(other.jobGroupTypeEnum(), JobGroupType::none);
    other.jobGroupType = QStringLiteral("New Folder");
    EXPECT_EQ(other.jobGroupTypeEnum(), JobGroupType::newFolder);
}

TEST_F(TransferRecordTest, SameJobNumberInAnotherRunIsARowOfItsOwn)
{
    const qint64 first = awaitTask(DbJobGroupInfo::insert(makeGroup(QStringLiteral("job/3"), QStringLiteral("run-a"))));
    const qint64 second = awaitTask(DbJobGroupInfo::insert(makeGroup(QStringLiteral("job/3"), QStringLiteral("run-b"))));
    EXPECT_NE(first, second);
    // The number alone would fit both rows; the session picks the right one, and an unknown
    // session finds nothing.
    EXPECT_EQ(*awaitTask(DbJobGroupInfo::getByJobGroupIdString(QStringLiteral("job/3"), QStringLiteral("run-a")))->id, first);
    EXPECT_FALSE(awaitTask(DbJobGroupInfo::getByJobGroupIdString(QStringLiteral("job/3"), QStringLiteral("run-c"))));
    const auto all = awaitTask(DbJobGroupInfo::getAll());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(*all[0].id, second); // newest first
}

TEST_F(TransferRecordTest, SavingAGroupAgainUpdatesInPlaceAndKeepsItsItems)
{
    const qint64 id = awaitTask(DbJobGroupInfo::insert(makeGroup(QStringLiteral("job/3"), QStringLiteral("s1"))));
    // The item that starts later is inserted first, so the order checked below cannot come from
    // the order of insertion.
    awaitTask(DbTransferredItem::insert(makeItem(id, QStringLiteral("b.txt"), QStringLiteral("2024-05-01T08:31:00.000"))));
    awaitTask(DbTransferredItem::insert(makeItem(id, QStringLiteral("a.txt"), QStringLiteral("2024-05-01T08:30:00.000"))));

    DbJobGroupInfo again = makeGroup(QStringLiteral("job/3"), QStringLiteral("s1"));
    again.bytes = 999;
    // Without an id the row is found by its number and session; the next save names it by id. Both
    // must answer the same id.
    EXPECT_EQ(awaitTask(DbJobGroupInfo::insert(again)), id);
    again.id = id;
    again.bytes = 1000;
    EXPECT_EQ(awaitTask(DbJobGroupInfo::insert(again)), id);

    const auto stored = awaitTask(DbJobGroupInfo::getAll());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(*stored[0].bytes, 1000);
    const auto items = awaitTask(stored[0].getTransferredItems());
    // Deleting a group row deletes its items, so saving by delete and insert would leave none
    // here. Two items show that the row was updated in place.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(*items[0].name, QStringLiteral("a.txt")); // by start time
    EXPECT_EQ(items[0].startedAtAsDateTime(), QDateTime(QDate(2024, 5, 1), QTime(8, 30)));
    // A group that was never stored has no id and thus no items, without an error.
    EXPECT_TRUE(awaitTask(DbJobGroupInfo {}.getTransferredItems()).isEmpty());
}

// The names are the prefix and a running number from 0, so "g" gives "g5000" only if count is
// above 5000. The group id is 0, as the items are meant for saveWithItems, which puts the real one
// in.
QList<DbTransferredItem> manyItems(int count, const QString& prefix)
{
    QList<DbTransferredItem> items;
    for (int i = 0; i < count; ++i)
        items.append(makeItem(0, prefix + QString::number(i), QStringLiteral("2024-05-01T08:31:00.000")));
    return items;
}

// A run and its items are stored together or not at all: a failure half-way
// through the items (here a trigger, standing in for a full disk or a killed
// process) leaves what was there before.
TEST_F(TransferRecordTest, ARunIsSavedWithAllItsItemsOrNotAtAll)
{
    DbJobGroupInfo run = makeGroup(QStringLiteral("job/7"), QStringLiteral("s1"));
    run.totalTransfers = 10000;
    QElapsedTimer clock;
    clock.start();
    const qint64 id = awaitTask(DbJobGroupInfo::saveWithItems(run, manyItems(10000, QStringLiteral("f"))));
    // The time is only printed; no limit is checked, as it depends on the machine.
    std::cout << "10000 items saved in " << clock.elapsed() << " ms" << std::endl;
    ASSERT_GT(id, 0);
    // Counting by the new id also shows that the items were given it in place of their 0.
    EXPECT_EQ(awaitTask(rawRow(QStringLiteral("SELECT COUNT(*) FROM TransferredItem WHERE jobGroupInfoId = %1").arg(id)))
                  .value(0).toLongLong(), 10000);

    // Created after the first save, whose names start with f and would not set it off anyway. In
    // the list of g items, g0 to g4999 come before the one it refuses.
    awaitTask(rawRow(QStringLiteral("CREATE TRIGGER failHalfWay BEFORE INSERT ON TransferredItem "
                                    "WHEN NEW.name = 'g5000' BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    // Saved again with other items: the failure keeps the earlier save whole.
    run.bytes = 5;
    EXPECT_ANY_THROW(awaitTask(DbJobGroupInfo::saveWithItems(run, manyItems(10000, QStringLiteral("g")))));
    const auto stored = awaitTask(DbJobGroupInfo::getAll());
    ASSERT_EQ(stored.size(), 1);
    // The group is back at the 100 from makeGroup, not the 5 of the failed save, and the items are
    // the earlier ones: both parts were undone together.
    EXPECT_EQ(*stored[0].bytes, 100);
    const auto items = awaitTask(stored[0].getTransferredItems());
    ASSERT_EQ(items.size(), 10000);
    EXPECT_TRUE(items[0].name->startsWith(u'f'));

    // A new run that fails half-way is not there at all.
    EXPECT_ANY_THROW(awaitTask(DbJobGroupInfo::saveWithItems(makeGroup(QStringLiteral("job/8"), QStringLiteral("s1")),
                                                             manyItems(6000, QStringLiteral("g")))));
    // 6000 items are enough to reach g5000. Neither the group job/8 nor any of its items may
    // remain.
    EXPECT_EQ(awaitTask(DbJobGroupInfo::getAll()).size(), 1);
    EXPECT_EQ(awaitTask(rawRow(QStringLiteral("SELECT COUNT(*) FROM TransferredItem"))).value(0).toLongLong(), 10000);
}

TEST_F(TransferRecordTest, DeletingGroupsTakesTheirItemsAlong)
{
    const qint64 a = awaitTask(DbJobGroupInfo::insert(makeGroup(QStringLiteral("job/1"), QStringLiteral("s"))));
    const qint64 b = awaitTask(DbJobGroupInfo::insert(makeGroup(QStringLiteral("job/2"), QStringLiteral("s"))));
    awaitTask(DbTransferredItem::insert(makeItem(a, QStringLiteral("x"), QString())));
    awaitTask(DbTransferredItem::insert(makeItem(b, QStringLiteral("y"), QString())));
    awaitTask(DbTransferredItem::insert(makeItem(b, QStringLiteral("z"), QString())));

    // Foreign keys are on: a deleted group row deletes its items.
    auto db = awaitTask(JobDatabase::database());
    // The row is deleted with plain SQL so that it is the database that removes the items, not
    // code in DbJobGroupInfo.
    auto work = [a](QSqlDatabase& c) { return sql::remove(c, QStringLiteral("JobGroupInfo"), QStringLiteral("id = ?"), { a }); };
    awaitTask(db->run(std::move(work)));
    EXPECT_TRUE(awaitTask(DbTransferredItem::getAllByJobGroupInfoDbId(a)).isEmpty());
    // The answer is the number of items deleted, y and z. The group b itself stays and can take
    // another item afterwards.
    EXPECT_EQ(awaitTask(DbTransferredItem::deleteAllByJobGroupInfoDbId(b)), 2);
    awaitTask(DbTransferredItem::insert(makeItem(b, QStringLiteral("w"), QString())));

    // An item of a group that does not exist is refused.
    EXPECT_THROW(awaitTask(DbTransferredItem::insert(makeItem(12345, QStringLiteral("orphan"), QString()))), SqlError);

    awaitTask(DbJobGroupInfo::deleteAll());
    EXPECT_TRUE(awaitTask(DbJobGroupInfo::getAll()).isEmpty());
    // Nothing is left to delete: item w went with its group.
    EXPECT_EQ(awaitTask(DbTransferredItem::deleteAll()), 0);
}

TEST(DbTransferredItemKind, FollowsCheckedAndWhat)
{
    // One line of the table below. An empty checked leaves that field unset, while an empty what
    // sets the field to null.
    struct Case {
        std::optional<bool> checked;
        std::optional<QString> what;
        QString error;
        TransferredItemKind kind;
        bool listed;
    };
    // An item not checked, or with that field unset, counts as transferred whatever what says. For
    // checked items what decides between deleted, moved, renamed and a mere check, and a mere
    // check is listed only if it carries an error.
    const Case cases[] = {
        { false, QStringLiteral("checking"), {}, TransferredItemKind::transferred, true },
        { std::nullopt, std::nullopt, {}, TransferredItemKind::transferred, true },
        { true, std::nullopt, {}, TransferredItemKind::checked, false },
        { true, std::nullopt, QStringLiteral("failed"), TransferredItemKind::checked, true },
        { true, QStringLiteral("checking"), {}, TransferredItemKind::checked, false },
        { true, QStringLiteral("deleting"), {}, TransferredItemKind::deleted, true },
        { true, QStringLiteral("moving"), {}, TransferredItemKind::moved, true },
        { true, QStringLiteral("renaming"), {}, TransferredItemKind::renamed, true },
    };
    for (const Case& c : cases) {
        DbTransferredItem item;
        if (c.checked)
            item.checked = *c.checked;
        if (c.what)
            item.what = *c.what;
        else
            item.what = std::nullopt;
        item.error = c.error;
        // The label shows what, or "null" for none, since the cases differ mainly in that.
        EXPECT_EQ(item.kind(), c.kind) << c.what.value_or(QStringLiteral("null")).toStdString();
        EXPECT_EQ(item.isListedChange(), c.listed) << c.what.value_or(QStringLiteral("null")).toStdString();
    }
}

// Adds the two steps the batch tests share: batch stores a batch job with just a title and answers
// its id, and run stores one run of it.
class BatchHistoryTest : public JobDatabaseTest {
protected:
    qint64 batch()
    {
        auto db = awaitTask(JobDatabase::database());
        auto work = [](QSqlDatabase& c) { return sql::insert(c, QStringLiteral("batch_job"), { { QStringLiteral("title"), QStringLiteral("b") } }); };
        return awaitTask(db->run(std::move(work)));
    }
    // Answers the id of the new run, or -1 if it was refused; the batch id has to exist for the
    // insert to succeed.
    qint64 run(qint64 batchId, const QDateTime& start, const QString& status)
    {
        BatchJobHistory history;
        history.batchJobId = batchId;
        history.startTime = dbvalue::isoLocal(start);
        history.status = status;
        history.stepsCompleted = 2;
        history.totalSteps = 3;
        return awaitTask(BatchJobHistory::insert(history));
    }
};

TEST_F(BatchHistoryTest, RunsAreListedNewestFirstWithinTheirDates)
{
    const qint64 id = batch();
    const QDateTime t0(QDate(2023, 1, 10), QTime(12, 0));
    // The runs start on the 10th of January, February and March, and are inserted oldest first so
    // that the newest-first order must come from the query.
    const qint64 old = run(id, t0, QStringLiteral("success"));
    const qint64 mid = run(id, t0.addMonths(1), QStringLiteral("failed"));
    const qint64 recent = run(id, t0.addMonths(2), QStringLiteral("cancelled"));
    const auto ids = [](const QList<BatchJobHistory>& runs) {
        QList<qint64> result;
        for (const auto& r : runs)
            result.append(*r.id);
        return result;
    };
    EXPECT_EQ(ids(awaitTask(BatchJobHistory::getHistoryOfBatchJob(id))), (QList<qint64> { recent, mid, old }));
    // The end is the very moment mid started, and mid is included. In the other direction a start
    // of 11 January leaves out only the oldest run.
    EXPECT_EQ(ids(awaitTask(BatchJobHistory::getHistoryOfBatchJobWithDateRange(id, std::nullopt, t0.addMonths(1)))),
              (QList<qint64> { mid, old }));
    EXPECT_EQ(ids(awaitTask(BatchJobHistory::getHistoryOfBatchJobWithDateRange(id, t0.addDays(1), std::nullopt))),
              (QList<qint64> { recent, mid }));
    EXPECT_EQ(awaitTask(BatchJobHistory::getHistoryOfBatchJob(id)).first().toString(),
              QStringLiteral("BatchJobHistory{id: %1, batchJobId: %2, startTime: 2023-03-10T12:00:00.000, status: cancelled, "
                             "stepsCompleted: 2/3}")
                  .arg(recent)
                  .arg(id));

    awaitTask(BatchJobHistory::remove(mid));
    EXPECT_EQ(awaitTask(BatchJobHistory::getHistoryOfBatchJob(id)).size(), 2);
    // Deleting the batch job deletes its runs.
    auto db = awaitTask(JobDatabase::database());
    // Deleted with plain SQL, so the remaining runs can only go through the foreign key.
    auto work = [id](QSqlDatabase& c) { sql::remove(c, QStringLiteral("batch_job"), QStringLiteral("id = ?"), { id }); };
    awaitTask(db->run(std::move(work)));
    EXPECT_TRUE(awaitTask(BatchJobHistory::getHistoryOfBatchJob(id)).isEmpty());
}

TEST_F(BatchHistoryTest, FailedInsertAnswersMinusOne)
{
    // No batch job 77: the foreign key refuses the run.
    EXPECT_EQ(run(77, QDateTime::currentDateTime(), QStringLiteral("success")), -1);
    // With an existing batch job the same helper stores a run, which deleteAll then removes by the
    // batch job's id.
    const qint64 id = batch();
    run(id, QDateTime::currentDateTime(), QStringLiteral("success"));
    awaitTask(BatchJobHistory::deleteAll(id));
    EXPECT_TRUE(awaitTask(BatchJobHistory::getHistoryOfBatchJob(id)).isEmpty());
}

TEST_F(TransferRecordTest, FilterPresetsAreNamedAndListedNewestFirst)
{
    FilterPreset older;
    older.name = QStringLiteral("photos");
    older.filterJson = QStringLiteral(R"({"include":["*.jpg"]})");
    older.created = QStringLiteral("2024-01-01T00:00:00.000");
    const qint64 olderId = awaitTask(FilterPreset::insert(older));
    // A copy with another name and a later date. It is inserted second and must be listed first.
    FilterPreset newer = older;
    newer.name = QStringLiteral("docs");
    newer.created = QStringLiteral("2024-02-01T00:00:00.000");
    const qint64 newerId = awaitTask(FilterPreset::insert(newer));

    EXPECT_FALSE(awaitTask(FilterPreset::isNameUnique(QStringLiteral("photos"))));
    EXPECT_TRUE(awaitTask(FilterPreset::isNameUnique(QStringLiteral("music"))));
    const auto all = awaitTask(FilterPreset::getAll());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(*all[0].id, newerId);

    // Only the id and name are set, so the filter and the creation date must come through the
    // renaming unchanged.
    FilterPreset rename;
    rename.id = olderId;
    rename.name = QStringLiteral("pictures");
    awaitTask(FilterPreset::update(rename));
    const auto found = awaitTask(FilterPreset::getByName(QStringLiteral("pictures")));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found->filterJson, QStringLiteral(R"({"include":["*.jpg"]})"));
    // filterJson stays a string inside the JSON, with its quotes escaped, and does not become a
    // nested object. The comparison of the whole text also fixes the order of the keys.
    EXPECT_EQ(found->toJson().dump(),
              QStringLiteral(R"({"id":%1,"name":"pictures","filterJson":"{\"include\":[\"*.jpg\"]}","created":"2024-01-01T00:00:00.000"})")
                  .arg(olderId)
                  .toStdString());
    // After the renaming the old name finds nothing.
    EXPECT_FALSE(awaitTask(FilterPreset::getByName(QStringLiteral("photos"))));
    awaitTask(FilterPreset::remove(olderId));
    EXPECT_EQ(awaitTask(FilterPreset::getAll()).size(), 1);
}

} // namespace
