// The wizard's preview of a backup or sync: rclone's JSON log read into
// rows and counts, the real daemon's dry run (whose remotes exist only in the
// daemon's own temporary rclone.conf, so the preview must hand rclone that
// file), and a cancel that ends a preview whose stream never ends.
#include "wizard/wizard_dry_run.h"

#include "jobs/job_dry_run.h"
#include "rc/dry_run_cancel_token.h"
#include "wizard/wizard_operation_service.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
namespace cirrodesk::test {

namespace {

// Builds one skipped-entry of rclone's JSON log. The three-value arg() fills every marker in one
// pass, so the action lands in both "msg" and "skipped", and a percent sign in an object name is
// not expanded again. The size goes in without quotes, which lets a caller pass "\"big\"" to get a
// JSON string where a number belongs. No newline is added.
QString wizdryEntry(const char* skipped, const char* object, const char* size = "1")
{
    return s(R"({"level":"notice","msg":"Skipped %1 as --dry-run is set","object":"%2","size":%3,"skipped":"%1"})")
        .arg(s(skipped), s(object), s(size));
}

} // namespace

TEST(WizardDryRunLog, EntriesBecomeRowsAndCounts)
{
    // The number of rows and the counts are separate fields because the cap limits the rows alone.
    struct Case {
        const char* name;
        QString log;
        int rows;
        int copies;
        int skips;
        int deletes;
        qint64 bytes;
    };
    // All 1200 entries name the same object and still count one by one: 1200 times 10 bytes gives
    // the 12000 expected below, while the rows stop at kWizardDryRunRowCap.
    QString many;
    for (int i = 0; i < 1200; ++i)
        many += wizdryEntry("copy", "f.txt", "10") + QLatin1Char('\n');
    // Only the plain text line ends in a newline; the objects after it run together, so the parser
    // has to find where each one ends. Five entries give rows: a.txt and b.txt as copies, m.txt
    // and t.txt as skips, old.txt as a delete. The size of b.txt is a string and counts as 0,
    // which leaves 7 copied bytes. The directory entries, the entry without a "skipped" key, the
    // broken object and the array add nothing.
    const QString mixed = s("2024/01/01 NOTICE: plain text line\n") + wizdryEntry("copy", "a.txt", "7")
        + wizdryEntry("delete", "old.txt", "3") + wizdryEntry("move", "m.txt", "5")
        + wizdryEntry("set modification time", "t.txt") + s(R"({"level":"notice","msg":"no skipped key"})")
        + wizdryEntry("copy", "b.txt", "\"big\"") + s("{not json}") + s("[1,2]")
        + wizdryEntry("make directory", "dir") + wizdryEntry("remove directory", "gone")
        + wizdryEntry("set directory modification time", "dir");
    const Case cases[] = {
        { "only make directory", wizdryEntry("make directory", "a") + wizdryEntry("make directory", "a/b"), 0, 0, 0, 0, 0 },
        { "1200 copies", many, kWizardDryRunRowCap, 1200, 0, 0, 12000 },
        { "mixed", mixed, 5, 2, 2, 1, 7 },
        { "empty", QString(), 0, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        const WizardDryRunResult result = parseDryRunLog(c.log);
        EXPECT_EQ(result.rows.size(), c.rows) << c.name;
        EXPECT_EQ(result.copyCount, c.copies) << c.name;
        EXPECT_EQ(result.skipCount, c.skips) << c.name;
        EXPECT_EQ(result.deleteCount, c.deletes) << c.name;
        EXPECT_EQ(result.copyBytes, c.bytes) << c.name;
    }
    const WizardDryRunResult mixedResult = parseDryRunLog(mixed);
    // Rows in path order, whatever order rclone logged them in.
    const QList<WizardDryRunRow> expected { { s("COPY"), s("a.txt"), 7 },   { s("COPY"), s("b.txt"), 0 },
                                            { s("SKIP"), s("m.txt"), 5 },   { s("DELETE"), s("old.txt"), 3 },
                                            { s("SKIP"), s("t.txt"), 1 } };
    // The 5 bytes of the move show in its row but not in copyBytes, and the 1 of t.txt is merely
    // the default size of wizdryEntry.
    EXPECT_EQ(mixedResult.rows, expected);
    // Beyond the cap the rows kept are the first by path, not the first logged;
    // letter case does not split the order.
    QString reversed;
    // Logs cap + 100 names from the highest number down, odd ones with "F" and even ones with "f".
    // A case-sensitive sort would put every "F" name first. The padding to four digits keeps text
    // order equal to number order, which holds as long as cap + 99 stays below 10000.
    for (int i = kWizardDryRunRowCap + 99; i >= 0; --i)
        reversed += wizdryEntry("copy", qPrintable(s("%1%2.txt").arg(i % 2 ? s("F") : s("f")).arg(i, 4, 10, QLatin1Char('0'))))
            + QLatin1Char('\n');
    const WizardDryRunResult capped = parseDryRunLog(reversed);
    // Stops the test here on a wrong size, because first(), at(1) and last() below need a filled
    // list.
    ASSERT_EQ(capped.rows.size(), kWizardDryRunRowCap);
    EXPECT_EQ(capped.copyCount, kWizardDryRunRowCap + 100);
    EXPECT_EQ(capped.rows.first().object, s("f0000.txt"));
    EXPECT_EQ(capped.rows.at(1).object, s("F0001.txt"));
    // The last row kept is number cap - 1. The "F" is right only while the cap is even, since odd
    // numbers got the capital letter.
    EXPECT_EQ(capped.rows.last().object, s("F%1.txt").arg(kWizardDryRunRowCap - 1, 4, 10, QLatin1Char('0')));
}

TEST(WizardDryRunLog, TheFirstErrorEntryDecidesTheFailure)
{
    // An unset error means that the preview did not fail, which is not the same as a failure with
    // an empty text.
    struct Case {
        const char* name;
        QString log;
        std::optional<QString> error;
    };
    // An error entry decides even when copies were logged before it, and the first of two errors
    // gives the text. An empty message falls back to a fixed sentence. The last two logs have the
    // form of the endpoint's own answer: exit status 1 is a failure, while exit status 9 is
    // rclone's code for a run that transferred nothing.
    const Case cases[] = {
        { "copies only", wizdryEntry("copy", "a"), std::nullopt },
        { "error wins over copies",
          wizdryEntry("copy", "a") + s(R"({"level":"error","msg":"directory not found","object":"src"})")
              + s(R"({"level":"error","msg":"second"})"),
          s("directory not found") },
        { "error without a message", s(R"({"level":"error","msg":""})") + wizdryEntry("copy", "a"),
          s("rclone dry-run failed") },
        { "the endpoint's own failure", s(R"({"error":"exit status 1","input":{},"path":"core/command","status":500})"),
          s("rclone exit status 1") },
        { "nothing transferred is no failure",
          s(R"({"error":"exit status 9","input":{},"path":"core/command","status":500})"), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(dryRunErrorMessage(c.log), c.error) << c.name;
}

// ---- The real daemon ----------------------------------------------------------------

class WizardDryRunDaemonTest : public ApiDaemonTest {
protected:
    // The base fixture comes first, because the configuration path and the local root used below
    // belong to its daemon.
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        // The embedded daemon: rclone 1.60.1 has no config/paths, so the
        // preview must take the file the supervised daemon was started with.
        selectedIsEmbedded();
        Preferences::resetInstance();
        ASSERT_TRUE(Preferences::instance().setString(s("tovir.rcloneConfigLocation"), daemon.configPath()));
        // The two trees are made so that each file has one outcome in a sync: a.txt (5 bytes) and
        // big.bin (3 MiB) are missing at the destination, same.txt is on both sides, and extra.txt
        // is only at the destination.
        writeFile(local(s("src/a.txt")), "alpha");
        writeFile(local(s("src/same.txt")), "same");
        writeFile(local(s("src/big.bin")), QByteArray(3 * 1024 * 1024, 'x'));
        writeFile(local(s("dst/same.txt")), "same");
        writeFile(local(s("dst/extra.txt")), "only here");
        // An empty source folder makes rclone log a "make directory" entry, which must not turn
        // into a row.
        ASSERT_TRUE(QDir().mkpath(local(s("src/empty"))));
    }

    // Undoes SetUp in reverse: the preferences go before the base fixture.
    void TearDown() override
    {
        Preferences::resetInstance();
        ApiDaemonTest::TearDown();
    }

    // Gives the disk path of a file that the "local" remote reaches by its relative path, so a
    // test can write and check what rclone sees as src and dst.
    QString local(const QString& path) const { return daemon.localRoot() + QLatin1Char('/') + path; }

    // Returns a state by value with only the task and both ends filled in; a test changes further
    // fields on its own copy.
    WizardState state(WizardTask task) const
    {
        WizardState out;
        out.task = task;
        out.srcRemote = s("local");
        out.srcPath = s("src");
        out.dstRemote = s("local");
        out.dstPath = s("dst");
        return out;
    }

    // Lists folders as well as files, so a created "empty" folder would show up too, and sorts by
    // name so that the result can be compared with a fixed list.
    QStringList destinationNames() const
    {
        return QDir(local(s("dst"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(WizardDryRunDaemonTest, ASyncPreviewCountsCopiesAndDeletesAndChangesNothing)
{
    WizardOperationServiceImpl service;
    const auto token = std::make_shared<DryRunCancelToken>();
    const WizardDryRunResult result = awaitTask(service.dryRun(state(WizardTask::sync), &view, token));
    EXPECT_EQ(result.copyCount, 2);
    EXPECT_EQ(result.deleteCount, 1);
    // 5 bytes of a.txt and 3145728 of big.bin make 3145733; same.txt is not copied and adds
    // nothing.
    EXPECT_EQ(result.copyBytes, qint64(5 + 3 * 1024 * 1024));
    QStringList actions;
    // Joining action and object checks both in one comparison, and the sort makes it independent
    // of the order of the rows.
    for (const WizardDryRunRow& row : result.rows)
        actions.append(row.action + QLatin1Char(' ') + row.object);
    actions.sort();
    // same.txt differs only in its time: rclone would set the time, a SKIP.
    EXPECT_EQ(actions, QStringList({ s("COPY a.txt"), s("COPY big.bin"), s("DELETE extra.txt"), s("SKIP same.txt") }));
    EXPECT_EQ(result.skipCount, 1);
    // A real sync would have removed extra.txt and brought a.txt, big.bin and the empty folder.
    EXPECT_EQ(destinationNames(), QStringList({ s("extra.txt"), s("same.txt") }));
    EXPECT_EQ(readFile(local(s("dst/extra.txt"))), QByteArray("only here"));
}

TEST_F(WizardDryRunDaemonTest, ABackupPreviewAppliesTheFiltersAndDeletesNothing)
{
    WizardOperationServiceImpl service;
    WizardState backup = state(WizardTask::backup);
    // The limit has to let the 5 bytes of a.txt through and hold back the 3 MiB of big.bin.
    backup.maxSize = s("1");
    const WizardDryRunResult result
        = awaitTask(service.dryRun(backup, &view, std::make_shared<DryRunCancelToken>()));
    EXPECT_EQ(result.copyCount, 1);
    // extra.txt exists only at the destination, just as in the sync preview, but a backup copies
    // without deleting.
    EXPECT_EQ(result.deleteCount, 0);
    // rclone reports its decisions in no fixed order: big.bin is filtered
    // out, so a.txt is the one copy.
    QStringList copied;
    // Only the COPY rows are compared, so a SKIP row for same.txt does not matter here.
    for (const WizardDryRunRow& row : result.rows) {
        if (row.action == QLatin1String("COPY"))
            copied.append(row.object);
    }
    EXPECT_EQ(copied, QStringList({ s("a.txt") }));
    EXPECT_EQ(destinationNames(), QStringList({ s("extra.txt"), s("same.txt") }));
}

TEST_F(WizardDryRunDaemonTest, AMissingSourceFailsWithRclonesMessage)
{
    WizardOperationServiceImpl service;
    WizardState missing = state(WizardTask::sync);
    missing.srcPath = s("no-such-folder");
    // A try block rather than EXPECT_THROW, because the message is checked as well. The search is
    // for a part of the text, so whatever rclone puts around it may differ.
    try {
        awaitTask(service.dryRun(missing, &view, std::make_shared<DryRunCancelToken>()));
        ADD_FAILURE() << "the preview of a missing folder succeeded";
    } catch (const WizardOperationError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(s("directory not found"))) << error.what();
    }
    EXPECT_EQ(destinationNames(), QStringList({ s("extra.txt"), s("same.txt") }));
}

// ---- Cancel ---------------------------------------------------------------------------

class WizardDryRunCancelTest : public ApiFakeServerTest { };

TEST_F(WizardDryRunCancelTest, CancelEndsAStreamThatWouldNotEnd)
{
    // The fake daemon holds the command's answer back for a minute.
    FakeHttpServer::Response held = FakeHttpServer::Response::text("", 200, "application/json");
    // The delay is far above the 20 seconds allowed below, so a preview that merely waited for the
    // answer would fail the test.
    held.delayMs = 60000;
    server.route("POST", s("/core/command"), [held](const FakeHttpServer::Request&) { return held; });
    // A daemon that names its configuration file, as newer releases do.
    server.route("POST", s("/config/paths"), [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json({ { "config", "/srv/rclone.conf" } });
    });
    WizardState state;
    state.task = WizardTask::sync;
    state.srcRemote = s("a");
    state.dstRemote = s("b");
    const auto token = std::make_shared<DryRunCancelToken>();
    // The timer fires from this thread's event loop, so it has to be started before awaitTask
    // begins to wait. The lambda holds its own share of the token and keeps it alive until then.
    QTimer::singleShot(500, [token] { token->cancel(); });
    QElapsedTimer clock;
    clock.start();
    WizardOperationServiceImpl service;
    EXPECT_THROW(awaitTask(service.dryRun(state, &view, token)), DryRunCancelledException);
    // The cancel comes after half a second and the answer after sixty; the wide bound between them
    // leaves room for a slow machine.
    EXPECT_LT(clock.elapsed(), 20000);
    // The command was really sent, as a dry run with the wizard's words.
    const nlohmann::ordered_json body = lastBody(s("/core/command"));
    // Without a JSON object the lookups by key below would not be valid.
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["command"], "sync");
    const auto words = body["arg"];
    // The words are searched for at any position; their order is not part of the check.
    EXPECT_NE(std::find(words.begin(), words.end(), "--dry-run"), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "--create-empty-src-dirs"), words.end());
}

} // namespace cirrodesk::test
