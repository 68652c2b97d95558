// The batch schedule's summary, the check a save makes and the preview of a
// field that names every value.
#include "batch/batch_flag_chips.h"
#include "batch/batch_schedule.h"
#include "jobs/cron_expression.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Days of the week come before days of the month here, unlike in a crontab line: cron("0", "2",
// "1-5", "1") means weekdays 1-5 and day of the month 1. Fields left out are empty, which means
// not set.
CronFieldTexts cron(const char* minutes, const char* hours = "", const char* daysOfWeek = "",
                    const char* daysOfMonth = "", const char* months = "")
{
    return { s(minutes), s(hours), s(daysOfWeek), s(daysOfMonth), s(months) };
}

TEST(BatchSchedule, SummaryNamesTheSetFields)
{
    const AppLocalizations& l = textsOf();
    // The disabled state wins: the minutes are set but don't appear.
    EXPECT_EQ(batchScheduleSummary(false, cron("5"), l), l.batchNoSchedule());
    EXPECT_EQ(batchScheduleSummary(true, cron(""), l), l.batchScheduleEnabled());
    EXPECT_EQ(batchScheduleSummary(true, cron("5,10"), l), s("min: 5,10"));
    // Set fields are listed in the order of the arguments, with the text as typed; the next case
    // shows that empty ones leave no label or comma behind.
    EXPECT_EQ(batchScheduleSummary(true, cron("0", "2", "1-5", "1", "3-10/3"), l),
              s("min: 0, hour: 2, dow: 1-5, dom: 1, mon: 3-10/3"));
    EXPECT_EQ(batchScheduleSummary(true, cron("", "", "", "", "6"), l), s("mon: 6"));
}

TEST(BatchSchedule, OnlyFieldsThatNameRunTimesAreValid)
{
    // Two rules meet in this table. Empty items between commas are ignored, but at least one item
    // has to remain, and one malformed or out-of-range item spoils the whole set of fields. A bare
    // star counts as a value, while a star with a step does not.
    const struct {
        const char* name;
        CronFieldTexts fields;
        bool valid;
    } cases[] = {
        { "all empty", cron(""), false },
        { "only separators", cron(" , ,", " "), false },
        { "untidy minutes", cron(" 5, ,10"), true },
        { "full schedule", cron("20", "2", "1,3,5", "", "3-10/3"), true },
        { "star", cron("*"), true },
        { "every minute", cron("*", "*", "*", "*", "*"), true },
        { "star among numbers", cron("5,*", "2"), true },
        { "stepped star", cron("*/5"), false },
        { "minute out of range", cron("60"), false },
        { "hour out of range", cron("0", "24"), false },
        { "day of week 7 is Sunday", cron("0", "0", "7"), true },
        { "day of week 8", cron("0", "0", "8"), false },
        { "month 0", cron("0", "0", "", "", "0"), false },
        { "open range", cron("5-"), false },
        { "step zero", cron("0-30/0"), false },
        { "letters", cron("0", "mon"), false },
        { "one bad item", cron("5,x"), false },
        { "reversed range", cron("30-10"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(batchScheduleFieldsValid(c.fields), c.valid) << c.name;
}

TEST(BatchSchedule, AStarFieldPreviewsEveryValueAsTheSchedulerRunsIt)
{
    const CronFieldTexts everyMinute = cron("*", "*", "*", "*", "*");
    // A whole minute, so that now is itself a run time and has to come first in the preview.
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0));
    const QList<QDateTime> previewed = getNextRunTimes(everyMinute, 1, 3, now);
    EXPECT_EQ(previewed, (QList<QDateTime> { now, now.addSecs(60), now.addSecs(120) }));
    // The preview and the scheduler are asked separately for the same fields; a user would
    // otherwise be shown times at which the task doesn't run.
    const CronExpression scheduled = TaskSchedule::fromFields(everyMinute, true).parse();
    EXPECT_EQ(scheduled.firstRunFrom(now), previewed.first());
    // A star among numbers is every value too; the other fields still count.
    EXPECT_EQ(getNextRunTimes(cron("7,*", "11"), 1, 2, now),
              (QList<QDateTime> { QDateTime(QDate(2026, 3, 2), QTime(11, 0)), QDateTime(QDate(2026, 3, 2), QTime(11, 1)) }));
}

TEST(BatchFlagChips, OperationChipsThenTheStepsOwnAndOneDeleteMode)
{
    BatchEditorStep step = BatchEditorStep::fromType(BatchStepType::deleteFolder);
    step.flags = { s("--checkers") };
    // The value is kept apart from the flag list, so the deselection below has two places to
    // clear.
    step.setFlagValue(s("--checkers"), s("16"));
    const QStringList chips = batchFlagChips(step);
    const QStringList offered = operationMetaByType(BatchStepType::deleteFolder).flags;
    // The operation doesn't offer --checkers itself, so the step's own flag adds one chip, placed
    // after the offered ones.
    ASSERT_EQ(chips.size(), offered.size() + 1);
    EXPECT_EQ(chips.last(), s("--checkers"));

    // Deselecting drops the value too.
    toggleBatchFlagChip(step, BatchChipList::flags, s("--checkers"));
    EXPECT_TRUE(step.flags.isEmpty());
    EXPECT_FALSE(step.flagValue(s("--checkers")));

    BatchEditorStep sync = BatchEditorStep::fromType(BatchStepType::sync);
    sync.syncFlags = { s("--delete-after"), s("--other") };
    // The delete modes exclude each other: choosing --delete-before removes --delete-after, leaves
    // --other alone and appends the new flag at the end.
    toggleBatchFlagChip(sync, BatchChipList::syncFlags, s("--delete-before"));
    EXPECT_EQ(sync.syncFlags, QStringList({ s("--other"), s("--delete-before") }));
    // A second toggle leaves no delete mode at all; the one replaced earlier doesn't come back.
    toggleBatchFlagChip(sync, BatchChipList::syncFlags, s("--delete-before"));
    EXPECT_EQ(sync.syncFlags, QStringList({ s("--other") }));
}

} // namespace
