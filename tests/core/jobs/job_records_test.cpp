/*
 * Checks the in-memory records of a job run: parsing of daemon answers, merging of file reports,
 * speed smoothing, group totals and the lookup of groups. Helpers build items and groups with
 * fixed names, and a hand-moved clock replaces the time source, so durations and speeds come out
 * as exact numbers. Raw statistics go into a group through updateStats, which applies its own
 * rules on missing fields, backup copies and finished transfers. The manager is a process-wide
 * singleton, so its test resets it both before and after use.
 */
#include "jobs/job_group_manager.h"
#include "jobs/job_group_info.h"
#include "rc/job_status.h"
#include "jobs/speed_calculator.h"
#include "rc/stats_item.h"
#include "rc/transferred_item.h"

#include "support/await_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

using namespace cirrodesk;
using Json = nlohmann::ordered_json;

namespace {

// A clock the test moves by hand, installed for both the group and its speed
// calculator.
class ManualClock {
public:
    // Both time sources are static, so the earlier functions are saved before they are replaced
    // and put back by the destructor. The new lambdas capture this: the clock must stay at its
    // address while installed. Declared first in a test, it is destroyed after the groups and
    // calculators that read it.
    ManualClock()
    {
        _savedGroup = JobGroupInfo::now.function();
        _savedSpeed = SpeedCalculator::now.function();
        JobGroupInfo::now = [this] { return _now; };
        SpeedCalculator::now = [this] { return _now; };
    }
    ~ManualClock()
    {
        JobGroupInfo::now = _savedGroup;
        SpeedCalculator::now = _savedSpeed;
    }
    QDateTime start() const { return _start; }
    void advanceMs(qint64 ms) { _now = _now.addMSecs(ms); }
    void setMs(qint64 ms) { _now = _start.addMSecs(ms); }

private:
    QDateTime _start = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
    // Starts as a copy of _start, which therefore has to be declared above it.
    QDateTime _now = _start;
    std::function<QDateTime()> _savedGroup;
    std::function<QDateTime()> _savedSpeed;
};

// Empty what and error texts leave those fields at the defaults of TransferredItem, so a bare item
// is a plain check or a plain transfer.
TransferredItem item(const QString& name, bool checked, const QString& what = {}, const QString& error = {})
{
    TransferredItem i;
    i.name = name;
    i.checked = checked;
    if (!what.isEmpty())
        i.what = what;
    if (!error.isEmpty())
        i.error = error;
    return i;
}

// The group id is always job/7, which the transferring item in UpdateStatsRules repeats as its
// group.
std::shared_ptr<JobGroupInfo> group(JobGroupType type, const QDateTime& start, bool isDirectory = true)
{
    JobGroupInfo::Options options;
    options.isDirectory = isDirectory;
    return std::make_shared<JobGroupInfo>(QString(), QStringLiteral("mem:dst"), QStringLiteral("job/7"), type,
                                          QStringLiteral("a/file.txt"), QStringLiteral("local:src"), start, true,
                                          options);
}

} // namespace

TEST(StatusRecordsTest, ReadsAnswersAndRejectsWrongTypes)
{
    const Json stats = Json::parse(R"({"bytes": 10.9, "errors": 0, "speed": 2.5, "lastError": "x",
        "transferring": [{"name": "a", "size": 5, "bytes": 1, "percentage": 20.7}], "elapsedTime": 1})");
    const StatsItem s = StatsItem::fromJson(stats);
    // Fractions are cut, not rounded: 10.9 gives 10 and the percentage 20.7 gives 20.
    EXPECT_EQ(s.bytes, 10);
    EXPECT_EQ(s.errors, 0);
    EXPECT_EQ(s.transferring->size(), 1);
    EXPECT_EQ(s.transferring->at(0).percentage, 20);
    EXPECT_FALSE(s.transferring->at(0).isWaiting);
    // A missing key stays unset instead of becoming 0. updateStats depends on that difference when
    // it decides which totals to keep.
    EXPECT_FALSE(s.totalBytes.has_value());
    EXPECT_EQ(StatsItem::fromJson(s.toJson()), s);

    // The four inputs are a text where a number belongs, a number where a boolean belongs, and
    // list entries without a size or without a name. Each must throw rather than fall back to a
    // default.
    for (const char* bad : { R"({"bytes": "10"})", R"({"fatalError": 1})",
                             R"({"transferring": [{"name": "a"}]})", R"({"transferring": [{"size": 1}]})" })
        EXPECT_THROW(StatsItem::fromJson(Json::parse(bad)), std::invalid_argument) << bad;

    const JobStatus status = JobStatus::fromJson(Json::parse(
        R"({"id": 3.0, "finished": true, "success": false, "error": "boom", "endTime": "0001-01-01T00:00:00Z", "output": {"k": [1]}})"));
    // The id may be written as 3.0, but a missing id or the text "3" is refused below.
    EXPECT_EQ(status.id, 3);
    EXPECT_EQ(status.error, QStringLiteral("boom"));
    EXPECT_EQ(JobStatus::fromJson(status.toJson()), status);
    EXPECT_THROW(JobStatus::fromJson(Json::parse(R"({"finished": true})")), std::invalid_argument);
    EXPECT_THROW(JobStatus::fromJson(Json::parse(R"({"id": "3"})")), std::invalid_argument);
}

TEST(TransferredItemTest, KindAndJsonRoundTrip)
{
    // The what text counts only for checked items: an unchecked item is a transfer even when it
    // says deleting.
    EXPECT_EQ(item("a", false, "deleting").kind(), TransferredItemKind::transferred);
    EXPECT_EQ(item("a", true, "deleting").kind(), TransferredItemKind::deleted);
    EXPECT_EQ(item("a", true, "moving").kind(), TransferredItemKind::moved);
    EXPECT_EQ(item("a", true, "renaming").kind(), TransferredItemKind::renamed);
    EXPECT_EQ(item("a", true, "checking").kind(), TransferredItemKind::checked);
    // A plain check changes nothing and is not listed, but an error turns the same check into a
    // listed change.
    EXPECT_FALSE(item("a", true).isListedChange());
    EXPECT_TRUE(item("a", true, {}, "bad").isListedChange());

    // Newer rclone sends more keys (srcFs, dstFs); they are ignored.
    const Json raw = Json::parse(R"({"name": "f", "size": 3.7, "bytes": 3, "checked": false, "what": "transferring",
        "srcFs": "/src", "dstFs": "mem:dst", "started_at": "2026-01-01T00:00:00Z", "group": "job/1", "error": ""})");
    const TransferredItem t = TransferredItem::fromJson(raw);
    EXPECT_EQ(t.size, 3);
    EXPECT_EQ(t.what, QStringLiteral("transferring"));
    EXPECT_FALSE(t.completed_at.has_value());
    const Json written = t.toJson();
    // Ten keys came in. The two unknown ones are dropped and the absent completed_at is written as
    // null, which leaves nine. Reading that null back gives an unset value again, so the round
    // trip is equal.
    EXPECT_EQ(written.size(), 9u);
    EXPECT_TRUE(written["completed_at"].is_null());
    EXPECT_EQ(TransferredItem::fromJson(written), t);
}

TEST(TransferredItemTest, MergeKeepsTheStrongerReportAndCapsAtOneHundred)
{
    struct Case {
        const char* label;
        TransferredItem first, second;
        TransferredItem expected;
    };
    // A transfer beats a plain check in either order. Between two reports that both count as
    // changes the later one wins, so a clean transfer clears an earlier error and a later error
    // replaces a clean transfer.
    const Case cases[] = {
        { "checked then transferred", item("f", true), item("f", false), item("f", false) },
        { "transferred then checked", item("f", false), item("f", true), item("f", false) },
        { "error then clean transfer", item("f", false, {}, "e"), item("f", false), item("f", false) },
        { "transferred then checked with error", item("f", false), item("f", true, {}, "e"), item("f", true, {}, "e") },
        { "moved then deleted", item("f", true, "moving"), item("f", true, "deleting"), item("f", true, "deleting") },
    };
    for (const Case& c : cases) {
        // Two separate calls make the second report meet one that is already stored in the map.
        TransferredItemMap map;
        mergeTransferredItems(map, { c.first });
        mergeTransferredItems(map, { c.second });
        ASSERT_EQ(map.size(), 1) << c.label;
        EXPECT_EQ(map.values().first(), c.expected) << c.label;
    }

    TransferredItemMap order;
    mergeTransferredItems(order, { item("a", false), item("b", false), item("", false), item("a", false) });
    // The item without a name is dropped, and the repeated "a" moves behind "b", so the order
    // follows the latest report of each name.
    EXPECT_EQ(order.keys(), (QStringList { "b", "a" }));

    // 101 entries, only the second a change: the first plain check goes.
    QList<TransferredItem> mostlyChecks;
    for (int i = 0; i < 101; ++i)
        mostlyChecks.append(item(QString::number(i), i != 1));
    TransferredItemMap capped;
    mergeTransferredItems(capped, mostlyChecks);
    EXPECT_EQ(capped.size(), 100);
    EXPECT_FALSE(capped.find("0"));
    EXPECT_TRUE(capped.find("1"));

    // With no plain check to give up, the cap removes the oldest change, "0".
    QList<TransferredItem> allChanges;
    for (int i = 0; i < 101; ++i)
        allChanges.append(item(QString::number(i), false));
    TransferredItemMap cappedChanges;
    mergeTransferredItems(cappedChanges, allChanges);
    EXPECT_EQ(cappedChanges.size(), 100);
    EXPECT_FALSE(cappedChanges.find("0"));
}

TEST(TransferredItemTest, BackupCopiesAreMarkedAndTakenOffTheCounts)
{
    Json entries = Json::parse(R"([
        {"name": "a", "checked": false, "srcFs": "/src", "dstFs": "mem:dst"},
        {"name": "old/a", "checked": false, "srcFs": "mem:dst", "dstFs": "mem:backup"},
        {"name": "b", "checked": true, "srcFs": "mem:dst", "what": "deleting"}])");
    // The entries are changed in place and the names of the backup copies are returned. Only
    // old/a, going from mem:dst to mem:backup, is marked; the deletion of b keeps its text.
    const QSet<QString> names = markBackupCopies(entries, {});
    EXPECT_EQ(names, QSet<QString> { "old/a" });
    EXPECT_TRUE(entries[1]["checked"].get<bool>());
    EXPECT_EQ(entries[1]["what"], "moving");
    // kind() reads what only on checked items, so marking has to set both fields for the copy to
    // show as moved.
    EXPECT_EQ(TransferredItem::fromJson(entries[1]).kind(), TransferredItemKind::moved);
    EXPECT_EQ(entries[2]["what"], "deleting");

    ManualClock clock;
    auto g = group(JobGroupType::sync, clock.start());
    StatsItem stats;
    stats.transfers = 3;
    stats.totalTransfers = 4;
    g->updateStats(stats);
    g->addBackupCopies(names);
    EXPECT_EQ(g->transfers, 2);
    EXPECT_EQ(g->totalTransfers, 3);
    // The daemon's raw counts still include the backup copy, so the group must take it off again
    // on every update: 3 - 1 is 2, neither 3 nor 1.
    g->updateStats(stats);
    EXPECT_EQ(g->transfers, 2);

    // A local path stands alone, other remotes become name:path, and a missing path gives no
    // value.
    EXPECT_EQ(normalizedFsString(QString("local"), QString("/tmp/x")), QString("/tmp/x"));
    EXPECT_EQ(normalizedFsString(QString("mem"), QString("dst")), QString("mem:dst"));
    EXPECT_FALSE(normalizedFsString(QString("mem"), std::nullopt).has_value());
}

TEST(SpeedCalculatorTest, WarmUpOneSamplePerSecondWindowAndDecay)
{
    ManualClock clock;
    SpeedCalculator calc(1);
    // The update at 500 ms stores nothing. The one at 1000 ms is the first sample, and the one at
    // 1500 ms comes less than a second after it and is skipped. One sample gives no speed yet.
    clock.setMs(500);
    calc.update(100);
    EXPECT_EQ(calc.sampleCount(), 0);
    clock.setMs(1000);
    calc.update(1000);
    clock.setMs(1500);
    calc.update(1500);
    EXPECT_EQ(calc.sampleCount(), 1);
    EXPECT_EQ(calc.speed(), 0);
    clock.setMs(2000);
    calc.update(2000);
    // The two samples are 1000 bytes and one second apart, a raw speed of 1000. It enters with
    // weight 0.2 against the previous speed of 0, which gives 200.
    EXPECT_DOUBLE_EQ(calc.speed(), 0.2 * 1000);

    // Seconds 1 to 20 would make 20 samples, but the window never holds more than 11.
    for (int s = 3; s <= 20; ++s) {
        clock.setMs(s * 1000);
        calc.update(s * 1000);
        EXPECT_LE(calc.sampleCount(), 11);
    }
    EXPECT_EQ(calc.sampleCount(), 11);
    const double before = calc.speed();
    // The byte count stops growing for a whole window: raw speed 0.
    for (int s = 21; s <= 31; ++s) {
        clock.setMs(s * 1000);
        calc.update(20000);
    }
    const double stalled = calc.speed();
    clock.setMs(32000);
    calc.update(20000);
    EXPECT_LT(stalled, before);
    EXPECT_DOUBLE_EQ(calc.speed(), 0.8 * stalled);
}

TEST(JobGroupInfoTest, UpdateStatsRules)
{
    ManualClock clock;
    auto g = group(JobGroupType::copy, clock.start());
    // These values are set beforehand to show what empty statistics do: bytes and transfers fall
    // to 0, while errors, transferTime and totalTransfers keep what they had.
    g->errors = 2;
    g->transferTime = 4;
    g->totalTransfers = 9;
    g->updateStats(StatsItem {});
    EXPECT_EQ(g->bytes, 0);
    EXPECT_EQ(g->transfers, 0);
    EXPECT_EQ(g->errors, 2);
    EXPECT_EQ(g->transferTime, 4);
    EXPECT_EQ(g->totalTransfers, 9);

    // A delete group moves no bytes, so its counters carry other things: transfers holds the
    // deleted files and totalBytes the deleted directories.
    auto del = group(JobGroupType::delete_, clock.start());
    StatsItem deletes;
    deletes.deletes = 5;
    deletes.deletedDirs = 2;
    del->updateStats(deletes);
    EXPECT_EQ(del->transfers, 5);
    EXPECT_EQ(del->totalBytes, 2);

    auto timed = group(JobGroupType::copy, clock.start());
    StatsItem complete;
    complete.bytes = 1000;
    complete.totalBytes = 1000;
    complete.elapsedTime = 99;
    // With bytes equal to totalBytes the time runs from the group's start to now, 2.5 s, and the
    // reported 99 is ignored. A repeat at 5 s does not move it. Once bytes fall short of the total
    // again, the reported elapsedTime of 7 is taken.
    clock.setMs(2500);
    timed->updateStats(complete);
    EXPECT_DOUBLE_EQ(timed->transferTime, 2.5);
    clock.setMs(5000);
    timed->updateStats(complete);
    EXPECT_DOUBLE_EQ(timed->transferTime, 2.5);
    StatsItem running;
    running.bytes = 10;
    running.totalBytes = 1000;
    running.elapsedTime = 7;
    TransferringItem big;
    big.bytes = 10;
    big.group = QString("job/7");
    big.name = "big";
    big.size = 1000;
    running.transferring = QList<TransferringItem> { big };
    timed->updateStats(running);
    EXPECT_DOUBLE_EQ(timed->transferTime, 7);
    ASSERT_EQ(timed->transferringItems.size(), 1);
    // Copied by value, because the next update may rebuild the list. The start time must survive
    // that update while completed_at moves on.
    const QString started = *timed->transferringItems.first().started_at;
    clock.advanceMs(1000);
    timed->updateStats(running);
    ASSERT_EQ(timed->transferringItems.size(), 1);
    EXPECT_EQ(*timed->transferringItems.first().started_at, started);
    EXPECT_NE(*timed->transferringItems.first().completed_at, started);
    // A file with a final report as a change no longer enters the list.
    mergeTransferredItems(timed->items, { item("other", false) });
    TransferredItem other = item("other", false);
    timed->addTransferredItem(other);
    EXPECT_EQ(timed->transferringItems.size(), 1);
}

TEST(JobGroupInfoTest, FinishingPathsTimeAndRetry)
{
    ManualClock clock;
    auto g = group(JobGroupType::copy, clock.start(), false);
    EXPECT_EQ(g->totalTransfers, 1);
    JobStatus failed;
    // A failure without any text still has to show as one: the count goes from 0 to 1 and the text
    // becomes "Error". A group that already counted errors keeps its 4 and only takes over the
    // text, and a cancelled one counts nothing.
    failed.success = false;
    g->applyFinishedJobStatus(failed);
    EXPECT_EQ(g->errors, 1);
    EXPECT_TRUE(g->failedByJobStatus);
    EXPECT_EQ(g->lastError, "Error");

    auto many = group(JobGroupType::copy, clock.start());
    many->errors = 4;
    JobStatus withError;
    withError.error = QString("boom");
    many->applyFinishedJobStatus(withError);
    EXPECT_EQ(many->errors, 4);
    EXPECT_FALSE(many->failedByJobStatus);
    EXPECT_EQ(many->lastError, "boom");

    auto cancelled = group(JobGroupType::copy, clock.start());
    cancelled->isCancelJob = true;
    cancelled->applyFinishedJobStatus(failed);
    EXPECT_EQ(cancelled->errors, 0);

    g->showSingleItemInSource();
    EXPECT_EQ(g->srcRemote, "local:src/file.txt");
    EXPECT_EQ(g->srcRemotePathFormatted(), "local:src/file.txt:a/file.txt");

    // A source that is the root path is joined without a colon; a named remote gets one.
    JobGroupInfo local(QString(), "/", "job/1", JobGroupType::copy, "Users/a", "/", clock.start(), true);
    EXPECT_EQ(local.srcRemotePathFormatted(), "/Users/a");
    JobGroupInfo remote(QString(), "/", "job/1", JobGroupType::copy, "a/b", "gdrive", clock.start(), true);
    EXPECT_EQ(remote.srcRemotePathFormatted(), "gdrive:a/b");

    // 3661.9 s is one hour, one minute and one second with the fraction cut. Hours are not wrapped
    // at a day or at two digits, so 360000 s shows 100.
    remote.transferTime = 3661.9;
    EXPECT_EQ(remote.transferTimeDisplay(), "01:01:01");
    remote.transferTime = 360000;
    EXPECT_EQ(remote.transferTimeDisplay(), "100:00:00");
    // A time no clock can hold shows the largest one; one that is not a number none.
    remote.transferTime = 1e300;
    // Equal to 9223372036 s, the whole seconds that fit in a signed 64-bit count of nanoseconds.
    EXPECT_EQ(remote.transferTimeDisplay(), "2562047:47:16");
    remote.transferTime = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(remote.transferTimeDisplay(), "00:00:00");
    remote.transferTime = -5;
    EXPECT_EQ(remote.transferTimeDisplay(), "00:00:00");

    // The states are added without clearing earlier ones, which shows the precedence: a batch step
    // outranks a started retry, and that outranks an available one.
    EXPECT_EQ(remote.retryAvailability(), RetryAvailability::noRecordedCall);
    remote.jobManagerJobId = 3;
    EXPECT_EQ(remote.retryAvailability(), RetryAvailability::available);
    remote.retryStarted = true;
    EXPECT_EQ(remote.retryAvailability(), RetryAvailability::alreadyStarted);
    remote.jobName = QString("Batch: nightly");
    EXPECT_EQ(remote.retryAvailability(), RetryAvailability::batchStep);

    g->markFinished(clock.start().addSecs(5));
    // The first end time stands; a second call changes nothing.
    g->markFinished(clock.start().addSecs(9));
    EXPECT_EQ(g->endTime, clock.start().addSecs(5));
}

TEST(JobGroupManagerTest, LookupsKeepDaemonRunsApart)
{
    JobGroupManager::resetForTests();
    auto& manager = JobGroupManager::instance();
    JobGroupManager::NewGroup spec;
    spec.jobGroupIdString = "job/3";
    spec.sessionId = "y";
    spec.startTime = QDateTime::currentDateTime();
    auto created = test::awaitTask(manager.addOrUpdateJobGroupInfo(spec));
    // Without a session any run matches. With one, job/3 is found only for the run "y" that made
    // it, since a restarted daemon can hand out the same id again.
    EXPECT_EQ(test::awaitTask(manager.getJobGroupInfo("job/3")), created);
    EXPECT_EQ(manager.getJobGroupInfoNoWait("job/3", "x"), nullptr);
    EXPECT_EQ(manager.getJobGroupInfoNoWait("job/3", "y"), created);
    EXPECT_EQ(manager.getJobGroupInfoNoWait("job/3"), created);

    // A stored group never takes the place of this process's group.
    auto stored = std::make_shared<JobGroupInfo>(QString(), QString(), "job/3", JobGroupType::copy, QString(),
                                                 QString(), QDateTime::currentDateTime(), true);
    stored->sessionId = "old";
    EXPECT_FALSE(test::awaitTask(manager.addStoredJobGroupInfo(stored)));
    EXPECT_EQ(manager.getJobGroupInfoNoWait("job/3"), created);
    JobGroupManager::resetForTests();
}
