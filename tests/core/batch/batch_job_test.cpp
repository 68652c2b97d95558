// Batch job rows in a real job database file: saving never loses the run
// history, updates write only what they carry, and the steps survive a round
// trip with their parameter order and unknown types.
#include "batch/batch_job.h"
#include "db/batch_job_history.h"

#include "../db/db_test_support.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The record has no id, so inserting it adds a row, and it leaves the last execution and the
// schedule's days and months unset. Tests that compare a whole record have to allow for what the
// table puts there.
BatchJob makeBatchJob(const QString& title)
{
    BatchJob job;
    job.title = title;
    job.stepsJson = s(R"([{"id":"a","type":"mkdir","parameters":{"remote":"r","path":"p"},"order":0}])");
    job.created = s("2026-12-01 10:00:00");
    job.connectionName = s("Embedded Rclone");
    job.description = s("nightly");
    job.risk = s("LOW");
    job.scheduleEnabled = 1;
    job.scheduleMinutes = s("5");
    job.scheduleHours = s("2");
    return job;
}

// Returns the new row's id, which callers check to be above 0 so that a failed insert does not
// pass for a missing history later.
qint64 addBatchRun(qint64 batchJobId, const QString& start)
{
    BatchJobHistory run;
    run.batchJobId = batchJobId;
    run.startTime = start;
    run.status = s("success");
    return awaitTask(BatchJobHistory::insert(run));
}

class BatchJobRecordTest : public JobDatabaseTest { };

// Removing a batch job takes its history along, so a save done as delete and insert would lose the
// three runs. They are written before the second save for that reason, and their count afterwards
// is the proof.
TEST_F(BatchJobRecordTest, SavingAnExistingIdKeepsTheRunHistory)
{
    const qint64 id = awaitTask(BatchJob::insert(makeBatchJob(s("nightly"))));
    ASSERT_GT(id, 0);
    for (const char* start : { "2026-12-01T10:00:00", "2026-12-02T10:00:00", "2026-12-03T10:00:00" })
        ASSERT_GT(addBatchRun(id, s(start)), 0);

    // The editor saves the whole record again under its id.
    BatchJob edited = makeBatchJob(s("nightly, renamed"));
    // The id turns the insert into a save of the existing row: the same id comes back and the
    // table still holds one row.
    edited.id = id;
    edited.description = s("changed");
    EXPECT_EQ(awaitTask(BatchJob::insert(edited)), id);

    EXPECT_EQ(awaitTask(BatchJobHistory::getHistoryOfBatchJob(id)).size(), 3);
    const std::optional<BatchJob> stored = awaitTask(BatchJob::get(id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->title, s("nightly, renamed"));
    EXPECT_EQ(*stored->description, s("changed"));
    EXPECT_EQ(awaitTask(BatchJob::getAll()).size(), 1);

    // An id that names no row yet is a new row with that id.
    BatchJob fresh = makeBatchJob(s("fresh"));
    // The gap of ten shows that automatic ids continue above an id given by hand. With id 1, this
    // row gets 11 and the next insert must get at least 12.
    fresh.id = id + 10;
    EXPECT_EQ(awaitTask(BatchJob::insert(fresh)), id + 10);
    EXPECT_GT(awaitTask(BatchJob::insert(makeBatchJob(s("next")))), id + 10);

    // Deleting the batch deletes its history.
    awaitTask(BatchJob::remove(id));
    EXPECT_FALSE(awaitTask(BatchJob::get(id)));
    EXPECT_TRUE(awaitTask(BatchJobHistory::getHistoryOfBatchJob(id)).isEmpty());
}

// The change leaves risk, description, connection and schedule unset. An unset field means "leave
// the column alone", not "clear it", so those values must come back as they were inserted.
TEST_F(BatchJobRecordTest, AnUpdateWritesOnlyTheColumnsItCarries)
{
    const BatchJob original = makeBatchJob(s("weekly"));
    const qint64 id = awaitTask(BatchJob::insert(original));

    BatchJob change;
    change.id = id;
    change.title = s("weekly 2");
    change.stepsJson = s("[]");
    change.lastExecution = s("2026-12-15 09:30:00");
    EXPECT_TRUE(awaitTask(BatchJob::update(change)));

    const std::optional<BatchJob> stored = awaitTask(BatchJob::get(id));
    ASSERT_TRUE(stored);
    // The expectation is the inserted record plus the four values set on the change or by the
    // insert. Comparing the JSON of both records checks the untouched fields in one go.
    BatchJob expected = original;
    expected.id = id;
    expected.title = s("weekly 2");
    expected.stepsJson = s("[]");
    expected.lastExecution = s("2026-12-15 09:30:00");
    expected.scheduleDaysOfWeek = s(""); // the table's defaults
    expected.scheduleDaysOfMonth = s("");
    expected.scheduleMonths = s("");
    EXPECT_EQ(stored->toJson(), expected.toJson());

    // No row with that id: the caller is told, nothing is written.
    change.id = id + 1;
    EXPECT_FALSE(awaitTask(BatchJob::update(change)));
    // Without an id there is no row to address. The update must answer false rather than touch the
    // existing row, and it must not add one either.
    BatchJob noId;
    noId.title = s("x");
    EXPECT_FALSE(awaitTask(BatchJob::update(noId)));
    EXPECT_EQ(awaitTask(BatchJob::getAll()).size(), 1);
}

TEST_F(BatchJobRecordTest, TitlesConnectionsAndDefaults)
{
    const qint64 first = awaitTask(BatchJob::insert(makeBatchJob(s("Backup"))));
    BatchJob other = makeBatchJob(s("Other"));
    other.connectionName = s("NAS");
    awaitTask(BatchJob::insert(other));

    EXPECT_FALSE(awaitTask(BatchJob::isTitleUnique(s("Backup"))));
    // The second argument leaves one row out of the search, so a job being edited does not collide
    // with its own title. The title of another row still counts as taken, as the "Other" check
    // shows.
    EXPECT_TRUE(awaitTask(BatchJob::isTitleUnique(s("Backup"), first)));
    EXPECT_TRUE(awaitTask(BatchJob::isTitleUnique(s("backup")))) << "titles compare case-sensitively";
    EXPECT_FALSE(awaitTask(BatchJob::isTitleUnique(s("Other"), first)));

    const QList<BatchJob> nas = awaitTask(BatchJob::getByConnectionName(s("NAS")));
    ASSERT_EQ(nas.size(), 1);
    EXPECT_EQ(*nas.first().title, s("Other"));

    // A record with a title only gets the table's defaults.
    BatchJob bare;
    bare.title = s("bare");
    const std::optional<BatchJob> stored = awaitTask(BatchJob::get(awaitTask(BatchJob::insert(bare))));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->risk, s("MEDIUM"));
    EXPECT_EQ(*stored->scheduleEnabled, 0);
    EXPECT_EQ(*stored->description, s(""));
    // Unlike the description, the steps column has no default and stays null. steps() must read
    // null as an empty list, which also gives the "steps: 0" in the text form.
    EXPECT_TRUE(stored->stepsJson.isNull());
    EXPECT_TRUE(stored->steps().isEmpty());
    EXPECT_EQ(stored->toString(), QStringLiteral("BatchJob{id: %1, title: bare, steps: 0}").arg(*stored->id));

    // The table refuses a row without a title.
    BatchJob untitled;
    untitled.description = s("x");
    // The database error travels through the awaited task and is thrown here, so a caller has to
    // be ready to catch it.
    EXPECT_THROW(awaitTask(BatchJob::insert(untitled)), std::exception);
}

TEST_F(BatchJobRecordTest, StepsRoundTripWithOrderLegacyAndUnknownTypes)
{
    BatchJob job = makeBatchJob(s("steps"));
    // The array order and the "order" values disagree on purpose: "one" comes first but has order
    // 1. The index checks below hold because steps() keeps the array order and does not sort.
    job.stepsJson = s(R"([
        {"id":"one","type":"copy","parameters":{"src_remote":"a","dst_remote":"b","_flags":"[]"},"order":1},
        {"id":"two","type":"teleport","parameters":{"z":"1","a":"2"},"order":0}])");
    const qint64 id = awaitTask(BatchJob::insert(job));
    BatchJob stored = *awaitTask(BatchJob::get(id));
    QList<BatchStep> steps = stored.steps();
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps.at(0).type, BatchStepType::copyFolder);
    EXPECT_EQ(steps.at(1).type, BatchStepType::unknown);
    // "z" stands before "a", so a container that sorts its keys would fail here.
    EXPECT_EQ(steps.at(1).parameters.keys(), (QStringList { s("z"), s("a") }));

    // A parameter set under a new key goes to the end, after "_flags", as the expected JSON below
    // has it.
    steps[0].parameters.set(s("dst_path"), s("x"));
    stored.setSteps(steps);
    EXPECT_TRUE(awaitTask(BatchJob::update(stored)));
    const nlohmann::ordered_json saved = nlohmann::ordered_json::parse(awaitTask(BatchJob::get(id))->stepsJson->toStdString());
    // Writing turns the old name "copy" into "copyFolder", while the unknown "teleport" keeps its
    // own name, so saving does not destroy a step this program cannot run.
    EXPECT_EQ(saved, nlohmann::ordered_json::parse(R"([
        {"id":"one","type":"copyFolder","parameters":{"src_remote":"a","dst_remote":"b","_flags":"[]","dst_path":"x"},"order":1},
        {"id":"two","type":"teleport","parameters":{"z":"1","a":"2"},"order":0}])"));
    EXPECT_EQ(saved.dump(), nlohmann::ordered_json::parse(stored.stepsJson->toStdString()).dump())
        << "key order is kept";
}

} // namespace
