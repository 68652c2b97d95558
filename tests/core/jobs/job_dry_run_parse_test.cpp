/*
 * Feeds made-up daemon answers to the dry-run parser and checks what becomes of them. The answer
 * is a text of JSON log entries: notices and errors go to the detail lines, a "stats" entry
 * supplies the totals, and a closing object tells how the command ended. The limits on lines and
 * on 64-bit byte counts are pinned here, as is the rule that an unusable answer is a failure. The
 * last tests leave the log and check what a dry run takes from the job itself.
 */
#include "jobs/job_dry_run.h"

#include "jobs/dry_run_log.h"

#include "support/text.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace cirrodesk::test {

namespace {

using Json = nlohmann::ordered_json;

// dump() without an indent escapes line breaks inside strings, so an entry always fills exactly
// one line.
QString dryRunLogLine(const Json& entry)
{
    return QString::fromStdString(entry.dump()) + QLatin1Char('\n');
}

// Builds the notice for one file of 3 bytes; the index in the name lets a test see which entries
// were kept.
QString dryRunNotice(int i)
{
    return dryRunLogLine({ { "level", "warning" },
                           { "msg", "Skipped copy as --dry-run is set (size 3)" },
                           { "object", "f" + std::to_string(i) + ".txt" },
                           { "size", 3 },
                           { "skipped", "copy" } });
}

// Deletes, checks and elapsed time are fixed, so a test varies just the three numbers it passes
// in. The message begins with a line break, as a multi-line statistics block does.
QString dryRunStats(qint64 bytes, int transfers, int total)
{
    return dryRunLogLine({ { "level", "warning" },
                           { "msg", "\nTransferred: ..." },
                           { "stats",
                             { { "bytes", bytes },
                               { "deletedDirs", 1 },
                               { "deletes", 2 },
                               { "elapsedTime", 0.256 },
                               { "totalChecks", 4 },
                               { "totalTransfers", total },
                               { "transfers", transfers } } } });
}

// How the daemon ends a streamed command that worked.
const QString kDryRunDaemonEnd = s("{}\n");

} // namespace

TEST(JobDryRunParseTest, ALogOfManyEntriesKeepsTheFirst5000AndCountsTheRest)
{
    QString log;
    // 5999 notices plus the stats line make 6000 entries. The first 5000 are kept and one summary
    // line counts the other 1000, hence 5001 lines.
    for (int i = 0; i < 5999; ++i)
        log += dryRunNotice(i);
    log += dryRunStats(15, 5, 8) + kDryRunDaemonEnd;
    const JobDryRunResult result = parseJobDryRunResponse(log, true);
    EXPECT_FALSE(result.error);
    // Fatal, because the index 4999 used below needs that many lines.
    ASSERT_EQ(result.logDetails.size(), 5001);
    EXPECT_EQ(result.logDetails.first(), s("f0.txt:Skipped copy as --dry-run is set (size 3)"));
    EXPECT_EQ(result.logDetails.at(4999), s("f4999.txt:Skipped copy as --dry-run is set (size 3)"));
    // The stats line is the 6000th entry with a message: omitted too.
    EXPECT_EQ(result.logDetails.last(), s(":... (1000 more entries omitted)"));
    // The totals come from the stats entry although its own line was among those omitted: the
    // limit cuts the displayed lines, not the reading.
    EXPECT_EQ(result.bytes, 15);
    EXPECT_EQ(result.transfers, 5);
    EXPECT_EQ(result.totalFiles, 8);
    EXPECT_EQ(result.deletes, 2);
    EXPECT_EQ(result.deletedDirs, 1);
    EXPECT_EQ(result.totalChecks, 4);
    EXPECT_DOUBLE_EQ(result.elapsedTime, 0.256);
    // 5 of 8 transfers.
    EXPECT_EQ(result.transferPercentText(), s("62.5"));
}

TEST(JobDryRunParseTest, ErrorsFailTheRunWithAtMost100Lines)
{
    QString log;
    // With the "Attempt" line after the loop there are 151 errors. 100 are kept, so the summary
    // must say 51, not 50.
    for (int i = 0; i < 150; ++i)
        log += dryRunLogLine({ { "level", "error" }, { "msg", "boom " + std::to_string(i) }, { "object", "x" } });
    log += dryRunLogLine({ { "level", "error" }, { "msg", "Attempt 1/1 failed" } });
    const JobDryRunResult result = parseJobDryRunResponse(log, true);
    EXPECT_TRUE(result.error);
    const QStringList lines = result.errorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 101);
    EXPECT_EQ(lines.first(), s("x: boom 0"));
    EXPECT_EQ(lines.at(99), s("x: boom 99"));
    EXPECT_EQ(lines.last(), s("... (51 more error lines omitted)"));
    // The detail lines have the larger limit of 5000, so all 151 are still there.
    EXPECT_EQ(result.logDetails.size(), 151);
    // In the detail lines a missing object leaves a bare colon in front; the error text below has
    // none.
    EXPECT_EQ(result.logDetails.last(), s(":Attempt 1/1 failed"));

    // An error line without an object is just its message.
    const JobDryRunResult plain = parseJobDryRunResponse(
        dryRunLogLine({ { "level", "error" }, { "msg", "directory not found" } }), true);
    EXPECT_EQ(plain.errorText, s("directory not found\n"));
}

TEST(JobDryRunParseTest, EmptyOrFailedAnswersAreFailuresNeverNothingToDo)
{
    // Nothing, blanks only, and plain text with no JSON object in it: noAnswer tells these apart
    // from a run that rclone itself reported as failed.
    for (const QString& answer : { QString(), s("   \n"), s("Bad Gateway") }) {
        const JobDryRunResult result = parseJobDryRunResponse(answer, true);
        EXPECT_TRUE(result.error) << answer.toStdString();
        EXPECT_TRUE(result.noAnswer) << answer.toStdString();
    }
    // rclone failed without an error log line: the daemon's error object.
    const QString failed = s("2026/12/17 03:22:40 Failed to copy: directory not found\n"
                             "{\"error\": \"exit status 3\", \"path\": \"core/command\", \"status\": 500}\n");
    // The reason stands as plain text before the error object. It becomes both the error text and
    // a detail line, and noAnswer stays false because the daemon did reply.
    const JobDryRunResult result = parseJobDryRunResponse(failed, true);
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(result.noAnswer);
    EXPECT_EQ(result.errorText, s("2026/12/17 03:22:40 Failed to copy: directory not found\n"));
    EXPECT_EQ(result.logDetails.last(), s("2026/12/17 03:22:40 Failed to copy: directory not found"));
    // "Nothing transferred" is no failure.
    const JobDryRunResult nine = parseJobDryRunResponse(
        dryRunStats(0, 0, 0) + s("{\"error\": \"exit status 9\", \"path\": \"core/command\"}\n"), true);
    EXPECT_FALSE(nine.error);
    // 0 of 0 transfers must give 0.0 and not a division by zero.
    EXPECT_EQ(nine.transferPercentText(), s("0.0"));
}

TEST(JobDryRunParseTest, SkippedMovesAreTakenOffTheBytesOfSyncAndCopyOnly)
{
    const QString log = dryRunLogLine({ { "level", "warning" }, { "msg", "Skipped move" }, { "skipped", "move" },
                                        { "size", 300 }, { "object", "a" } })
        + dryRunStats(1000, 1, 1) + kDryRunDaemonEnd;
    // The second argument chooses the deduction: 1000 less the skipped move of 300 gives 700, and
    // without it the total stays at 1000.
    EXPECT_EQ(parseJobDryRunResponse(log, true).bytes, 700);
    EXPECT_EQ(parseJobDryRunResponse(log, false).bytes, 1000);
    const QString more = dryRunLogLine({ { "level", "warning" }, { "msg", "m" }, { "skipped", "move" }, { "size", 5 } })
        + dryRunStats(3, 1, 1);
    // 3 less 5 stops at 0 and does not become -2.
    EXPECT_EQ(parseJobDryRunResponse(more, true).bytes, 0);
}

TEST(JobDryRunParseTest, ByteCountsPastThe64BitRangeNeitherWrapNorTurnNegative)
{
    // Taking the size as Json lets a case pass an integer or a floating-point number, and the type
    // decides how the value is written into the log.
    const auto move = [](Json size) {
        return dryRunLogLine({ { "level", "warning" }, { "msg", "m" }, { "skipped", "move" }, { "size", size } });
    };
    const auto stats = [](Json bytes) {
        return dryRunLogLine({ { "level", "warning" }, { "msg", "s" }, { "stats", { { "bytes", bytes } } } });
    };
    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    // syncBytes is expected with the deduction for skipped moves, otherBytes without it.
    struct Case {
        const char* what;
        QString log;
        qint64 syncBytes;
        qint64 otherBytes;
    };
    // 2^63 is one more than a qint64 holds, so the earlier 1000 stays. Two moves of 6e18 add up to
    // 1.2e19, beyond the limit of about 9.22e18, and must not wrap into a negative deduction. A
    // single move of 1e30 is ignored, which leaves 1000 - 300 = 700. Taking 1 off the lowest value
    // would wrap to the highest; the result is 0 instead.
    const Case cases[] = {
        // A total no 64-bit count holds leaves the last one that did.
        { "a total past the range", stats(1000) + stats(5.5e96), 1000, 1000 },
        { "a total of 2^63", stats(1000) + stats(9223372036854775808.0), 1000, 1000 },
        // Moves that add up past the range take off everything.
        { "moves adding up past the range", move(6000000000000000000LL) + move(6000000000000000000LL) + stats(1000), 0,
          1000 },
        { "a move past the range", move(1e30) + move(300) + stats(1000), 700, 1000 },
        { "the lowest total less a move", move(1) + stats(std::numeric_limits<qint64>::min()), 0,
          std::numeric_limits<qint64>::min() },
        { "the highest total", stats(kMost), kMost, kMost },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each log is parsed both ways, since the deduction and the plain total can overflow
        // independently.
        EXPECT_EQ(parseJobDryRunResponse(c.log + kDryRunDaemonEnd, true).bytes, c.syncBytes);
        EXPECT_EQ(parseJobDryRunResponse(c.log + kDryRunDaemonEnd, false).bytes, c.otherBytes);
    }
}

TEST(JobDryRunParseTest, SkippedDeletesAreCountedByKindOrMessage)
{
    // A "skipped" field decides when it is there, and the message is consulted only without it. So
    // the entry marked "copy" counts as nothing although its message speaks of a delete, and the
    // three directory entries are one by field and two by message.
    DryRunSkippedDeletes deletes;
    deletes.add({ { "skipped", "delete" } });
    deletes.add({ { "skipped", "remove directory" } });
    deletes.add({ { "msg", "Skipped remove directory as --dry-run is set" } });
    deletes.add({ { "msg", "Skipped purge directory as --dry-run is set" } });
    deletes.add({ { "msg", "skipped delete as --dry-run is set" } }); // case counts
    deletes.add({ { "skipped", "copy" }, { "msg", "Skipped delete as --dry-run is set" } });
    EXPECT_EQ(deletes.files, 1);
    EXPECT_EQ(deletes.dirs, 3);
}

TEST(JobDryRunParseTest, EachEntryDecodesFromItsOwnTextAsQStringConvertsIt)
{
    // A high surrogate with no partner is valid in a QString but has no UTF-8 form, so it is put
    // in by hand between the two halves of the entry.
    QString lone = s(R"({"msg":"a)");
    lone += QChar(0xD800);
    lone += s(R"(b"})");
    struct Case {
        QString log;
        QStringList messages;
        int undecodable;
    };
    // Each case gives the log, the messages expected in order, and the number of entries that
    // could not be decoded. In the last one "tru" is no JSON value and the final text ends inside
    // an open string, which makes two, while the good entry between them is still delivered.
    const QList<Case> cases {
        // Text outside objects, a brace inside a string, a nested object.
        { s("2026/12/17 note {\"msg\":\"a } b\",\"stats\":{\"x\":1}} tail {\"msg\":\"c\"}"), { s("a } b"), s("c") }, 0 },
        // Non-ASCII text, a long one after a short one in the same buffer.
        { s("{\"msg\":\"Straße 🌍 \\u00e9\"}\n{\"msg\":\"") + QString(300, QLatin1Char('x')) + s("\"}\n{\"msg\":\"é\"}"),
          { s("Straße 🌍 é"), QString(300, QLatin1Char('x')), s("é") }, 0 },
        // A lone surrogate becomes "?", and the next entry is read as usual.
        { lone + s("\n{\"msg\":\"ü\"}"), { s("a?b"), s("ü") }, 0 },
        // An entry that does not decode is counted and skipped.
        { s("{\"msg\":tru}\n{\"msg\":\"d\"}\n{\"msg\":\"cut\n}"), { s("d") }, 2 },
    };
    for (const Case& c : cases) {
        QStringList messages;
        // The callback sees just the entries that decoded; the others show up only in the returned
        // count.
        const int undecodable = forEachDryRunLogEntry(c.log, [&messages](const Json& entry) {
            messages.append(QString::fromStdString(entry.value("msg", std::string())));
        });
        EXPECT_EQ(messages, c.messages) << c.log.toStdString();
        EXPECT_EQ(undecodable, c.undecodable) << c.log.toStdString();
    }
}

TEST(JobDryRunParseTest, RetriesDefaultToOneAndUnsetValuesStayUnset)
{
    // Without "perfExplicit" the stored 4 and 3 count as untouched defaults and are dropped.
    // Retries then become 1, not 3, so a failing dry run is not repeated.
    const JobDryRunPerf unset = jobDryRunPerf(Json::parse(R"({"transfers": 4, "retries": 3})"));
    EXPECT_EQ(unset.retries, 1);
    EXPECT_FALSE(unset.transfers);
    EXPECT_FALSE(unset.checkers);
    EXPECT_FALSE(unset.multiThreadStreams);
    const JobDryRunPerf set = jobDryRunPerf(Json::parse(R"({"transfers": 4, "retries": 3, "perfExplicit": true})"));
    EXPECT_EQ(set.retries, 3);
    EXPECT_EQ(set.transfers, 4);
}

TEST(JobDryRunParseTest, TheSetupReadsTheEnabledLimitsOnly)
{
    Job job;
    job.type = 9;
    job.srcRemote = s("src");
    job.srcPath = s("a");
    job.dstRemote = s("dst");
    job.dstPath = s("b");
    // The size limit has a value but is switched off, the age limit is switched on: a value counts
    // only together with its own switch.
    job.configJson = s(R"({"maxSize": "5", "maxSizeEnabled": false, "maxAge": "1d", "maxAgeEnabled": true,)"
                       R"( "excludeRulesEnabled": ["*.iso"], "customFlags": "--fast-list"})");
    const JobDryRunSetup setup = prepareJobDryRunSetup(job);
    // Remote and path are joined with a colon into the form rclone expects.
    EXPECT_EQ(setup.srcFs, s("src:a"));
    EXPECT_EQ(setup.dstFs, s("dst:b"));
    EXPECT_FALSE(setup.maxSize);
    EXPECT_EQ(setup.maxAge, s("1d"));
    EXPECT_EQ(setup.excludeRules, QStringList { s("*.iso") });
    EXPECT_EQ(setup.previewType(), DryRunPreviewType::none);
    // The same job is reused with another type, so the remotes and paths set above are still
    // present.
    job.type = 6;
    job.createFolderAutoGenerate = s("true");
    // A job without any config is accepted here, whereas a config that is valid JSON but no object
    // throws at the end of the test.
    job.configJson = DbField<QString>();
    const JobDryRunSetup folder = prepareJobDryRunSetup(job);
    EXPECT_EQ(folder.previewType(), DryRunPreviewType::newFolder);
    EXPECT_TRUE(folder.createFolderAutoGenerate);
    // Empty although the job still names a source, because a new-folder preview has no source to
    // read.
    EXPECT_TRUE(folder.srcFs.isEmpty());
    job.configJson = s("[]");
    EXPECT_THROW(prepareJobDryRunSetup(job), std::invalid_argument);
}

} // namespace cirrodesk::test
