// The batch dry run against a real rclone daemon: what a sync would do, the
// trees left untouched whatever a step's options say, Cancel in the middle,
// the wildcard copy at every depth, option-like paths, the daemon's missing
// check; and a check on the loopback fake answering as a newer rclone.
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "core/jobs/job_monitor_support.h"

#include "batch/batch_check.h"
#include "batch/batch_dry_run.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "rc/embedded_daemon_state.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

// Only the id, type and parameters are set; the rest of the step keeps its defaults. The
// parameters come by value and are moved in, so a test can pass the same shared set to several
// steps.
BatchStep dryStepOf(const QString& id, BatchStepType type, BatchParameters parameters)
{
    BatchStep step;
    step.id = id;
    step.type = type;
    step.parameters = std::move(parameters);
    return step;
}

// googletest builds a new fixture object for each test, so each one gets its own daemon member and
// starts from the two files written in SetUp. Changes made by one test, such as the added pics
// folder, don't reach the next.
class BatchDryRunDaemonTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure here makes googletest skip the test body, so no dry run is tried against
        // a daemon that didn't start.
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        // The embedded daemon, of rclone 1.60.1: it answers no config/paths, so
        // rclone's own commands get the file its supervision started it with.
        controller.selectedConnection()->isInternal = true;
        EmbeddedDaemonState::proven(daemon.port());
        ASSERT_TRUE(Preferences::instance().setString(s("tovir.rcloneConfigLocation"), daemon.configPath()));
        // The two folders share no file name: "a" is only in src and "o" only in dst. A sync from
        // src to dst therefore has one file to copy and one to delete, and a check finds two
        // differences. The expected numbers below rest on this.
        write(s("src/a"), "hello");
        write(s("dst/o"), "old");
    }

    // Turns a path relative to the daemon's root into an absolute one for direct file access. The
    // steps mostly pass the relative form, such as "src", together with the remote "local".
    QString local(const QString& path) const { return daemon.localRoot() + u'/' + path; }

    // Creates missing parent folders first, since opening a file for writing doesn't. An existing
    // file is truncated. The ASSERT leaves only this helper, not the calling test, and the data is
    // flushed when the QFile goes out of scope.
    void write(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(local(path)).path());
        QFile file(local(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // Folders and hidden entries are listed too, so a removed empty folder or a new dot file would
    // show up. The order of QDirIterator is not defined, hence the sort, without which two
    // listings of the same tree could compare unequal. The list holds names, not sizes or
    // contents.
    QStringList tree() const
    {
        QStringList entries;
        QDirIterator it(daemon.localRoot(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.append(QDir(daemon.localRoot()).relativeFilePath(it.next()));
        entries.sort();
        return entries;
    }

    // Runs one step directly, without a BatchDryRun around it, and returns when its task has
    // finished. Tests that need start, cancel or the state of a whole run use BatchDryRun instead.
    static DryRunStepResult dryRun(const BatchStep& step)
    {
        return awaitTask(BatchDryRunSimulators::dryRunStep(step, {}));
    }

    RcloneDaemonFixture daemon;
};

} // namespace

TEST_F(BatchDryRunDaemonTest, SyncShowsWhatItWouldDoAndChangesNothing)
{
    BatchDryRun run({ dryStepOf(s("s"), BatchStepType::sync,
                                { { s("src_remote"), s("local") }, { s("src_path"), s("src") },
                                  { s("dst_remote"), s("local") }, { s("dst_path"), s("dst") } }) });
    run.start();
    // qWaitFor keeps the event loop turning while it waits, so the run can progress. The end time
    // serves as the sign of completion, and the ASSERT keeps the test from reading a result that
    // isn't there yet.
    ASSERT_TRUE(QTest::qWaitFor([&run] { return run.endTime().has_value(); }, 60000));
    const DryRunStepResult& result = run.results().at(0);
    EXPECT_EQ(result.status, DryRunStatus::warning) << result.summary.toStdString() << "\n"
                                                   << result.details.join(u'\n').toStdString();
    // The one transfer is src/a and the one delete is dst/o. The step is expected to end as a
    // warning rather than a success, although nothing went wrong.
    EXPECT_EQ(result.stats.value(s("transfers")).toLongLong(), 1);
    EXPECT_EQ(result.stats.value(s("deletes")).toLongLong(), 1);
    EXPECT_GT(result.duration.count(), 0);
    EXPECT_EQ(tree(), (QStringList { s("dst"), s("dst/o"), s("src"), s("src/a") }));
}

// Five kinds of step, five spellings and three places for the option give 75 dry runs, all on the
// same two folders. None may change the tree, whatever came before it.
TEST_F(BatchDryRunDaemonTest, NoOptionOfAStepSwitchesTheDryRunOff)
{
    // The spellings cover the long and short name, a short flag grouped with another, the
    // abbreviated value "F", and a value given as a separate word.
    const QStringList forms { s("--dry-run=false"), s("-n=false"), s("-vn=false"), s("--dry-run=F"),
                              s("--dry-run false") };
    struct Kind {
        BatchStepType type;
        BatchParameters base;
    };
    const BatchParameters transfer { { s("src_remote"), s("local") }, { s("src_path"), s("src") },
                                     { s("dst_remote"), s("local") }, { s("dst_path"), s("dst") } };
    const QList<Kind> kinds {
        { BatchStepType::sync, transfer },
        { BatchStepType::move, transfer },
        { BatchStepType::copyFolder, transfer },
        { BatchStepType::deleteFolder, { { s("remote"), s("local") }, { s("src_path"), s("dst") } } },
        { BatchStepType::purge, { { s("remote"), s("local") }, { s("path"), s("dst") } } },
    };
    const QStringList before = tree();
    for (const Kind& kind : kinds) {
        for (const QString& form : forms) {
            // Splits a spelling into the parts each place needs. "-vn=false" gives the word
            // "-vn=false", the value "false" and the name "-vn". "--dry-run false" has no "=", so
            // it is split at the space: word and name are both "--dry-run", and the value is
            // "false".
            const QString word = form.section(u' ', 0, 0);
            const QString value = form.contains(u'=') ? form.section(u'=', 1) : form.section(u' ', 1);
            const QString name = form.section(u'=', 0, 0).section(u' ', 0, 0);
            // The same option goes in as free text, as an entry of a JSON array, and as a name in
            // that array with its value in a JSON object. The JSON is put together by hand, which
            // works because no spelling contains a quote or a backslash.
            const QList<std::pair<const char*, BatchParameters>> places {
                { "custom flags", { { s("_customFlags"), form } } },
                { "chip", { { s("_flags"), s("[\"") + word + s("\"]") } } },
                { "flag value",
                  { { s("_flags"), s("[\"") + name + s("\"]") },
                    { s("_flagValues"), s("{\"") + name + s("\": \"") + value + s("\"}") } } },
            };
            for (const auto& [place, options] : places) {
                SCOPED_TRACE(batchStepTypeName(kind.type).toStdString() + " " + form.toStdString() + " as " + place);
                // A fresh copy of the base for each place keeps the options of one round out of
                // the next.
                BatchParameters parameters = kind.base;
                for (const auto& [key, text] : options.entries())
                    parameters.set(key, text);
                const DryRunStepResult result = dryRun(dryStepOf(s("k"), kind.type, parameters));
                // This stops the test at the first change, because later rounds would compare
                // against a tree that is already altered. It comes before the status check, as an
                // untouched tree matters most here.
                ASSERT_EQ(tree(), before) << result.details.join(u'\n').toStdString();
                // The switch-off word is left out and the dry run runs.
                EXPECT_NE(result.status, DryRunStatus::failed) << result.summary.toStdString() << "\n"
                                                                << result.details.join(u'\n').toStdString();
            }
        }
    }
}

// The dry run previews what the run removes: an empty src_path leaves a
// delete step on the folder "path" names, and a purge of a path from "/" on
// a remote of type local stays on that absolute folder.
TEST_F(BatchDryRunDaemonTest, DeletePreviewsTakeTheTargetTheRunTakes)
{
    // The remote has to exist before the configuration file is copied below, so that the copy
    // contains "loc" as well.
    ASSERT_TRUE(daemon.call(s("config/create"), { { "name", "loc" }, { "type", "local" }, { "parameters", Json::object() } }).ok());
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + s("/.config"));
    // QFile::copy refuses to overwrite, so a file already at the target has to go first or the
    // copy would fail.
    QFile::remove(xdg + s("/rclone/rclone.conf"));
    ASSERT_TRUE(QFile::copy(daemon.configPath(), xdg + s("/rclone/rclone.conf")));
    const struct {
        const char* name;
        BatchStepType type;
        BatchParameters parameters;
        QString target;
        qint64 deletes; // -1: a purge's dry run counts none
    } cases[] = {
        { "delete with an empty src_path", BatchStepType::deleteFolder,
          { { s("remote"), s("local") }, { s("src_path"), s("") }, { s("path"), s("dst") } }, s("local:dst"), 1 },
        { "purge of an absolute path", BatchStepType::purge,
          { { s("remote"), s("loc") }, { s("path"), local(s("src")) } }, s("loc:") + local(s("src")), -1 },
    };
    const QStringList before = tree();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DryRunStepResult result = dryRun(dryStepOf(s("d"), c.type, c.parameters));
        const std::string details = result.details.join(u'\n').toStdString();
        EXPECT_NE(result.status, DryRunStatus::failed) << details;
        if (c.deletes >= 0) {
            EXPECT_EQ(result.stats.value(s("deletes")).toLongLong(), c.deletes) << details;
        }
        // Calling first() on an empty list is not allowed, so the test must stop here if there are
        // no details. The comparison below uses endsWith because the line may have other text
        // before the target.
        ASSERT_FALSE(result.details.isEmpty());
        EXPECT_TRUE(result.details.first().endsWith(c.target)) << details;
    }
    EXPECT_EQ(tree(), before);
}

TEST_F(BatchDryRunDaemonTest, CancelDuringTheThirdStepMarksItAndTheRestCancelled)
{
    const BatchParameters sync { { s("src_remote"), s("local") }, { s("src_path"), s("src") },
                                 { s("dst_remote"), s("local") }, { s("dst_path"), s("dst") } };
    BatchDryRun run({ dryStepOf(s("1"), BatchStepType::mkdir, { { s("remote"), s("mem") }, { s("path"), s("x") } }),
                      dryStepOf(s("2"), BatchStepType::sleep, {}), dryStepOf(s("3"), BatchStepType::sync, sync),
                      dryStepOf(s("4"), BatchStepType::sync, sync), dryStepOf(s("5"), BatchStepType::sleep, {}) });
    // Indexes start at 0, so 2 is the third step. The connection is made before start() so that no
    // stepStarted signal is missed, and cancel() is called from inside the signal, while that step
    // is just beginning.
    QObject::connect(&run, &BatchDryRun::stepStarted, &run, [&run](int index) {
        if (index == 2)
            run.cancel();
    });
    run.start();
    ASSERT_TRUE(QTest::qWaitFor([&run] { return run.endTime().has_value(); }, 60000));
    // The mkdir and the first sleep are done before the cancel and count as successes. The step
    // being started and the two after it make up the three cancelled ones, so all five steps have
    // a result.
    EXPECT_EQ(run.countOf(DryRunStatus::success), 2);
    EXPECT_EQ(run.countOf(DryRunStatus::cancelled), 3);
    EXPECT_EQ(run.results().at(2).summary, s("Cancelled — not checked"));
    // The last step never began, so its duration stays zero although it has a result.
    EXPECT_EQ(run.results().at(4).duration.count(), 0);
    EXPECT_FALSE(run.isRunning());
}

TEST_F(BatchDryRunDaemonTest, WildcardsMatchAtEveryDepthAndAFailedListingFails)
{
    // The files lie at three depths and differ in extension and letter case, and their sizes of 1,
    // 2, 3 and 1 bytes help tell them apart in the details.
    write(s("pics/top.jpg"), "1");
    write(s("pics/a/one.JPG"), "22");
    write(s("pics/a/b/deep.jpg"), "333");
    write(s("pics/a/b/note.txt"), "x");
    const auto copy = [](const QString& srcPath) {
        return dryRun(dryStepOf(s("w"), BatchStepType::copyFile,
                                { { s("src_remote"), s("local") }, { s("src_path"), srcPath },
                                  { s("dst_remote"), s("mem") }, { s("dst_path"), s("out") } }));
    };
    const DryRunStepResult deep = copy(s("pics/**/*.jpg"));
    EXPECT_EQ(deep.status, DryRunStatus::success) << deep.summary.toStdString();
    EXPECT_EQ(deep.stats.value(s("files_transferred")).toLongLong(), 2);
    // The details show the bare file name without its folders, followed by the size, here the
    // three bytes written above.
    EXPECT_TRUE(deep.details.contains(s("  deep.jpg (3 B)")));

    // Without "**" the pattern stays in pics itself, where top.jpg is the only file.
    const DryRunStepResult flat = copy(s("pics/*.jpg"));
    EXPECT_EQ(flat.stats.value(s("files_transferred")).toLongLong(), 1);

    // A local folder typed in the remote field is listed as the step lists it.
    const DryRunStepResult inFolder = dryRun(dryStepOf(
        s("w"), BatchStepType::copyFile,
        { { s("src_remote"), daemon.localRoot() }, { s("src_path"), s("pics/**/*.jpg") },
          { s("dst_remote"), s("mem") }, { s("dst_path"), s("out") } }));
    EXPECT_EQ(inFolder.status, DryRunStatus::success) << inFolder.summary.toStdString();
    EXPECT_EQ(inFolder.stats.value(s("files_transferred")).toLongLong(), 2);

    // A folder that exists but holds no match is a warning. A folder that can't be listed, as in
    // the next case, is a failure, so a mistyped path isn't reported as merely empty.
    const DryRunStepResult none = copy(s("pics/*.png"));
    EXPECT_EQ(none.status, DryRunStatus::warning);

    const DryRunStepResult missing = copy(s("nowhere/*.jpg"));
    EXPECT_EQ(missing.status, DryRunStatus::failed) << missing.summary.toStdString();
    EXPECT_TRUE(missing.summary.startsWith(s("Error listing files: ")));
}

TEST_F(BatchDryRunDaemonTest, OptionLikePathsFailAndTheCheckRunsWithoutOperationsCheck)
{
    // On a command line, a remote that begins with a dash would be read as an option. The step
    // must fail with a message saying so, and the tree comparison at the end of the test also
    // covers this purge.
    const DryRunStepResult dash = dryRun(dryStepOf(
        s("d"), BatchStepType::purge, { { s("remote"), s("-vn=false") }, { s("path"), s("dst") } }));
    EXPECT_EQ(dash.status, DryRunStatus::failed);
    EXPECT_TRUE(dash.summary.contains(s("begins with \"-\""))) << dash.summary.toStdString();

    // rclone 1.60.1 has no operations/check: its check command compares the
    // folders, and changes nothing.
    const DryRunStepResult check = dryRun(dryStepOf(
        s("c"), BatchStepType::check,
        { { s("src_remote"), s("local") }, { s("src_path"), s("src") }, { s("dst_remote"), s("local") },
          { s("dst_path"), s("dst") } }));
    EXPECT_EQ(check.status, DryRunStatus::warning) << check.summary.toStdString();
    // The two differences are src/a, missing in dst, and dst/o, missing in src. The expected text
    // comes from the same text source as the program's, so the number is what is being compared.
    EXPECT_EQ(check.summary, textsOf().batchDryRunDifferencesFound(2)) << check.summary.toStdString();
    EXPECT_EQ(tree(), (QStringList { s("dst"), s("dst/o"), s("src"), s("src/a") }));
}

// ---- a newer rclone with operations/check, on the loopback fake -------------

class BatchDryRunCheckFakeTest : public ApiFakeServerTest {
protected:
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        // The interval is static and so shared by the whole process. It is shortened to keep the
        // polling quick, and TearDown puts it back to one second for the tests that follow.
        FolderCheckPolling::interval = std::chrono::milliseconds(10);
        server.route("POST", s("/operations/check"), [](const auto&) { return FakeHttpServer::Response::json({ { "jobid", 5 } }); });
        server.route("POST", s("/job/stop"), [](const auto&) { return FakeHttpServer::Response::json(Json::object()); });
    }
    void TearDown() override
    {
        FolderCheckPolling::interval = std::chrono::seconds(1);
        ApiFakeServerTest::TearDown();
    }
    // Sets what job/status reports; call it before check(). The job is finished at the first poll.
    // "success" is about the job itself, while the output carries its own "success" for the
    // comparison. The handler captures both by copy, since it runs after this call has returned.
    void answer(const Json& output, bool success)
    {
        server.route("POST", s("/job/status"), [output, success](const auto&) {
            return FakeHttpServer::Response::json({ { "id", 5 }, { "finished", true }, { "success", success },
                                                    { "error", "" }, { "output", output } });
        });
    }
    static DryRunStepResult check()
    {
        return awaitTask(BatchDryRunSimulators::dryRunStep(
            dryStepOf(s("c"), BatchStepType::check,
                      { { s("src_remote"), s("src") }, { s("src_path"), s("p") }, { s("dst_remote"), s("dst") },
                        { s("dst_path"), s("q") } }),
            {}));
    }
};

TEST_F(BatchDryRunCheckFakeTest, DifferencesWarnAndAFailedCheckWithEmptyListsFails)
{
    // 58 differing files plus one missing on each side make the 60 differences expected below.
    Json many = Json::array();
    for (int i = 0; i < 58; ++i)
        many.push_back("d" + std::to_string(i));
    answer({ { "success", false }, { "status", "differences" }, { "missingOnDst", { "new.txt" } },
             { "missingOnSrc", { "gone.txt" } }, { "differ", many } },
           true);
    const DryRunStepResult differences = check();
    EXPECT_EQ(differences.status, DryRunStatus::warning);
    EXPECT_EQ(differences.summary, s("60 difference(s) found"));
    // The file missing at the destination is listed first with "-", then the one missing at the
    // source with "+". Four other lines come before them, hence index 4.
    EXPECT_EQ(differences.details.at(4), s("  - new.txt"));
    EXPECT_EQ(differences.details.at(5), s("  + gone.txt"));
    // Ten of the 60 are only counted, so the details name 50 differences at most.
    EXPECT_EQ(differences.details.last(), s("  ... and 10 more"));

    // An answer without any of the lists counts as having no differences.
    answer({ { "success", true }, { "status", "ok" } }, true);
    EXPECT_EQ(check().status, DryRunStatus::success);

    // As in the first answer, the job succeeded and the output says "success" is false, but no
    // differences are listed. That has to be a failure carrying the status text, not a warning
    // about zero differences.
    answer({ { "success", false }, { "status", "failed to read" } }, true);
    const DryRunStepResult broken = check();
    EXPECT_EQ(broken.status, DryRunStatus::failed);
    EXPECT_EQ(broken.summary, s("Check failed: failed to read"));
}
