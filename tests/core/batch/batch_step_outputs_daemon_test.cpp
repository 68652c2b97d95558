// A step's path outputs against a real rclone daemon: on a remote of type
// local, a step given a path from "/" names that folder in its outputs too,
// so that a later step fed them (a purge, a create folder) reaches the same
// place. The same path below the daemon's working folder, where "loc:x/y"
// without the "/" would land, holds a decoy that no run and no dry run may
// touch.
#include "core/jobs/job_monitor_support.h"

#include "batch/batch_dry_run.h"
#include "batch/batch_job.h"
#include "batch/batch_job_runner.h"
#include "batch/batch_utility_steps.h"

#include "rc/embedded_daemon_state.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

// Each test gets its own daemon and a fresh pair of trees, so what one test deletes cannot affect
// the next.
class BatchStepOutputsTest : public JobMonitorTest {
protected:
    // The order counts: the daemon must answer before it is selected and given the remote, and the
    // trees must be complete before the decoy is listed. A failed ASSERT in here makes GoogleTest
    // skip the test body.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        // The steps address their files through this remote. Being of type local, it resolves a
        // path without a leading slash against the daemon's working folder.
        ASSERT_TRUE(daemon.call(s("config/create"), { { "name", "loc" }, { "type", "local" }, { "parameters", Json::object() } })
                        .ok());
        // The embedded daemon, of rclone 1.60.1: it answers no config/paths,
        // so the check and the dry run's own rclone commands get the file its
        // supervision started it with.
        controller.selectedConnection()->isInternal = true;
        EmbeddedDaemonState::proven(daemon.port());
        ASSERT_TRUE(Preferences::instance().setString(s("tovir.rcloneConfigLocation"), daemon.configPath()));
        real = daemon.localRoot() + s("/abs");
        // The whole absolute path is appended to the working folder: with /r/abs and /w the decoy
        // is /w/r/abs, which is exactly where "loc:r/abs" would lead.
        decoy = daemon.workingFolder() + real;
        // The same tree in both places; the decoy holds one more file in
        // every folder, so a dry run that listed it would name that file.
        for (const QString& base : { real, decoy }) {
            const bool isDecoy = base == decoy;
            // Each step kind has folders of its own because the first test runs all cases on one
            // tree, and many of them end by deleting what they used.
            for (const char* folder : { "mk/new", "cp/src", "sy/src", "cf/src", "mv/src", "rn/src", "ck/a", "ck/b",
                                        "del/d", "df", "pg/p", "fl/list" }) {
                put(base + u'/' + QString::fromLatin1(folder) + s("/f.txt"), "f");
                if (isDecoy)
                    put(base + u'/' + QString::fromLatin1(folder) + s("/decoy-only.txt"), "decoy");
            }
            // Nested folders without files, so that the rmdirs step has something it may remove.
            ASSERT_TRUE(QDir().mkpath(base + s("/rd/e/inner")));
        }
        // The mkdir step has to create mk/new itself, so it is taken out of the real tree. The
        // decoy keeps its copy.
        QFile::remove(real + s("/mk/new/f.txt"));
        QDir(real + s("/mk/new")).removeRecursively();
        // Taken last, when the decoy is complete. Both tests compare against this listing, so
        // anything written to the decoy after this line would look like damage done by a step.
        decoyBefore = entries(decoy);
    }

    // Creates missing parent folders, so callers need not prepare them. ASSERT_TRUE leaves just
    // this function: the failure is recorded, but the caller carries on.
    static void put(const QString& file, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << file.toStdString();
        out.write(data);
    }

    // The entries below a folder, one per line, sorted.
    static QString entries(const QString& folder)
    {
        // Names are compared, not contents, and hidden entries are left out because the filter
        // does not ask for them. Sorting is needed since the iterator promises no order.
        QStringList found;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(folder).relativeFilePath(it.next()));
        found.sort();
        return found.join(u'\n');
    }

    // The id is what later steps use in their references: a step built with the id "one" is read
    // through {{one.x}}.
    static BatchStep stepOf(const QString& id, BatchStepType type, qint64 order, BatchParameters parameters)
    {
        BatchStep step;
        step.id = id;
        step.type = type;
        step.order = order;
        step.parameters = std::move(parameters);
        return step;
    }

    QString at(const char* path) const { return real + u'/' + QString::fromLatin1(path); }

    RcloneDaemonFixture daemon;
    QString real;
    QString decoy;
    QString decoyBefore;
};

// One row of the table: a first step, a second step fed with its output, and a check of what the
// pair left on disk. The second step makes a wrong path visible, as it would act on another
// folder.
struct OutputCase {
    const char* name;
    BatchStepType type;
    BatchParameters first;
    BatchStepType thenType;
    BatchParameters then; // given the first step's outputs as {{one.x}}
    std::function<void(const QString& real)> check;
};

QList<OutputCase> outputCases(const QString& real)
{
    // Holds a reference to real, and the check functions carry copies of this lambda out of the
    // function. The string passed in must therefore outlive the returned list; the tests pass the
    // fixture's member.
    const auto p = [&real](const char* path) { return real + u'/' + QString::fromLatin1(path); };
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
    const auto isDir = [](const QString& path) { return QFileInfo(path).isDir(); };
    // Gives the parameters of any second step that takes one path, so the table uses it for mkdir
    // and deleteFile too: purgeOf("full_path") yields the path {{one.full_path}}.
    const auto purgeOf = [](const char* output) {
        return BatchParameters { { s("remote"), s("loc") }, { s("path"), s("{{one.%1}}").arg(QLatin1String(output)) } };
    };
    // Both ends are absolute paths on the same remote, so source and destination are each exposed
    // to the mix-up with the working folder.
    const auto transfer = [&p](const char* from, const char* to) {
        return BatchParameters { { s("src_remote"), s("loc") }, { s("src_path"), p(from) }, { s("dst_remote"), s("loc") },
                                 { s("dst_path"), p(to) } };
    };
    const auto single = [&p](const char* path) {
        return BatchParameters { { s("remote"), s("loc") }, { s("path"), p(path) } };
    };
    // The second step is chosen to leave a trace at the path it was given: after a step that
    // creates or keeps something it deletes, and after one that deletes it creates a folder there.
    return {
        { "mkdir", BatchStepType::mkdir, single("mk/new"), BatchStepType::purge, purgeOf("full_path"),
          [=](const QString&) { EXPECT_FALSE(exists(p("mk/new"))); } },
        { "copy folder", BatchStepType::copyFolder, transfer("cp/src", "cp/dst"), BatchStepType::purge,
          purgeOf("dst_path"), [=](const QString&) { EXPECT_FALSE(exists(p("cp/dst"))); } },
        { "sync", BatchStepType::sync, transfer("sy/src", "sy/dst"), BatchStepType::purge, purgeOf("dst_path"),
          [=](const QString&) { EXPECT_FALSE(exists(p("sy/dst"))); } },
        { "copy file", BatchStepType::copyFile, transfer("cf/src/f.txt", "cf/out"), BatchStepType::deleteFile,
          purgeOf("dst_path"), [=](const QString&) {
              // The destination of a file copy is a folder, and the file lands inside it. dst_path
              // has to name the file: the folder remains and f.txt is gone.
              EXPECT_TRUE(isDir(p("cf/out")));
              EXPECT_FALSE(exists(p("cf/out/f.txt")));
          } },
        { "move", BatchStepType::move, transfer("mv/src", "mv/dst"), BatchStepType::purge, purgeOf("new_path"),
          [=](const QString&) { EXPECT_FALSE(exists(p("mv/dst"))); } },
        { "rename", BatchStepType::rename, transfer("rn/src", "rn/dst"), BatchStepType::purge, purgeOf("new_path"),
          [=](const QString&) { EXPECT_FALSE(exists(p("rn/dst"))); } },
        { "check", BatchStepType::check, transfer("ck/a", "ck/b"), BatchStepType::purge, purgeOf("dst_path"),
          [=](const QString&) {
              // The check step changes nothing, and the purge after it must hit the destination
              // and not the source.
              EXPECT_TRUE(exists(p("ck/a/f.txt")));
              EXPECT_FALSE(exists(p("ck/b")));
          } },
        { "delete", BatchStepType::deleteFolder, single("del/d"), BatchStepType::purge, purgeOf("deleted_path"),
          [=](const QString&) { EXPECT_FALSE(exists(p("del/d"))); } },
        { "delete file", BatchStepType::deleteFile, single("df/f.txt"), BatchStepType::mkdir,
          purgeOf("deleted_path"), [=](const QString&) { EXPECT_TRUE(isDir(p("df/f.txt"))); } },
        { "purge", BatchStepType::purge, single("pg/p"), BatchStepType::mkdir, purgeOf("purged_path"),
          [=](const QString&) {
              EXPECT_TRUE(isDir(p("pg/p")));
              // The folder existed from the start, so its presence alone proves little. The
              // missing file shows that the purge did run before the folder was made again.
              EXPECT_FALSE(exists(p("pg/p/f.txt")));
          } },
        // Without leave_root the starting folder stays; the purge fed its
        // root_path then removes it.
        { "rmdirs", BatchStepType::rmdirs, single("rd/e"), BatchStepType::purge, purgeOf("root_path"),
          [=](const QString&) { EXPECT_FALSE(exists(p("rd/e"))); } },
        { "file list", BatchStepType::filelist, single("fl/list"), BatchStepType::purge,
          { { s("remote"), s("{{one.remote}}") }, { s("path"), s("{{one.path}}") } },
          [=](const QString&) { EXPECT_FALSE(exists(p("fl/list"))); } },
    };
}

} // namespace

TEST_F(BatchStepOutputsTest, EveryStepKindsOutputsNameTheAbsolutePathItWasGiven)
{
    // Each case is a job of its own with two steps, run on the shared tree. The trace adds the
    // case name to any failure.
    for (const OutputCase& c : outputCases(real)) {
        SCOPED_TRACE(c.name);
        BatchJob job;
        job.id = 1;
        job.title = s("outputs");
        job.setSteps({ stepOf(s("one"), c.type, 0, c.first), stepOf(s("two"), c.thenType, 1, c.then) });
        BatchJobRunner runner(job, batchStepExecutors());
        // Gathered while the job runs and printed together, so a failure shows the step's id and
        // its error, not merely that the run went wrong.
        QStringList failures;
        QObject::connect(&runner, &BatchJobRunner::stepFailed,
                         [&](const QString& id, const QString& error) { failures.append(id + s(": ") + error); });
        bool closed = false;
        QObject::connect(&runner, &BatchJobRunner::closed, [&] { closed = true; });
        EXPECT_TRUE(awaitTask(runner.execute()));
        // Both handlers are connected before execute(), so no signal is missed. The wait makes
        // sure the runner has closed before the disk is examined.
        ASSERT_TRUE(waitUntil([&] { return closed; }));
        EXPECT_TRUE(failures.isEmpty()) << failures.join(s("; ")).toStdString();
        c.check(real);
        // Compared after each case, so the trace names the step kind that touched the decoy.
        EXPECT_EQ(entries(decoy).toStdString(), decoyBefore.toStdString());
    }
}

TEST_F(BatchStepOutputsTest, TheDryRunOfEveryStepKindReadsOnlyTheAbsolutePath)
{
    const QString realBefore = entries(real);

    // Takes just the first step of each case: the second ones refer to an id "one" that this list
    // does not have. The ids s0, s1 and so on keep the steps apart.
    QList<BatchStep> steps;
    qint64 order = 0;
    for (const OutputCase& c : outputCases(real)) {
        steps.append(stepOf(s("s%1").arg(order), c.type, order, c.first));
        ++order;
    }
    BatchDryRun run(steps);
    run.start();
    // Runs the event loop while waiting, which the dry run needs in order to progress, and gives
    // up after two minutes.
    ASSERT_TRUE(QTest::qWaitFor([&run] { return run.endTime().has_value(); }, 120000));
    ASSERT_EQ(run.results().size(), steps.size());
    for (const DryRunStepResult& result : run.results()) {
        SCOPED_TRACE(batchStepTypeName(result.type).toStdString());
        const QString shown = result.summary + u'\n' + result.details.join(u'\n');
        EXPECT_NE(result.status, DryRunStatus::failed) << shown.toStdString();
        // That file name exists in the decoy tree alone, so seeing it in the text means the wrong
        // folder was listed.
        EXPECT_FALSE(shown.contains(s("decoy-only"))) << shown.toStdString();
        const QString path = result.stats.value(s("path")).toString();
        if (!path.isEmpty()) {
            // Checked where a path is reported. As real begins with a slash, the expected form is
            // "loc:/..."; a path that lost the slash fails.
            EXPECT_TRUE(path.startsWith(s("loc:") + real)) << path.toStdString();
        }
    }
    EXPECT_EQ(entries(real).toStdString(), realBefore.toStdString());
    EXPECT_EQ(entries(decoy).toStdString(), decoyBefore.toStdString());
}
