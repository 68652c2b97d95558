/*
 * Checks the state behind the job editor at two levels. The plain tests build a JobEditorState
 * from a mode and a kind and work in memory: steps, cron input, the storage side, the backup check
 * and the refusal of a bad record. The JobEditorSaveTest cases go through the database:
 * saveRequest turns a filled state into a request, saveJobWithChildren writes a parent row and one
 * child row per further destination and returns the parent's id, and Job::get reads the rows back.
 * Parent and children are linked both ways, by the JSON array of ids in anotherAddTargetList and
 * by each child's parentId.
 */
#include "jobs/job_editor_state.h"

#include "db/history.h"
#include "db/job.h"

#include "../db/db_test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

TEST(JobEditorStateTest, StepsOfEachModeAndKind)
{
    // Steps are named by fixed numbers, not by their position in the shown list, so a one-time job
    // starts on step 1 and a move goes from 1 straight to 4.
    struct Case {
        JobDialogMode mode;
        JobDialogType type;
        QList<int> shown;
        int first;
    };
    const QList<Case> cases {
        { JobDialogMode::add, JobDialogType::sync, { 0, 1, 2, 3, 4 }, 0 },
        { JobDialogMode::edit, JobDialogType::copy, { 0, 1, 2, 3, 4 }, 0 },
        { JobDialogMode::add, JobDialogType::move, { 0, 1, 4 }, 0 },
        { JobDialogMode::oneTime, JobDialogType::sync, { 1, 2, 3 }, 1 },
        { JobDialogMode::oneTime, JobDialogType::copy, { 1, 2, 3 }, 1 },
    };
    for (const Case& c : cases) {
        JobEditorState state(c.mode, c.type);
        // The mode and kind are printed on failure because all cases share this one expectation.
        EXPECT_EQ(state.shownSteps(), c.shown) << toString(c.mode).toStdString() << toString(c.type).toStdString();
        EXPECT_EQ(state.currentStep(), c.first);
        // Dry run and Previous are off on the first shown step.
        EXPECT_FALSE(state.dryRunEnabled());
        EXPECT_FALSE(state.canGoPrevious());
        EXPECT_TRUE(state.hasNext());
    }
}

// goNext and goPrevious move along the shown list, so the same call can raise the number by one or
// by more.
TEST(JobEditorStateTest, NextWalksTheKindsStepsAndEndsOnTheLast)
{
    JobEditorState move(JobDialogMode::add, JobDialogType::move);
    move.goNext();
    EXPECT_EQ(move.currentStep(), 1);
    EXPECT_TRUE(move.dryRunEnabled());
    move.goNext();
    EXPECT_EQ(move.currentStep(), 4); // no advanced or filters step
    EXPECT_FALSE(move.hasNext());
    move.goPrevious();
    EXPECT_EQ(move.currentStep(), 1);
    // Step 1 was completed when goNext left it and stays so after the return. Step 2 was passed
    // over, since a move does not show it, and must not count as completed.
    EXPECT_TRUE(move.isCompleted(1));
    EXPECT_FALSE(move.isCompleted(2));

    // A one-time job ends on the filters step: Run stands there.
    JobEditorState once(JobDialogMode::oneTime, JobDialogType::copy);
    once.goNext();
    once.goNext();
    EXPECT_EQ(once.currentStep(), 3);
    EXPECT_FALSE(once.hasNext());
    once.goPrevious();
    once.goPrevious();
    EXPECT_EQ(once.currentStep(), 1);
    EXPECT_FALSE(once.canGoPrevious());

    // Changing the kind: a step the new kind lacks gives way to its first.
    JobEditorState sync(JobDialogMode::add, JobDialogType::sync);
    // goToStep jumps without visiting the steps between. Step 3 is shown for a sync but not for a
    // move, which has only 0, 1 and 4.
    sync.goToStep(3);
    sync.form.syncDirection = 1;
    sync.setType(JobDialogType::move);
    EXPECT_EQ(sync.currentStep(), 0);
    // Step 4 is shown for both kinds, so the change back to sync keeps it.
    sync.goToStep(4);
    EXPECT_FALSE(sync.hasNext());
    sync.setType(JobDialogType::sync);
    EXPECT_EQ(sync.currentStep(), 4);
    EXPECT_EQ(sync.form.syncDirection, 1); // kept across kinds
    // The code depends on kind and direction together: a sync with direction 1 gives 8, while the
    // one-way sync saved further down is stored as 7.
    EXPECT_EQ(sync.typeCode(), 8);
}

TEST(JobEditorStateTest, CronFieldInputIsTidiedOrRejected)
{
    // An item is a number or a range, and a step may follow only a range: 0-30/5 passes, 5/2 does
    // not. One bad item empties the whole result, so a rejected input returns the same empty
    // string as an empty one.
    const QList<std::pair<QString, QString>> cases {
        { QString(), QString() },
        { QStringLiteral(" 5 , 10 "), QStringLiteral("5,10") },
        { QStringLiteral("1-5,10-20"), QStringLiteral("1-5,10-20") },
        { QStringLiteral("3,1-5"), QStringLiteral("3,1-5") },
        { QStringLiteral("0-30/5,40-45"), QStringLiteral("0-30/5,40-45") },
        { QStringLiteral("75"), QStringLiteral("75") }, // no bounds here
        { QStringLiteral("*"), QString() },
        { QStringLiteral("a"), QString() },
        { QStringLiteral("5a"), QString() },
        { QStringLiteral("5/2"), QString() },
        { QStringLiteral("-5"), QString() },
        { QStringLiteral(" , "), QString() },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(validateCronFieldInput(input), expected) << input.toStdString();
}

TEST(JobEditorStateTest, StorageSideFallsBackToTheRowOnlyWithoutARecordRemote)
{
    using Side = std::pair<QString, QString>;
    // The arguments are the record's path and remote, then the row's path and remote; the result
    // has the remote first. A record remote wins outright, and the row's "b" and "box:" are
    // ignored.
    EXPECT_EQ(resolveJobStorageSide(QStringLiteral("a"), QStringLiteral("gd"), QStringLiteral("b"), QStringLiteral("box:")),
              Side(QStringLiteral("gd"), QStringLiteral("a")));
    // The row writes its remote with a colon, which is dropped here.
    EXPECT_EQ(resolveJobStorageSide(QString(), QString(), QStringLiteral("docs"), QStringLiteral("box:")),
              Side(QStringLiteral("box"), QStringLiteral("docs")));
    // The local root "/" is no named remote: it stays as it is and the path is made absolute, from
    // docs to /docs.
    EXPECT_EQ(resolveJobStorageSide(QString(), QString(), QStringLiteral("docs"), QStringLiteral("/")),
              Side(QStringLiteral("/"), QStringLiteral("/docs")));
    // With no remote on either side there is nothing to fall back to, so the record's path x is
    // kept and the row's docs is not used.
    EXPECT_EQ(resolveJobStorageSide(QStringLiteral("x"), QString(), QStringLiteral("docs"), QString()),
              Side(QString(), QStringLiteral("x")));
}

TEST(JobEditorStateTest, BackupCheckCoversRootOverlapAndFurtherDestinations)
{
    JobEditorState state(JobDialogMode::add, JobDialogType::sync);
    state.name = QStringLiteral("nightly");
    state.form.target = QStringLiteral("dst");
    state.form.targetPath = QStringLiteral("data/photos");
    state.form.backupEnabled = true;
    // The target is data/photos and not a root, yet an empty backup folder gives the same answer
    // as a destination at the root.
    EXPECT_EQ(state.backupSettingsProblem(), BackupSettingsProblem::rootDestination); // empty folder
    state.form.backupDirPath = QStringLiteral("data/photos/old");
    // A folder inside the destination overlaps it: data/photos/old lies under data/photos.
    EXPECT_EQ(state.backupSettingsProblem(), BackupSettingsProblem::overlapsDestination);
    // The spaces are trimmed before the comparison, and data/_backup is a sibling of data/photos,
    // so no overlap is left.
    state.form.backupDirPath = QStringLiteral(" data/_backup ");
    EXPECT_EQ(state.backupSettingsProblem(), std::nullopt);
    state.destinations.append({ QStringLiteral("other"), QString(), std::nullopt }); // at its remote's root
    // The first target still passes with this folder. The added destination alone changes the
    // answer, so the check has to go through the whole list.
    EXPECT_EQ(state.backupSettingsProblem(), BackupSettingsProblem::rootDestination);
    // Backups do not apply to a two-way sync.
    state.form.syncDirection = 1;
    EXPECT_EQ(state.backupSettingsProblem(), std::nullopt);
}

class JobEditorSaveTest : public JobDatabaseTest {
protected:
    // The padded name shows whether saving trims it. The backup folder out/_keep lies beside out/a
    // and not inside it, so the settings are ones the backup check accepts.
    static JobEditorState syncWithTwoDestinations()
    {
        JobEditorState state(JobDialogMode::add, JobDialogType::sync);
        state.name = QStringLiteral("  Photos  ");
        state.form.source = QStringLiteral("src");
        state.form.sourcePath = QStringLiteral("in");
        state.form.target = QStringLiteral("dst");
        state.form.targetPath = QStringLiteral("out/a");
        state.form.backupEnabled = true;
        state.form.backupDirPath = QStringLiteral("out/_keep");
        // The third member is the id of the child's row. A new destination has none until it has
        // been saved and loaded again.
        state.destinations = { { QStringLiteral("second"), QStringLiteral("b/c"), std::nullopt },
                               { QStringLiteral("third"), QStringLiteral("d/e"), std::nullopt } };
        return state;
    }
};

TEST_F(JobEditorSaveTest, SavingASyncWithTwoDestinationsLinksTwoChildrenToTheParent)
{
    JobEditorState state = syncWithTwoDestinations();
    // No id means a new job. The time is passed in, so the stored created value can be compared
    // exactly.
    const qint64 id = awaitTask(saveJobWithChildren(state.saveRequest(std::nullopt, QStringLiteral("2026-01-02 03:04:05"),
                                                                        QStringLiteral("Embedded Rclone"))));
    const Job parent = awaitTask(Job::get(id));
    EXPECT_EQ(*parent.title, QStringLiteral("Photos"));
    EXPECT_EQ(*parent.type, 7);
    EXPECT_EQ(*parent.isChildJob, QStringLiteral("false"));
    EXPECT_EQ(*parent.created, QStringLiteral("2026-01-02 03:04:05"));
    const nlohmann::json ids = nlohmann::json::parse(parent.anotherAddTargetList->toStdString());
    // The loop below reads ids[0] and ids[1], and indexing a const JSON array past its end is
    // undefined, so a wrong size must stop the test here.
    ASSERT_EQ(ids.size(), 2u);
    const QList<std::pair<QString, QString>> expected { { QStringLiteral("second"), QStringLiteral("b/c") },
                                                        { QStringLiteral("third"), QStringLiteral("d/e") } };
    for (size_t i = 0; i < 2; ++i) {
        const Job child = awaitTask(Job::get(ids[i].get<qint64>()));
        EXPECT_EQ(*child.isChildJob, QStringLiteral("true"));
        EXPECT_EQ(*child.parentId, QString::number(id));
        // The ids stand in the order of the destinations, which lets the same index serve both
        // lists.
        EXPECT_EQ(*child.dstRemote, expected[int(i)].first);
        EXPECT_EQ(*child.dstPath, expected[int(i)].second);
        EXPECT_EQ(*child.srcRemote, QStringLiteral("src"));
        EXPECT_EQ(*child.connectionName, QStringLiteral("Embedded Rclone"));
        // Each child keeps its backups beside its own destination.
        const auto config = nlohmann::ordered_json::parse(child.configJson->toStdString());
        EXPECT_NE(config["backupDirPath"].get<std::string>(), "out/_keep");
    }
    const auto config = nlohmann::ordered_json::parse(parent.configJson->toStdString());
    EXPECT_EQ(config["backupDirPath"], "out/_keep");
    // The count covers the whole stored record, so a setting added to or dropped from it has to
    // change this number too.
    EXPECT_EQ(config.size(), 36u);
    // A name only children use is still free for another parent.
    EXPECT_FALSE(awaitTask(Job::isJobNameUnique(QStringLiteral("Photos"))));
}

// Children are not updated in place: an edit writes new rows, even for a destination that stays,
// and removes the old ones. A run recorded under an old child must therefore be moved to the row
// that takes its place.
TEST_F(JobEditorSaveTest, EditingReplacesTheChildrenAndMovesTheirHistory)
{
    JobEditorState state = syncWithTwoDestinations();
    const qint64 id = awaitTask(saveJobWithChildren(state.saveRequest(std::nullopt, QStringLiteral("2026-01-01 00:00:00"), std::nullopt)));
    Job stored = awaitTask(Job::get(id));
    const nlohmann::json oldIds = nlohmann::json::parse(stored.anotherAddTargetList->toStdString());
    // Only the id and the last execution are set. The update leaves unset fields as they were, and
    // the list of child ids is still there when the job is read again.
    Job stamped;
    stamped.id = id;
    stamped.lastExecution = QStringLiteral("2026-01-01 05:00:00");
    awaitTask(Job::update(stamped));
    History run;
    // The run belongs to the second child, the destination that survives the edit below.
    run.jobId = oldIds[1].get<qint64>();
    run.status = QStringLiteral("completed");
    const qint64 historyId = awaitTask(History::insert(run));

    stored = awaitTask(Job::get(id));
    JobEditorState edit(JobDialogMode::edit, JobDialogType::sync);
    edit.applySavedJob(stored);
    // The further destinations live in the children's rows, so they are loaded separately and put
    // into the state. Each brings its old row id along.
    edit.destinations = awaitTask(loadJobDestinations(stored));
    ASSERT_EQ(edit.destinations.size(), 2);
    EXPECT_EQ(edit.destinations[1].jobId, oldIds[1].get<qint64>());
    edit.destinations.removeFirst();
    edit.form.syncDirection = 0;
    awaitTask(saveJobWithChildren(edit.saveRequest(id, QStringLiteral("2026-02-02 00:00:00"), std::nullopt)));

    const Job saved = awaitTask(Job::get(id));
    // The edit sets a new lastUpdated but must not lose the time of the last run, which is no
    // setting of the editor.
    EXPECT_EQ(*saved.lastExecution, QStringLiteral("2026-01-01 05:00:00"));
    EXPECT_EQ(*saved.lastUpdated, QStringLiteral("2026-02-02 00:00:00"));
    const nlohmann::json newIds = nlohmann::json::parse(saved.anotherAddTargetList->toStdString());
    ASSERT_EQ(newIds.size(), 1u);
    const qint64 newChild = newIds[0].get<qint64>();
    // Reading a deleted id does not throw; it gives a Job whose id is unset.
    EXPECT_FALSE(awaitTask(Job::get(oldIds[0].get<qint64>())).id.hasValue());
    EXPECT_FALSE(awaitTask(Job::get(oldIds[1].get<qint64>())).id.hasValue());
    EXPECT_EQ(*awaitTask(Job::get(newChild)).dstRemote, QStringLiteral("third"));
    const std::optional<History> moved = awaitTask(History::getHistory(historyId));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved->jobId, newChild);
}

TEST_F(JobEditorSaveTest, AFailedSaveLeavesTheOldChildrenInPlace)
{
    JobEditorState state = syncWithTwoDestinations();
    const qint64 id = awaitTask(saveJobWithChildren(state.saveRequest(std::nullopt, QStringLiteral("2026-01-01 00:00:00"), std::nullopt)));
    // Three rows at this point: the parent and its two children.
    const QList<Job> before = awaitTask(Job::getAll());
    // Another window deleted the parent meanwhile; its children's rows are
    // left, and the edit must not orphan new ones.
    awaitTask(Job::remove(id));
    // The request names a parent that is gone, so the save throws. Children it had already
    // inserted would show up as extra rows in the count below, where exactly two must remain.
    EXPECT_THROW(awaitTask(saveJobWithChildren(state.saveRequest(id, QStringLiteral("2026-03-03 00:00:00"), std::nullopt))),
                 std::runtime_error);
    const QList<Job> after = awaitTask(Job::getAll());
    EXPECT_EQ(after.size(), before.size() - 1); // only the parent went
    for (const Job& job : after)
        EXPECT_EQ(*job.parentId, QString::number(id));
}

TEST_F(JobEditorSaveTest, ReadingDestinationsStopsAtABadElementAndSkipsMissingRows)
{
    Job child;
    child.title = QStringLiteral("c");
    child.dstRemote = QStringLiteral("r");
    child.dstPath = QStringLiteral("p");
    const qint64 childId = awaitTask(Job::insert(child));
    Job parent;
    // The missing row 99999 is passed over, but the string ends the reading, so the second mention
    // of the child is never reached. Skipping the string as well would give two destinations
    // instead of one.
    parent.anotherAddTargetList = QStringLiteral("[%1, 99999, \"x\", %1]").arg(childId);
    const QList<JobDestination> destinations = awaitTask(loadJobDestinations(parent));
    ASSERT_EQ(destinations.size(), 1);
    EXPECT_EQ(destinations[0], (JobDestination { QStringLiteral("r"), QStringLiteral("p"), childId }));
    // Valid JSON that is not an array counts as no destinations and does not throw.
    parent.anotherAddTargetList = QStringLiteral("{}");
    EXPECT_TRUE(awaitTask(loadJobDestinations(parent)).isEmpty());
}

TEST(JobEditorLoadTest, AnUnreadableRecordThrows)
{
    // The first record is no JSON at all. The other two parse, but hold a string where a number
    // belongs, once at the top level and once inside the schedule; such values are refused, not
    // converted.
    for (const QString& record : { QStringLiteral("not json"), QStringLiteral(R"({"syncDirection":"1"})"),
                                   QStringLiteral(R"({"schedulePreset":{"type":"daily","hour":"2"}})") }) {
        Job job;
        job.id = 1;
        job.title = QStringLiteral("t");
        job.configJson = record;
        JobEditorState state(JobDialogMode::edit, JobDialogType::sync);
        EXPECT_THROW(state.applySavedJob(job), JobConfigError) << record.toStdString();
    }
}

} // namespace
