// The job manager's texts and rules over loaded rows: which rows are listed,
// the cells' texts, sizes of any magnitude, date filters by calendar day and
// the bisync question.
#include "support/text.h"

#include "job_manager/job_details_content.h"
#include "job_manager/job_history_model.h"
#include "job_manager/job_list_entries.h"
#include "job_manager/job_list_model.h"
#include "job_manager/job_manager_operations.h"

#include <QTimeZone>

#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "l10n/ui_language.h"

#include <gtest/gtest.h>

#include <limits>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Builds a stored row. Passing nullptr leaves the connection or the child list unset, which is not
// the same as an empty text, and the child mark is stored as the text "true" or "false", not as a
// bool.
Job jobListJob(qint64 id, const char* title, const char* connection = "home", const char* children = nullptr,
               bool child = false)
{
    Job job;
    job.id = id;
    job.title = s(title);
    job.type = qint64(7);
    if (connection)
        job.connectionName = s(connection);
    if (children)
        job.anotherAddTargetList = s(children);
    job.isChildJob = child ? s("true") : s("false");
    return job;
}

QList<qint64> jobListIds(const QList<Job>& jobs)
{
    // A row without an id shows up as -1 rather than vanishing, so it cannot hide in a comparison.
    QList<qint64> ids;
    for (const Job& job : jobs)
        ids.append(job.id.valueOr(-1));
    return ids;
}

TEST(JobListEntries, ListedRowsFollowTheConnectionAndTheExpandedParents)
{
    // Parent 1 names a child 9 that does not exist, job 5 is a child no parent names, and job 7
    // has a child list that cannot be read.
    const QList<Job> all {
        jobListJob(1, "Parent", "home", "[2, 9, 3]"),
        jobListJob(2, "Parent", "home", nullptr, true),
        jobListJob(3, "Parent", "home", nullptr, true),
        jobListJob(4, "Other", "office"),
        jobListJob(5, "Orphan child", "home", nullptr, true),
        jobListJob(6, "No connection", nullptr),
        jobListJob(7, "Broken list", "home", "not json"),
    };
    // Of the "home" rows 1, 2, 3, 5 and 7, the children 2, 3 and 5 drop out. The orphan 5 stays
    // hidden in the expanded list as well.
    EXPECT_EQ(jobListIds(jobListDisplayedJobs(all, s("home"), {})), (QList<qint64> { 1, 7 }));
    // Expanded: the existing children follow their parent; 9 has no row.
    EXPECT_EQ(jobListIds(jobListDisplayedJobs(all, s("home"), { 1, 7 })), (QList<qint64> { 1, 2, 3, 7 }));
    // Without a connection, the jobs without a connection name.
    EXPECT_EQ(jobListIds(jobListDisplayedJobs(all, std::nullopt, {})), (QList<qint64> { 6 }));

    // The child list is taken whole or not at all: in [1, "2"] the text element empties the list
    // instead of leaving 1. A fraction such as 1.5 is no id either.
    const struct {
        const char* list;
        QList<qint64> ids;
    } lists[] = {
        { "[5]", { 5 } }, { "[]", {} }, { "", {} }, { "[1, \"2\"]", {} }, { "{\"a\":1}", {} }, { "[1.5]", {} },
    };
    for (const auto& c : lists)
        EXPECT_EQ(jobListChildIds(jobListJob(1, "x", "home", c.list)), c.ids) << c.list;
}

TEST(JobListEntries, BatchRowOfAStoredBatchJob)
{
    BatchJob batch;
    batch.id = qint64(7);
    batch.title = s("nightly");
    batch.connectionName = s("Embedded Rclone");
    batch.created = s("2026-12-01 10:00:00");
    batch.scheduleEnabled = qint64(1);
    batch.scheduleMinutes = s("5");
    batch.scheduleHours = s("2");
    // The last value is the step's place in the order. The steps are stored below as 2, 1, 0, so
    // labels taken in stored order would come out reversed.
    BatchStep sync { s("step2"), BatchStepType::sync, {}, {}, 1 };
    BatchStep mkdir { s("step1"), BatchStepType::mkdir, {}, {}, 0 };
    BatchStep shell { s("step3"), BatchStepType::shellCommand, {}, {}, 2 };
    batch.setSteps({ shell, sync, mkdir });

    const JobManagerBatchRow row = jobManagerBatchRowOf(batch);
    EXPECT_EQ(row.id, 7);
    EXPECT_EQ(row.title, s("nightly"));
    // Labels follow the steps' order, not their place in the stored text.
    EXPECT_EQ(row.stepLabels, (QStringList { s("Create Folder"), s("Sync"), s("Shell Command") }));
    EXPECT_EQ(row.connectionName, s("Embedded Rclone"));
    EXPECT_EQ(row.created, s("2026-12-01 10:00:00"));
    EXPECT_FALSE(row.lastExecution.has_value());
    EXPECT_EQ(row.scheduleEnabled, 1);
    // Only minutes and hours were stored; the other three fields stay as they are by default.
    EXPECT_EQ(row.schedule, (CronFieldTexts { s("5"), s("2"), {}, {}, {} }));

    // Steps that cannot be read give a row without labels, never a failure.
    batch.stepsJson = s("not json");
    EXPECT_TRUE(jobManagerBatchRowOf(batch).stepLabels.isEmpty());
}

TEST(JobListEntries, CellTexts)
{
    Job sync = jobListJob(1, "Photos");
    sync.srcRemote = s("gdrive");
    sync.srcPath = s("Photos");
    // The slash of a drive remote is dropped when the path is joined on, so "C:/" and "Backup"
    // give "C:Backup", not "C:/:Backup".
    sync.dstRemote = s("C:/");
    sync.dstPath = s("Backup");
    const JobListPlace place = jobListPlaceOf(sync);
    EXPECT_TRUE(place.twoSided);
    EXPECT_EQ(place.source, s("gdrive:Photos"));
    EXPECT_EQ(place.destination, s("C:Backup"));
    EXPECT_EQ(place.tooltip, s("gdrive:Photos \u2192 C:Backup"));

    // The copy still has its destination set, so the type alone decides that only the source is
    // shown. Type 6 below is the reverse and shows only the destination.
    Job removal = sync;
    removal.type = qint64(3);
    EXPECT_EQ(jobListPlaceOf(removal).tooltip, s("gdrive:Photos"));
    EXPECT_FALSE(jobListPlaceOf(removal).twoSided);
    Job folder = sync;
    folder.type = qint64(6);
    EXPECT_EQ(jobListPlaceOf(folder).destination, s("C:Backup"));
    EXPECT_EQ(jobListPlaceOf(folder).source, QString());
    // Without a remote there is no text at all, even when a path is given.
    EXPECT_EQ(jobListEndpointText(std::nullopt, s("x")), QString());

    EXPECT_EQ(jobListTypeLabel(8), s("Bi-sync"));
    EXPECT_EQ(jobListTypeLabel(6), s("New Folder"));
    // A type without a label gives an empty text, not a placeholder.
    EXPECT_EQ(jobListTypeLabel(2), QString());

    // The expected job text is the stored one without its first five and last three characters: 19
    // characters leave "03-07 14:05", 15 leave "03-07 1", and 7 leave nothing. The batch text
    // differs for the 15 characters, where it is empty rather than a fragment.
    const struct {
        std::optional<QString> stored;
        const char* job;
        const char* batch;
    } times[] = {
        { s("2025-03-07 14:05:09"), "03-07 14:05", "03-07 14:05" },
        { s("2025-03"), "", "" },
        { std::nullopt, "", "" },
        { s("2025-03-07 14:0"), "03-07 1", "" },
    };
    for (const auto& c : times) {
        EXPECT_EQ(jobListTimeCut(c.stored), s(c.job)) << c.stored.value_or(s("none")).toStdString();
        EXPECT_EQ(jobListBatchTimeCut(c.stored), s(c.batch)) << c.stored.value_or(s("none")).toStdString();
    }
    // A label that occurs twice is listed once, at its first place.
    EXPECT_EQ(jobListBatchStepsText({ s("Copy Folder"), s("Sync"), s("Copy Folder") }), s("Copy Folder, Sync"));
}

TEST(JobListEntries, NextRunAndScheduleOfTheConfiguration)
{
    Job job = jobListJob(1, "Nightly");
    job.configJson = s(R"({"enableScheduling": true, "minutes": "0", "hours": "2"})");
    const JobListSchedule schedule = jobListScheduleOf(job);
    ASSERT_TRUE(schedule.enabled);
    // A fixed time keeps the result independent of the clock: at 01:00 the 02:00 run is still
    // ahead on the same day.
    const QDateTime now(QDate(2025, 3, 7), QTime(1, 0));
    EXPECT_EQ(jobListNextRun(schedule.fields, now), QDateTime(QDate(2025, 3, 7), QTime(2, 0)));

    // A schedule that never matches a future time shows "Unscheduled",
    // still clickable; a broken configuration schedules nothing.
    job.configJson = s(R"({"enableScheduling": true, "minutes": "0", "hours": "2", "daysOfMonth": "31", "months": "2"})");
    JobListModel model;
    model.setNow(now);
    model.setConnectionName(s("home"));
    Job broken = jobListJob(2, "Broken");
    // This is valid JSON, but an array instead of an object, so it holds no schedule to read.
    broken.configJson = s("[1]");
    model.setRows({ job, broken }, {});
    EXPECT_EQ(model.index(0, int(JobListColumn::upcoming)).data().toString(), s("Unscheduled"));
    EXPECT_TRUE(model.index(0, 0).data(JobListModel::scheduleEnabledRole).toBool());
    EXPECT_FALSE(model.index(1, 0).data(JobListModel::scheduleEnabledRole).toBool());
}

TEST(JobListEntries, ModelRowsSelectionAndExpansion)
{
    JobManagerBatchRow batch;
    batch.id = 40;
    batch.stepLabels = { s("Copy Folder"), s("Sync"), s("Copy Folder") };
    batch.connectionName = s("home");
    batch.scheduleEnabled = 1;
    // Day 31 of month 2 never comes, so this schedule is enabled but has no next run.
    batch.schedule.months = s("2");
    batch.schedule.daysOfMonth = s("31");
    // Differs from the first batch in id and connection only, so its absence below is due to the
    // connection.
    JobManagerBatchRow foreign = batch;
    foreign.id = 41;
    foreign.connectionName = s("office");

    JobListModel model;
    model.setConnectionName(s("home"));
    model.setRows({ jobListJob(1, "Parent", "home", "[2]"), jobListJob(2, "Parent", "home", nullptr, true),
                    jobListJob(4, "Other", "office") },
                  { batch, foreign });
    // Batch 40 comes first, then job 1. Job 2 is a child of the collapsed job 1, while job 4 and
    // batch 41 belong to "office".
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, int(JobListColumn::name)).data().toString(), s("Untitled"));
    EXPECT_EQ(model.index(0, int(JobListColumn::type)).data().toString(), s("Batch Job"));
    EXPECT_EQ(model.index(0, int(JobListColumn::details)).data().toString(), s("Copy Folder, Sync"));
    // The count takes in repeated steps, whereas the details text above names each kind once.
    EXPECT_EQ(model.index(0, 0).data(JobListModel::subtitleRole).toString(), s("3 steps"));
    {
        // The step count's word is fixed English, whatever the language.
        LocalizationScope::instance().applyUiLanguage(int(UILanguage::japanese));
        EXPECT_EQ(model.index(0, 0).data(JobListModel::subtitleRole).toString(), s("3 steps"));
        // Proves that the language really changed; without it the check above could pass with
        // English still in place.
        EXPECT_NE(textsOf().batchJob(), s("Batch Job"));
        // The language belongs to a shared instance, so later checks of English texts depend on it
        // being put back.
        LocalizationScope::instance().applyUiLanguage(int(UILanguage::english));
    }
    // A batch row reads "Scheduled" as soon as its schedule is enabled, even for a date that never
    // comes. A job row with the same date reads "Unscheduled".
    EXPECT_EQ(model.index(0, int(JobListColumn::upcoming)).data().toString(), s("Scheduled"));
    EXPECT_EQ(model.headerData(int(JobListColumn::upcoming), Qt::Horizontal).toString(), s("Upcoming Schedule"));

    // The argument is the job's id, not its row. Here both are 1, because the batch takes row 0.
    model.toggleExpansion(1);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(model.index(2, 0).data(JobListModel::childRole).toBool());
    model.clickRow(2); // a child row selects nothing
    EXPECT_EQ(model.selectedJobId(), -1);
    model.clickRow(1);
    EXPECT_EQ(model.selectedJobId(), 1);
    // Read from another column on purpose: the selection holds for the whole row.
    EXPECT_TRUE(model.index(1, 3).data(JobListModel::selectedRole).toBool());
    // Jobs and batches share one selection, so choosing the batch sets the selected job back to
    // -1.
    model.clickRow(0);
    EXPECT_EQ(model.selectedJobId(), -1);
    EXPECT_EQ(model.selectedBatchId(), 40);
    model.toggleExpansion(1);
    EXPECT_EQ(model.rowCount(), 2);
}

TEST(JobDetailsContent, SizesOfAnyMagnitude)
{
    // The unit is chosen before rounding: 1048575 bytes are 1023.999 KB, which prints as "1024.00
    // KB" and does not move up to MB. Zero is the one value without decimals.
    const struct {
        // Signed, with both ends of the range covered. The smallest value has no positive
        // counterpart in 64 bits, so simply negating it before formatting would overflow.
        qint64 bytes;
        const char* text;
    } cases[] = {
        { 0, "0 B" },
        { 512, "512.00 B" },
        { 1536, "1.50 KB" },
        { 1048575, "1024.00 KB" },
        { 1048576, "1.00 MB" },
        { -1536, "-1.50 KB" },
        { qint64(1) << 50, "1.00 PB" },
        { qint64(3) << 60, "3.00 EB" },
        { std::numeric_limits<qint64>::max(), "8.00 EB" },
        { std::numeric_limits<qint64>::min(), "-8.00 EB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(jobDetailsBytesText(c.bytes), s(c.text)) << c.bytes;
}

TEST(JobDetailsContent, ListedItemsAndThePartialNote)
{
    auto item = [](const char* name, bool checked, const char* what, const char* error) {
        DbTransferredItem row;
        row.name = s(name);
        row.checked = checked;
        row.what = s(what);
        // A null error leaves the field unset, which is how an item that did not fail is told from
        // one that did.
        if (error)
            row.error = s(error);
        return row;
    };
    DbJobGroupInfo copy;
    copy.jobGroupType = s("Copy");
    // The group claims 250 transfers while only 100 transferred items are supplied below; this gap
    // is what makes the listing partial.
    copy.transfers = qint64(250);
    QList<DbTransferredItem> items;
    for (int i = 0; i < 100; ++i)
        items.append(item("f", false, "transferring", nullptr));
    items.append(item("plain check", true, "checking", nullptr));
    items.append(item("failed check", true, "checking", "boom"));
    const JobDetailsListing listing = jobDetailsListingOf(copy, items);
    // The 100 transfers and the failed check are listed, and the check that passed is left out.
    EXPECT_EQ(listing.items.size(), 101);
    // The failed check is listed but not counted as a transfer, so the note compares 100 with 250.
    EXPECT_EQ(listing.countedTransfers, 100);
    EXPECT_TRUE(listing.partial);
    // The last item is the failed check: its error decides the text, not the "checking" it was
    // doing.
    EXPECT_EQ(jobDetailsActionText(listing.items.last()), s("Failed"));
    EXPECT_EQ(jobDetailsActionText(item("d", true, "deleting", nullptr)), s("Deleted"));

    DbJobGroupInfo removal;
    removal.jobGroupType = s("Delete");
    removal.transfers = qint64(5);
    // A delete group gets no note, although it claims 5 transfers and has no items at all.
    EXPECT_FALSE(jobDetailsListingOf(removal, {}).partial);
    EXPECT_EQ(jobDetailsCapitalizeFirst(s("new Folder")), s("New Folder"));
    EXPECT_EQ(jobDetailsTimeText(std::nullopt), s("N/A"));
    // Month and day go without leading zeros, while the time keeps two digits in each part.
    EXPECT_EQ(jobDetailsStartTimeText(QDateTime(QDate(2025, 1, 31), QTime(13, 45, 7))), s("1/31/2025 13:45:07"));
}

TEST(JobHistoryRules, DayRangesCountCalendarDaysAndKeepTheLastSecond)
{
    const DateRange range = historyWholeDayRange(QDate(2025, 3, 6), QDate(2025, 3, 7));
    EXPECT_EQ(range.start, QDateTime(QDate(2025, 3, 6), QTime(0, 0)));
    // The end reaches the last millisecond, so a run that starts within the day's last second is
    // still inside the range.
    EXPECT_EQ(range.end->time(), QTime(23, 59, 59, 999));

    // 31 March 2025: the day after the clocks went forward in much of
    // Europe; counting by seconds would land on the wrong day at midnight.
    const QDate today(2025, 3, 31);
    // Both days are included. Last week starts 7 days back, on the 24th, and last month starts 30
    // days back, on 1 March; going back one calendar month would give 28 February instead.
    const struct {
        HistoryQuickRange range;
        QDate from;
        QDate to;
    } cases[] = {
        { HistoryQuickRange::today, today, today },
        { HistoryQuickRange::yesterday, QDate(2025, 3, 30), QDate(2025, 3, 30) },
        { HistoryQuickRange::lastWeek, QDate(2025, 3, 24), today },
        { HistoryQuickRange::lastMonth, QDate(2025, 3, 1), today },
    };
    for (const auto& c : cases) {
        const HistoryDays days = historyQuickRangeDays(c.range, today);
        EXPECT_EQ(days.from, c.from) << int(c.range);
        EXPECT_EQ(days.to, c.to) << int(c.range);
    }

    // 3725 seconds are 1 * 3600 + 2 * 60 + 5.
    EXPECT_EQ(historyElapsedText(3725), s("01:02:05"));
    EXPECT_EQ(historyElapsedText(0), s("00:00:00"));
    // An unset time reads "0", which keeps it apart from a run that took no time and reads
    // "00:00:00".
    EXPECT_EQ(historyElapsedText(std::nullopt), s("0"));
    // The history spells type 8 differently from the job list, which says "Bi-sync".
    EXPECT_EQ(historyJobTypeLabel(8), s("Bisync"));
    EXPECT_EQ(historyJobTypeLabel(42), s("Unknown"));
    // Each line is split at its first colon and both parts are trimmed, so "x: y" keeps its own
    // colon. A line without a colon is dropped.
    EXPECT_EQ(historyFailureLines(s("a.txt : denied\nno colon here\n b : x: y ")),
              (QList<HistoryFailureLine> { { s("a.txt"), s("denied") }, { s("b"), s("x: y") } }));
    EXPECT_TRUE(historyFailureLines(s("nothing useful")).isEmpty());
}

TEST(JobHistoryRules, HistoryTableCells)
{
    History run;
    run.id = qint64(1);
    run.startTime = s("2025-03-07T14:05:09.500");
    // With no elapsed time a speed cannot be worked out by division, so the 2048 bytes must still
    // give "0 B/s".
    run.elapsedTime = qint64(0);
    run.numBytes = qint64(2048);
    run.status = s("skipped");
    run.executionType = qint64(1);
    // The job type comes from the model, not from the row, so the same run can be shown under
    // another type further down.
    JobHistoryModel model(qint64(8));
    model.setRows({ run });
    // Reads the model anew on each call, so a change of rows or language shows in the next call.
    auto cell = [&](HistoryColumn column) { return model.index(0, int(column)).data().toString(); };
    EXPECT_EQ(cell(HistoryColumn::executionType), s("Scheduled"));
    EXPECT_EQ(cell(HistoryColumn::startTime), s("2025-03-07 14:05:09"));
    EXPECT_EQ(cell(HistoryColumn::elapsedTime), s("00:00:00"));
    EXPECT_EQ(cell(HistoryColumn::speed), s("0 B/s"));
    EXPECT_EQ(cell(HistoryColumn::status), s("skipped"));
    EXPECT_EQ(cell(HistoryColumn::jobType), s("Bisync"));

    // In Spanish and German the kind and the stored state stay the table's
    // fixed texts.
    run.status = s("completed");
    model.setRows({ run });
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::spanish));
    // The texts are fetched while Spanish is active and compared only after the language has been
    // set back.
    const QString status = cell(HistoryColumn::status);
    const QString type = cell(HistoryColumn::jobType);
    LocalizationScope::instance().applyUiLanguage(0);
    EXPECT_EQ(status, s("completed"));
    EXPECT_EQ(type, s("Bisync"));
    EXPECT_EQ(cell(HistoryColumn::status), s("completed"));
    // A second model with type 9 shows that the fixed text is not peculiar to bisync: in German it
    // is still "Copy".
    JobHistoryModel copies(qint64(9));
    copies.setRows({ run });
    LocalizationScope::instance().applyUiLanguage(int(UILanguage::german));
    const QString copyType = copies.index(0, int(HistoryColumn::jobType)).data().toString();
    LocalizationScope::instance().applyUiLanguage(0);
    EXPECT_EQ(copyType, s("Copy"));
}

TEST(JobManagerRules, BisyncQuestionByTheNewestRunThatWasNotSkipped)
{
    auto run = [](qint64 id, const char* status) {
        History row;
        row.id = id;
        row.status = s(status);
        return row;
    };
    // The newest run is the one with the highest id, wherever it stands in the list: for 1 "error"
    // and 2 "completed" the completed run decides, so nothing is asked. Skipped runs are passed
    // over, so a history of nothing else counts as a first run. In the third case 3 is skipped and
    // the error of 2 decides. A run still going, or one with an unknown state, raises no question.
    const struct {
        QList<History> runs;
        BisyncResyncQuestion question;
    } cases[] = {
        { {}, BisyncResyncQuestion::firstRun },
        { { run(1, "skipped") }, BisyncResyncQuestion::firstRun },
        { { run(2, "error"), run(3, "skipped"), run(1, "completed") }, BisyncResyncQuestion::failedBefore },
        { { run(1, "error"), run(2, "completed") }, BisyncResyncQuestion::none },
        { { run(1, "running") }, BisyncResyncQuestion::none },
        { { run(1, "unknown") }, BisyncResyncQuestion::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bisyncResyncQuestionOf(c.runs), c.question) << c.runs.size();
}

} // namespace
