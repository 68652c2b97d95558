// The data steps of a batch against a real rclone daemon: the trees they
// leave, the bandwidth limits they hold, what they refuse to remove, the
// wildcard copies, cancelling and the time limit of a step's wait.
#include "core/jobs/job_monitor_support.h"

#include "batch/batch_data_steps.h"
#include "batch/batch_job_runner.h"
#include "batch/batch_step_job_wait.h"
#include "batch/batch_utility_steps.h"
#include "batch/bw_limit_coordinator.h"
#include "batch/variable_resolver.h"
#include "rc/job_status.h"
#include "rc/api_job_status.h"

#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <functional>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

using DataStepExecutor = QCoro::Task<BatchStepResult> (*)(QPointer<BatchJobRunner>, QString, BatchParameters);

// A step started and not yet awaited; the result lands here.
struct StartedStep {
    // Stays empty until the step has ended, so the tests poll it with waitUntil while they act on
    // the running step.
    std::optional<BatchStepResult> result;
};

// Both arguments are held by this coroutine's frame. The step's task stays alive although start
// drops the returned one, and the shared pointer gives the result a place to land even if the
// caller has let go of its own copy.
QCoro::Task<void> dataStepInto(std::shared_ptr<StartedStep> started, QCoro::Task<BatchStepResult> task)
{
    started->result = co_await std::move(task);
}

class BatchDataStepsTest : public JobMonitorTest {
protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against a daemon
    // that did not start.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        // The address is passed on without its last character, which gives the form the
        // existing-only test builds by hand: scheme, host and port with nothing after them.
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
    }

    // The override is static and would otherwise shorten the waits of the tests that run after
    // this one.
    void TearDown() override { BatchJobWaits::limitOverride.reset(); }

    // Maps a path as the steps name it on the remote "local" to the real file, because that remote
    // serves the daemon's local root. A step path "src" is the folder local("src").
    QString local(const QString& path) const { return daemon.localRoot() + QLatin1Char('/') + path; }

    void write(const QString& path, const QByteArray& data)
    {
        // Creating the parents first also lets a test put a folder where a copy expects a file, as
        // with "blocked/b.jpg/inside.txt".
        QDir().mkpath(QFileInfo(local(path)).path());
        QFile file(local(path));
        // A failed ASSERT leaves only this helper. The test is marked as failed but goes on after
        // the call.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QByteArray read(const QString& path) const
    {
        QFile file(local(path));
        // The marker text keeps an absent file apart from an empty one when contents are compared.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Files and folders below a local folder, relative, sorted; folders end
    // in "/".
    QStringList tree(const QString& path) const
    {
        QStringList entries;
        // Hidden entries are included so that a stray dot file left by a copy shows up in the
        // comparison.
        QDirIterator it(local(path), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString relative = QDir(local(path)).relativeFilePath(it.filePath());
            entries.append(it.fileInfo().isDir() ? relative + QLatin1Char('/') : relative);
        }
        // The iterator promises no order, so the list is sorted. The sort is by character code,
        // which is why expected lists have "B.JPG" before "a.jpg".
        entries.sort();
        return entries;
    }

    QStringList memFiles(const QString& path) const
    {
        // The memory backend lives inside the daemon process, so its content can only be seen by
        // asking the daemon. The paths come back relative to "mem:" and not to the folder listed,
        // for example "big/a.bin".
        const auto answer = daemon.call("operations/list", { { "fs", "mem:" }, { "remote", path.toStdString() },
                                                             { "opt", { { "recurse", true }, { "filesOnly", true } } } });
        QStringList files;
        // A failed call yields an empty list, the same answer as for a folder without files.
        if (answer.ok()) {
            for (const Json& item : answer.body["list"])
                files.append(QString::fromStdString(item.value("Path", std::string())));
        }
        files.sort();
        return files;
    }

    // Called without a rate, core/bwlimit changes nothing and reports the limit in force.
    Json bwLimit() const { return daemon.call("core/bwlimit").body; }

    // Runs an executor directly and waits for its end. With the default null runner there is
    // nothing to report the job id to or to cancel through, so tests that cancel pass a runner of
    // their own to start.
    static BatchStepResult run(DataStepExecutor executor, BatchParameters parameters, QPointer<BatchJobRunner> runner = nullptr)
    {
        return awaitTask(executor(runner, s("step"), std::move(parameters)));
    }

    static std::shared_ptr<StartedStep> start(DataStepExecutor executor, BatchParameters parameters,
                                              QPointer<BatchJobRunner> runner = nullptr)
    {
        // QCoro tasks begin at once, so the step has already run up to its first suspension when
        // this returns. The rest goes on while the test waits in waitUntil.
        auto started = std::make_shared<StartedStep>();
        dataStepInto(started, executor(runner, s("step"), std::move(parameters)));
        return started;
    }

    static QString output(const BatchStepResult& result, const QString& name)
    {
        // An output the step did not fill is read as an empty QVariant and does not fail here.
        // EveryOfferedOutputIsFilled is the test that checks presence.
        return batchOutputText(result.outputs.find(name).value_or(QVariant()));
    }

    static BatchStep step(const QString& id, BatchStepType type, qint64 order, BatchParameters parameters)
    {
        BatchStep step;
        step.id = id;
        step.type = type;
        step.order = order;
        step.parameters = std::move(parameters);
        return step;
    }

    static BatchJob batchOf(const QList<BatchStep>& steps)
    {
        BatchJob job;
        job.id = 1;
        job.title = s("data steps");
        job.setSteps(steps);
        return job;
    }

    RcloneDaemonFixture daemon;
};

TEST_F(BatchDataStepsTest, FolderCopyMoveAndDeleteStepsLeaveTheExpectedTrees)
{
    write(s("src/a.txt"), "a");
    write(s("src/b.log"), "b");
    write(s("src/sub/c.txt"), "c");
    write(s("src/sub/d.bin"), "d");

    // The steps feed each other in their order. The include rule copies a.txt and sub/c.txt to
    // memory, the move brings these two files to "moved", and the delete then clears them there,
    // so a file lost early would change each later result.
    BatchJobRunner runner(batchOf({
        step(s("mk"), BatchStepType::mkdir, 0, { { s("remote"), s("local") }, { s("path"), s("/made/here") } }),
        step(s("cp"), BatchStepType::copyFolder, 1,
             { { s("src_remote"), s("local") }, { s("src_path"), s("src") }, { s("dst_remote"), s("mem") },
               { s("dst_path"), s("copy") }, { s("_include"), s("*.txt") } }),
        step(s("mv"), BatchStepType::move, 2,
             { { s("src_remote"), s("mem") }, { s("src_path"), s("copy") }, { s("dst_remote"), s("local") },
               { s("dst_path"), s("moved") } }),
        step(s("del"), BatchStepType::deleteFolder, 3,
             { { s("remote"), s("local") }, { s("path"), s("moved") }, { s("_flags"), s(R"(["--rmdirs"])") } }),
    }), BatchDataSteps::executors());
    // The signals are connected before execute so that a step failing early is still recorded, and
    // the texts are printed if the list is not empty.
    QStringList events;
    QObject::connect(&runner, &BatchJobRunner::stepFailed,
                     [&](const QString& id, const QString& error) { events.append(id + s(": ") + error); });
    bool closed = false;
    QObject::connect(&runner, &BatchJobRunner::closed, [&] { closed = true; });
    EXPECT_TRUE(awaitTask(runner.execute()));
    // The runner's closing signal is awaited separately from the result of execute, and the
    // outputs are read only after both.
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(events.isEmpty()) << events.join(s("; ")).toStdString();

    EXPECT_TRUE(QFileInfo(local(s("made/here"))).isDir());
    const auto results = runner.context().stepResults;
    EXPECT_EQ(output(results.value(s("mk")), s("full_path")), s("/made/here")) << "the path as the step names it";
    EXPECT_EQ(output(results.value(s("mk")), s("folder_name")), s("here"));
    EXPECT_EQ(output(results.value(s("cp")), s("files_transferred")), s("2"));
    EXPECT_EQ(output(results.value(s("mv")), s("target_name")), s("moved"));
    // The count is rclone's per-job delete statistic; rclone 1.60.1 now and
    // then leaves one of several concurrent deletes out of the job's group
    // (seen with plain rc calls too), so only a count of the right order is
    // asserted here.
    const QString deletedCount = output(results.value(s("del")), s("deleted_count"));
    EXPECT_TRUE(deletedCount == s("2") || deletedCount == s("1")) << deletedCount.toStdString();
    EXPECT_EQ(output(results.value(s("del")), s("deleted_path")), s("moved"));
    // The include rule kept the other files out; the move emptied the memory
    // copy; the delete emptied "moved" and removed its empty sub-folder but
    // kept the folder it names; the source was never touched.
    EXPECT_TRUE(memFiles(s("copy")).isEmpty()) << memFiles(s("copy")).join(u' ').toStdString();
    EXPECT_TRUE(QFileInfo(local(s("moved"))).isDir());
    EXPECT_EQ(tree(s("moved")), QStringList());
    EXPECT_EQ(tree(s("src")), QStringList({ s("a.txt"), s("b.log"), s("sub/"), s("sub/c.txt"), s("sub/d.bin") }));
}

TEST_F(BatchDataStepsTest, OverlappingLimitedStepsRunAtTheNewestLimitAndGiveTheDaemonItsOwnBack)
{
    // The size leaves room for the second step to begin. With about 4 MiB passing at full speed,
    // the remaining 16 MiB take roughly 1.6 seconds at 10 MiB per second.
    write(s("big/a.bin"), QByteArray(20 * 1024 * 1024, 'a'));
    write(s("small/b.bin"), QByteArray(1024 * 1024, 'b'));
    // The final check expects the daemon's own limit back, and that means something only if it was
    // "off" to begin with.
    ASSERT_EQ(bwLimit().value("rate", std::string()), "off");
    auto& coordinator = BwLimitCoordinator::instance();

    const auto first = start(&BatchDataSteps::executeCopyFolder,
                             { { s("src_remote"), s("local") }, { s("src_path"), s("big") }, { s("dst_remote"), s("mem") },
                               { s("dst_path"), s("big") }, { s("_bwLimit"), s("10M") } });
    // The wait also ends when the copy finishes early, so a run that was too fast is reported by
    // the assertion below and not by a timeout.
    ASSERT_TRUE(waitUntil([&] { return coordinator.holdCount() == 1 || first->result; }));
    const auto second = start(&BatchDataSteps::executeSync,
                              { { s("src_remote"), s("local") }, { s("src_path"), s("small") }, { s("dst_remote"), s("mem") },
                                { s("dst_path"), s("small") }, { s("_bwLimit"), s("1M") } });
    ASSERT_TRUE(waitUntil([&] { return coordinator.holdCount() == 2 || first->result; }));
    ASSERT_FALSE(first->result) << "the 10M copy ended before the 1M step began";
    // The daemon reports the newest hold, and 1M is 1024 * 1024 = 1048576 bytes per second.
    EXPECT_EQ(bwLimit().value("bytesPerSecond", qint64(0)), 1024 * 1024);

    // Both transfers share the 1M limit while the second step holds it, so this wait is given a
    // full minute.
    ASSERT_TRUE(waitUntil([&] { return first->result && second->result; }, 60000));
    EXPECT_TRUE(first->result->success) << first->result->error.value_or(QString()).toStdString();
    EXPECT_TRUE(second->result->success) << second->result->error.value_or(QString()).toStdString();
    EXPECT_EQ(coordinator.holdCount(), 0);
    EXPECT_EQ(bwLimit().value("rate", std::string()), "off");
    EXPECT_EQ(memFiles(s("big")), QStringList({ s("big/a.bin") }));
}

TEST_F(BatchDataStepsTest, ExistingOnlyCopyBringsUpOnlyTheFilesTheDestinationHolds)
{
    // The sources differ from "old" in size, five bytes against three, so rclone sees a change
    // even when the files were written within the same second.
    write(s("up/a.txt"), "new a");
    write(s("up/b.txt"), "new b");
    write(s("offline/a.txt"), "old");
    const BatchParameters parameters { { s("src_remote"), s("local") }, { s("src_path"), s("up") },
                                       { s("dst_remote"), s("local") }, { s("dst_path"), s("offline") },
                                       { s("_existingOnly"), s("true") } };

    const BatchStepResult copied = run(&BatchDataSteps::executeCopyFolder, parameters);
    ASSERT_TRUE(copied.success) << copied.error.value_or(QString()).toStdString();
    EXPECT_EQ(output(copied, s("files_transferred")), s("1"));
    EXPECT_EQ(read(s("offline/a.txt")), "new a");
    // b.txt is absent from the destination, so the copy must not bring it in, and the count above
    // is 1 although the source folder holds two files.
    EXPECT_EQ(tree(s("offline")), QStringList({ s("a.txt") }));

    // A daemon on another address than the loopback ones cannot read a list
    // file of this computer: refused before anything is listed or sent.
    write(s("offline/a.txt"), "old");
    select(s("http://127.0.0.2:%1").arg(daemon.port()), daemon.user(), daemon.password());
    const BatchStepResult refused = run(&BatchDataSteps::executeCopyFolder, parameters);
    EXPECT_FALSE(refused.success);
    // The exact text shows that the address rule refused the step and that it did not merely fail
    // to connect.
    EXPECT_EQ(refused.error, s("Update existing files only needs rclone running on this computer"));
    EXPECT_TRUE(refused.outputs.isEmpty());
    EXPECT_EQ(read(s("offline/a.txt")), "old");
}

TEST_F(BatchDataStepsTest, DeleteStepsRemoveNoMoreThanTheyName)
{
    write(s("keep/x.txt"), "x");
    write(s("keep/y/z.txt"), "z");
    write(s("victim/v.txt"), "v");
    write(s("root.txt"), "r");

    // One file is asked for; the folder of that name is not purged instead.
    const BatchStepResult file = run(&BatchDataSteps::executeDeleteFile, { { s("remote"), s("local") }, { s("path"), s("keep") } });
    // The step fails on a folder instead of falling back to a call that removes a whole tree, so
    // both files below "keep" are still there.
    EXPECT_FALSE(file.success);
    EXPECT_EQ(tree(s("keep")), QStringList({ s("x.txt"), s("y/"), s("y/z.txt") }));

    // An empty src_path leaves the delete on the folder that path names.
    const BatchStepResult folder = run(&BatchDataSteps::executeDeleteFiles,
                                       { { s("remote"), s("local") }, { s("src_path"), s("") }, { s("path"), s("victim") } });
    ASSERT_TRUE(folder.success) << folder.error.value_or(QString()).toStdString();
    EXPECT_EQ(output(folder, s("deleted_path")), s("victim"));
    EXPECT_EQ(tree(s("victim")), QStringList());
    // This file is the witness for the empty src_path. Had the step taken that empty text as its
    // target, the delete would have started at the remote's root and removed it.
    EXPECT_EQ(read(s("root.txt")), "r");
    EXPECT_EQ(tree(s("keep")).size(), 3);

    const BatchStepResult gone = run(&BatchDataSteps::executeDeleteFile,
                                     { { s("remote"), s("local") }, { s("path"), s("/keep/x.txt") } });
    ASSERT_TRUE(gone.success) << gone.error.value_or(QString()).toStdString();
    // The output repeats the path as the step was given it, leading slash included, although the
    // file removed is keep/x.txt below the served root.
    EXPECT_EQ(output(gone, s("deleted_path")), s("/keep/x.txt"));
    EXPECT_EQ(tree(s("keep")), QStringList({ s("y/"), s("y/z.txt") }));
}

// On a remote of type local, a path from "/" names that folder for every
// single-item step, as it does for copy and sync; the same path below the
// daemon's working folder (where "loc:abs/..." would land) is never touched.
TEST_F(BatchDataStepsTest, SingleItemStepsKeepAnAbsolutePathOnALocalRemote)
{
    // This remote has no root folder of its own, so a relative path on it is resolved from the
    // daemon's working folder. That is how a lost leading slash would send a step to the wrong
    // tree.
    ASSERT_TRUE(daemon.call(s("config/create"), { { "name", "loc" }, { "type", "local" }, { "parameters", Json::object() } }).ok());
    const QString real = local(s("abs"));
    // real begins with "/", so joining the two gives the place a path without its slash would
    // reach. With a working folder /w and a real folder /r/abs the decoy is /w/r/abs.
    const QString decoy = daemon.workingFolder() + real;
    // Takes a full path, unlike write(), because the decoy lies outside the served root. It
    // returns a bool so that the ASSERT in the test body can stop the whole test.
    const auto put = [](const QString& file, const QByteArray& data) {
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
    };
    const auto entries = [](const QString& folder) {
        QStringList found;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(folder).relativeFilePath(it.next()));
        found.sort();
        return found;
    };
    // Both trees get the same layout, but contents and the name in "list" say which tree they
    // belong to. A step that reads the wrong one is then caught by its result, for example
    // "decoy.txt" in the file list.
    for (const QString& base : { real, decoy }) {
        const QByteArray which = base == real ? "real" : "decoy";
        ASSERT_TRUE(put(base + s("/keep/k.txt"), which));
        ASSERT_TRUE(put(base + s("/one.txt"), which));
        ASSERT_TRUE(put(base + s("/list/") + QString::fromLatin1(which) + s(".txt"), which));
        ASSERT_TRUE(put(base + s("/src.txt"), which));
        ASSERT_TRUE(QDir().mkpath(base + s("/empty/inner")));
    }
    // Taken after both trees are filled and before the first step, so a later difference comes
    // from a step.
    const QStringList decoyBefore = entries(decoy);

    // Each row works on its own item below the base folder, so no row depends on what another one
    // removed or made.
    const struct {
        const char* name;
        DataStepExecutor executor;
        BatchParameters parameters;
        std::function<void(const BatchStepResult&)> check;
    } cases[] = {
        { "purge", &BatchDataSteps::executePurge, { { s("remote"), s("loc") }, { s("path"), real + s("/keep") } },
          [&](const BatchStepResult&) { EXPECT_FALSE(QFileInfo::exists(real + s("/keep"))); } },
        { "delete file", &BatchDataSteps::executeDeleteFile,
          { { s("remote"), s("loc") }, { s("path"), real + s("/one.txt") } },
          [&](const BatchStepResult&) { EXPECT_FALSE(QFileInfo::exists(real + s("/one.txt"))); } },
        { "mkdir", &BatchDataSteps::executeMkdir, { { s("remote"), s("loc") }, { s("path"), real + s("/made") } },
          [&](const BatchStepResult&) { EXPECT_TRUE(QFileInfo(real + s("/made")).isDir()); } },
        { "rmdirs", &BatchDataSteps::executeRmdirs,
          { { s("remote"), s("loc") }, { s("path"), real + s("/empty") }, { s("leave_root"), s("false") } },
          [&](const BatchStepResult&) { EXPECT_FALSE(QFileInfo::exists(real + s("/empty"))); } },
        { "file list", &BatchUtilitySteps::executeFilelist, { { s("remote"), s("loc") }, { s("path"), real + s("/list") } },
          [&](const BatchStepResult& result) { EXPECT_EQ(output(result, s("file_list")), s(R"(["real.txt"])")); } },
        { "copy file", &BatchDataSteps::executeCopyFiles,
          { { s("src_remote"), s("loc") }, { s("src_path"), real + s("/src.txt") }, { s("dst_remote"), s("loc") },
            { s("dst_path"), real + s("/copied") } },
          [&](const BatchStepResult&) { EXPECT_EQ(read(s("abs/copied/src.txt")), "real"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchStepResult result = run(c.executor, c.parameters);
        ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
        c.check(result);
        // Compared after every row, so the trace names the step that touched the decoy.
        EXPECT_EQ(entries(decoy), decoyBefore);
    }
}

TEST_F(BatchDataStepsTest, RmdirsRemovesEmptyFoldersDeepestFirst)
{
    // The rounds build on each other. With the root kept, c and then b go and the count is 2. The
    // second round finds just e/a and counts 1. The last call removes only full/inner, because
    // f.txt keeps "full" and "e" from being empty.
    QDir().mkpath(local(s("e/a/b/c")));
    QDir().mkpath(local(s("e/full/inner")));
    write(s("e/full/f.txt"), "f");
    for (const bool leaveRoot : { true, false }) {
        SCOPED_TRACE(leaveRoot ? "leave root" : "root too");
        const BatchStepResult result = run(&BatchDataSteps::executeRmdirs,
                                           { { s("remote"), s("local") }, { s("path"), s("e/a") },
                                             { s("leave_root"), leaveRoot ? s("TRUE") : s("false") } });
        ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
        EXPECT_EQ(output(result, s("removed_count")), leaveRoot ? s("2") : s("1"));
        EXPECT_EQ(QFileInfo(local(s("e/a"))).isDir(), leaveRoot);
    }
    // No leave_root is given here, and "e" stays in any case because a file remains below it.
    const BatchStepResult result = run(&BatchDataSteps::executeRmdirs, { { s("remote"), s("local") }, { s("path"), s("e") } });
    ASSERT_TRUE(result.success);
    EXPECT_EQ(output(result, s("removed_count")), s("1"));
    EXPECT_EQ(tree(s("e")), QStringList({ s("full/"), s("full/f.txt") }));
}

TEST_F(BatchDataStepsTest, WildcardCopiesSelectByTheirPatterns)
{
    // Each file holds its own source path as content, so the check at the end can tell which
    // source a copy came from.
    for (const char* path : { "w/photos/2024/a.jpg", "w/photos/2024/B.JPG", "w/photos/2024/sub/c.jpg", "w/photos/2024/d.png",
                              "w/docs/top.pdf", "w/docs/x/y/r.pdf", "w/docs/x/s.pdf", "w/a+b(1).txt1", "w/a+b(1).txt",
                              "w/aab1.txt1", "w/data/q/part1.csv" })
        write(s(path), path);
    const struct {
        const char* srcPath;
        const char* dstPath;
        QStringList tree;
        const char* matched;
    } cases[] = {
        { "w/photos/2024/*.JPG", "out1", { s("B.JPG"), s("a.jpg") }, "2" },
        { "w/docs/**/*.pdf", "out2", { s("x/"), s("x/s.pdf"), s("x/y/"), s("x/y/r.pdf") }, "2" },
        { "w/a+b(1).txt?", "out3", { s("a+b(1).txt1") }, "1" },
        // Only names are compared: a wildcard in a folder segment matches nothing.
        { "w/data/*/part?.csv", "out4", {}, "0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.srcPath);
        const BatchStepResult result
            = run(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s(c.srcPath) },
                                                       { s("dst_remote"), s("local") }, { s("dst_path"), s(c.dstPath) } });
        // A pattern that matches nothing is still a success with a count of 0, as the last row
        // shows. A folder that cannot be listed is an error instead.
        ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
        EXPECT_EQ(output(result, s("matched_count")), s(c.matched));
        EXPECT_EQ(output(result, s("files_transferred")), s(c.matched));
        // A destination that was not created gives an empty tree, which is what the row without a
        // match expects.
        EXPECT_EQ(tree(s(c.dstPath)), c.tree);
    }
    EXPECT_EQ(read(s("out2/x/y/r.pdf")), "w/docs/x/y/r.pdf");
}

TEST_F(BatchDataStepsTest, WildcardCopiesWithAFailedFileOrListingFail)
{
    write(s("p/a.jpg"), "a");
    write(s("p/b.jpg"), "b");
    write(s("p/c.jpg"), "c");
    // A folder in the way of b.jpg makes that one copy fail.
    write(s("blocked/b.jpg/inside.txt"), "i");
    const BatchStepResult partial
        = run(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s("p/*.jpg") },
                                                   { s("dst_remote"), s("local") }, { s("dst_path"), s("blocked") } });
    // One failed file fails the step but does not cut it short. All 3 matches are counted, 2 are
    // transferred, and file_list names just the copied ones.
    EXPECT_FALSE(partial.success);
    EXPECT_EQ(partial.error, s("Failed to copy b.jpg"));
    EXPECT_EQ(output(partial, s("files_transferred")), s("2"));
    EXPECT_EQ(output(partial, s("matched_count")), s("3"));
    EXPECT_EQ(output(partial, s("file_list")), s(R"(["a.jpg","c.jpg"])"));
    // c.jpg comes after the blocked file, so its arrival shows that the copy went on past the
    // failure.
    EXPECT_EQ(read(s("blocked/c.jpg")), "c");

    // The source folder does not exist, so the listing itself fails and the step reports that
    // instead of zero matches.
    const BatchStepResult unlisted
        = run(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s("nowhere/*.jpg") },
                                                   { s("dst_remote"), s("local") }, { s("dst_path"), s("out") } });
    EXPECT_FALSE(unlisted.success);
    EXPECT_TRUE(unlisted.error.value_or(QString()).startsWith(s("copyFile failed: "))) << unlisted.error->toStdString();
}

namespace {

// The rclone jobs the job monitor followed (each step's job is registered
// there) since countFollowedJobs.
QSet<qint64>& followedDaemonJobs()
{
    // A static inside a function, so the hook below reaches it without a capture. As a set it
    // keeps one entry per job however often the monitor polls, and its size is the number of
    // distinct jobs.
    static QSet<qint64> jobs;
    return jobs;
}

// Counts from now on (the fixture puts the daemon source back afterwards).
void countFollowedJobs()
{
    followedDaemonJobs().clear();
    // The lambda is itself a coroutine and captures nothing, so it does not depend on the closure
    // staying alive while it is suspended. It notes the id and then passes the daemon's real
    // status on, so jobs end as usual.
    JobStatusSource::getJobStatus = [](qint64 jobId) -> QCoro::Task<JobStatus> {
        followedDaemonJobs().insert(jobId);
        co_return co_await JobStatusSource::daemonGetJobStatus(jobId);
    };
}

} // namespace

// Many files go in one rclone job, and each file's outcome is still its own:
// the one blocked file is named, the others are listed as copied in listing
// order, and only the blocked one is tried again on its own.
TEST_F(BatchDataStepsTest, AWildcardCopyOfManyFilesRunsAsOneJobAndKeepsEachFilesOutcome)
{
    constexpr int kFiles = 150;
    QStringList expected;
    for (int i = 0; i < kFiles; ++i) {
        // The number is padded to three digits so that sorting by name equals counting order. The
        // glob characters are part of the real name: 77 % 7 is 0, so file 77 is "f077 [0]*.txt",
        // the one blocked below.
        const QString name = s("f%1 [%2]*.txt").arg(i, 3, 10, QLatin1Char('0')).arg(i % 7);
        write(s("many/") + name, QByteArray::number(i));
        // The blocked file is left out of what the step should report as copied.
        if (i != 77)
            expected.append(name);
    }
    write(s("many/skip.bin"), "not matched");
    write(s("many/sub/f999.txt"), "not listed");
    // A folder in the way of one file makes that copy fail.
    const QString blocked = s("f077 [0]*.txt");
    write(s("manyout/") + blocked + s("/inside"), "i");
    write(s("manyout/f010 [3]*.txt"), "old text of another size");

    countFollowedJobs();
    const BatchStepResult result
        = run(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s("many/*.txt") },
                                                   { s("dst_remote"), s("local") }, { s("dst_path"), s("manyout") } });
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, s("Failed to copy ") + blocked);
    EXPECT_EQ(output(result, s("matched_count")), QString::number(kFiles));
    EXPECT_EQ(output(result, s("files_transferred")), QString::number(kFiles - 1));
    // Each file holds its number as text, so the total is 10 * 1 + 90 * 2 + 50 * 3 = 340 bytes,
    // less the 2 bytes of the blocked file, which makes 338.
    qint64 bytes = 0;
    for (const QString& name : expected)
        bytes += QFileInfo(local(s("many/") + name)).size();
    EXPECT_EQ(output(result, s("total_size")), QString::number(bytes));
    const Json list = Json::parse(output(result, s("file_list")).toStdString());
    QStringList listed;
    for (const Json& name : list)
        listed.append(QString::fromStdString(name.get<std::string>()));
    // Order and content are checked apart, so a failure shows whether the list was out of order or
    // had the wrong names.
    QStringList sorted = listed;
    sorted.sort();
    EXPECT_EQ(listed, sorted);
    EXPECT_EQ(listed, expected);
    // The old text at this name had to be replaced, and the brackets and star had to be taken as
    // plain characters for the copy to land on the same file.
    EXPECT_EQ(read(s("manyout/f010 [3]*.txt")), "10");
    EXPECT_EQ(read(s("manyout/f149 [2]*.txt")), "149");
    EXPECT_FALSE(QFileInfo::exists(local(s("manyout/skip.bin"))));
    EXPECT_FALSE(QFileInfo::exists(local(s("manyout/sub"))));
    // One job for the folder and one more for the blocked file alone.
    EXPECT_EQ(followedDaemonJobs().size(), 2);

    // Run again with nothing in the way: every file is there already and the
    // step succeeds in one job.
    QDir(local(s("manyout/") + blocked)).removeRecursively();
    // Clears the set, so the count at the end covers the second run alone.
    countFollowedJobs();
    const BatchStepResult second
        = run(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s("many/*.txt") },
                                                   { s("dst_remote"), s("local") }, { s("dst_path"), s("manyout") } });
    ASSERT_TRUE(second.success) << second.error.value_or(QString()).toStdString();
    // Files that were already in place count as transferred too: just one was missing, yet the
    // output gives all 150.
    EXPECT_EQ(output(second, s("files_transferred")), QString::number(kFiles));
    EXPECT_EQ(read(s("manyout/") + blocked), "77");
    EXPECT_EQ(followedDaemonJobs().size(), 1);
}

// The copy's filter is one alternation per folder: names with the
// characters that rule uses (",", "{", "}", "\\") and the glob characters are
// copied, and only they, from every folder a recursive pattern reaches.
TEST_F(BatchDataStepsTest, AWildcardCopyMatchesNamesWithTheFiltersOwnCharactersExactly)
{
    // The five names lie in three folders, deep/p, deep/x and deep/x/y, so the filter has to hold
    // for each folder with the characters escaped. "d\\e.log" has a single backslash on disk.
    const QStringList picked { s("deep/p/a,b.log"), s("deep/p/{c}.log"), s("deep/x/d\\e.log"), s("deep/x/f*,{g}.log"),
                               s("deep/x/y/h[1].log") };
    for (const QString& path : picked)
        write(path, path.toUtf8());
    // The pattern has to match up to the end of the name, so ".log" in the middle is not enough.
    write(s("deep/p/a.log.bak"), "no");
    write(s("deep/x/c}.txt"), "no");
    write(s("deep/top.log"), "no: a recursive pattern starts one folder down");
    const BatchStepResult result
        = run(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s("deep/**/*.log") },
                                                   { s("dst_remote"), s("local") }, { s("dst_path"), s("deepout") } });
    ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
    EXPECT_EQ(output(result, s("files_transferred")), s("5"));
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(tree(s("deepout")), (QStringList { s("p/"), s("p/a,b.log"), s("p/{c}.log"), s("x/"), s("x/d\\e.log"),
                                                 s("x/f*,{g}.log"), s("x/y/"), s("x/y/h[1].log") }));
    // The content is the source path, so this shows that the odd name was matched to its own file
    // and not to a neighbour that a wider reading would also take.
    EXPECT_EQ(read(s("deepout/x/f*,{g}.log")), "deep/x/f*,{g}.log");
}

// Names that a list of paths or a filter rule reads as something else: a
// rule prefix ("- ", "+ ", "!"), a comment mark ("#", ";"), blanks at either
// end, glob and regex characters, a line break, letters outside ASCII in
// either normal form. Each is copied in the one job, at top level and in
// folders with such names too, and only the files the pattern selects.
TEST_F(BatchDataStepsTest, AWildcardCopyTakesNamesThatListsAndRulesReadSpecially)
{
    // Every name is also the content of its file, preceded by the folder for the nested ones, so a
    // copy under the wrong name differs in its bytes and not only in the tree.
    const QStringList names { s("-dash"), s("- dash space"), s("+ plus space"), s("!"), s("!bang"), s("#hash"),
                              s(";semi"), s(" lead space"), s("trail space "), s("two  spaces"), s("q?.txt"),
                              s("**"), s("a,b{c}[d]*e"), s("back\\slash"), s("^$.|()+"), s("new\nline"),
                              s("caf\u00e9 \u65e5\u672c \U0001F389"), s("cafe\u0301") };
    const QStringList folders { s("- sub [x]"), s("#\u00fcn\u00ef {a,b}") };
    for (const QString& name : names) {
        write(s("odd/") + name, name.toUtf8());
        for (const QString& folder : folders)
            write(s("odd/") + folder + QLatin1Char('/') + name, (folder + name).toUtf8());
    }
    QStringList top = names;
    top.sort();
    // The expected tree has one entry for each folder and one for each file in it, so 18 names in
    // 2 folders give 36 files and 38 entries.
    QStringList nested;
    for (const QString& folder : folders) {
        nested.append(folder + QLatin1Char('/'));
        for (const QString& name : names)
            nested.append(folder + QLatin1Char('/') + name);
    }
    nested.sort();
    const struct {
        const char* srcPath;
        const char* dstPath;
        QStringList tree;
    } cases[] = {
        // Top level only: the folders' files are not listed.
        { "odd/*", "oddout1", top },
        // Every folder below, none of the top-level files.
        { "odd/**/*", "oddout2", nested },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.srcPath);
        // Reset for each pattern, because the check at the end of the loop expects one job per
        // copy and not one for all.
        countFollowedJobs();
        const BatchStepResult result
            = run(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s(c.srcPath) },
                                                       { s("dst_remote"), s("local") }, { s("dst_path"), s(c.dstPath) } });
        ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
        // Folder entries end in "/" and are not transfers, so they are left out: of the 38 nested
        // entries 36 are counted.
        const qsizetype files = std::count_if(c.tree.begin(), c.tree.end(), [](const QString& entry) {
            return !entry.endsWith(QLatin1Char('/'));
        });
        EXPECT_EQ(output(result, s("files_transferred")), QString::number(files));
        EXPECT_EQ(tree(s(c.dstPath)), c.tree);
        for (const QString& entry : c.tree) {
            if (entry.endsWith(QLatin1Char('/')))
                continue;
            // The expected bytes come from the source at the same relative path, since both
            // patterns keep the path below "odd".
            EXPECT_EQ(read(s(c.dstPath) + QLatin1Char('/') + entry), read(s("odd/") + entry)) << entry.toStdString();
        }
        // The filter let every file through: none needed a copy of its own.
        EXPECT_EQ(followedDaemonJobs().size(), 1);
    }
}

// A recursive pattern without a folder part puts every file in the
// destination by its name: one job per source folder.
TEST_F(BatchDataStepsTest, AFlatteningWildcardCopyRunsOneJobPerSourceFolder)
{
    // Without a fixed folder the search starts at the root of the remote. The three files lie in
    // two folders, flat/a and flat/b/c, and that gives the two jobs checked at the end.
    write(s("flat/a/one.pdf"), "1");
    write(s("flat/a/two.pdf"), "2");
    write(s("flat/b/c/three.pdf"), "3");
    countFollowedJobs();
    const BatchStepResult result
        = run(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s("**/*.pdf") },
                                                   { s("dst_remote"), s("local") }, { s("dst_path"), s("flatout") } });
    ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
    EXPECT_EQ(output(result, s("files_transferred")), s("3"));
    // The folders are gone from the result, unlike in a recursive copy with a fixed folder, which
    // keeps the path below it.
    EXPECT_EQ(tree(s("flatout")), QStringList({ s("one.pdf"), s("three.pdf"), s("two.pdf") }));
    EXPECT_EQ(followedDaemonJobs().size(), 2);
}

// A step goes on as soon as its rclone job has ended, not at the job
// monitor's next cycle: with the monitor's cycles a minute apart, a wildcard
// copy of a few files still ends within seconds.
TEST_F(BatchDataStepsTest, AStepGoesOnWhenItsJobEndsNotAtTheMonitorsNextCycle)
{
    JobStatusNotifier::Timing timing = fastTiming();
    timing.firstCycle = std::chrono::minutes(1);
    timing.cycle = std::chrono::minutes(1);
    timing.statusInterval = std::chrono::minutes(1);
    // The monitor has to be rebuilt with the slow timing before the step starts, or the step would
    // be followed at the fast pace and prove nothing.
    resetSingletons(timing);
    for (int i = 0; i < 20; ++i)
        write(s("soon/f%1.txt").arg(i), QByteArray::number(i));
    const auto started
        = start(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s("soon/*.txt") },
                                                     { s("dst_remote"), s("local") }, { s("dst_path"), s("soonout") } });
    // Twenty seconds is far below the one-minute cycle, so a result within this wait cannot have
    // come from the monitor's next round.
    ASSERT_TRUE(waitUntil([&] { return started->result.has_value(); }, 20000));
    ASSERT_TRUE(started->result->success) << started->result->error.value_or(QString()).toStdString();
    EXPECT_EQ(output(*started->result, s("files_transferred")), s("20"));
    EXPECT_EQ(read(s("soonout/f19.txt")), "19");
}

TEST_F(BatchDataStepsTest, SingleFileCopiesNameTheirDestination)
{
    write(s("f/report.txt"), "report");
    QDir().mkpath(local(s("backup.2024")));
    // A folder that exists wins over the look of its name, so "backup.2024" takes the file inside
    // although looksLikeFile accepts that name. Where nothing exists yet, "archive/report.v2"
    // renames the copy, ".old" becomes a folder, and an empty path is the remote's root.
    const struct {
        const char* dstPath;
        const char* landed;
    } cases[] = {
        { "backup.2024", "backup.2024/report.txt" }, // an existing folder that looks like a file
        { "archive/report.v2", "archive/report.v2" },
        { "archive/.old", "archive/.old/report.txt" },
        { "", "report.txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dstPath);
        const BatchStepResult result
            = run(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s("f/report.txt") },
                                                       { s("dst_remote"), s("local") }, { s("dst_path"), s(c.dstPath) } });
        ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
        // The output gives the full path of the file that landed and not the destination as the
        // step was given it.
        EXPECT_EQ(output(result, s("dst_path")), s(c.landed));
        EXPECT_EQ(output(result, s("files_transferred")), s("1"));
        EXPECT_EQ(read(s(c.landed)), "report");
    }
    const BatchStepResult missing
        = run(&BatchDataSteps::executeCopyFiles, { { s("src_remote"), s("local") }, { s("src_path"), s("f/none.txt") },
                                                   { s("dst_remote"), s("local") }, { s("dst_path"), s("x") } });
    // A missing source fails the step, yet the outputs are still filled, with a count of "0".
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(output(missing, s("files_transferred")), s("0"));
}

// The step editor offers every output of the engine's table; each one is
// filled when the step runs (is_success is the runner's own).
TEST_F(BatchDataStepsTest, EveryOfferedOutputIsFilled)
{
    write(s("o/report.txt"), "report");
    write(s("o/purge/p.txt"), "p");
    write(s("o/del/d.txt"), "d");
    QDir().mkpath(local(s("o/empty/a/b")));
    // type only picks the list of offered outputs, and executor is what runs, so the two must be
    // kept in step by hand. copyFile appears twice because a single file and a wildcard have to
    // fill the same outputs.
    const struct {
        BatchStepType type;
        DataStepExecutor executor;
        BatchParameters parameters;
    } cases[] = {
        { BatchStepType::copyFile, &BatchDataSteps::executeCopyFiles,
          { { s("src_remote"), s("local") }, { s("src_path"), s("o/report.txt") }, { s("dst_remote"), s("local") },
            { s("dst_path"), s("o/copy") } } },
        { BatchStepType::copyFile, &BatchDataSteps::executeCopyFiles,
          { { s("src_remote"), s("local") }, { s("src_path"), s("o/*.txt") }, { s("dst_remote"), s("local") },
            { s("dst_path"), s("o/copies") } } },
        { BatchStepType::purge, &BatchDataSteps::executePurge, { { s("remote"), s("local") }, { s("path"), s("o/purge") } } },
        { BatchStepType::rmdirs, &BatchDataSteps::executeRmdirs, { { s("remote"), s("local") }, { s("path"), s("o/empty") } } },
        { BatchStepType::deleteFile, &BatchDataSteps::executeDeleteFile,
          { { s("remote"), s("local") }, { s("path"), s("o/del/d.txt") } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((batchStepTypeName(c.type) + u' ' + c.parameters.value(s("src_path")) + c.parameters.value(s("path"))).toStdString());
        const BatchStepResult result = run(c.executor, c.parameters);
        ASSERT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
        // Only the presence of a name is checked here, since the other tests compare values.
        for (const QString& name : VariableResolver::outputsForType(batchStepTypeName(c.type))) {
            if (name != s("is_success")) {
                EXPECT_TRUE(result.outputs.contains(name)) << name.toStdString();
            }
        }
    }
}

// rclone lets the first 4 MiB through at full speed, so the slowed files are
// larger than that.
TEST_F(BatchDataStepsTest, CancellingStopsTheRunningRcloneJob)
{
    // At 10K the 4 MiB left after the fast start would take about 4096 / 10 = 410 seconds, far
    // longer than the 30-second wait, so a step that ends in time was stopped and did not finish
    // by itself.
    write(s("slow/one.bin"), QByteArray(8 * 1024 * 1024, 'x'));
    const struct {
        const char* name;
        DataStepExecutor executor;
        BatchParameters parameters;
        bool daemonLimit;
    } cases[] = {
        { "copy folder with its own limit", &BatchDataSteps::executeCopyFolder,
          { { s("src_remote"), s("local") }, { s("src_path"), s("slow") }, { s("dst_remote"), s("mem") },
            { s("dst_path"), s("slow1") }, { s("_bwLimit"), s("10K") } }, false },
        { "single file under the daemon's limit", &BatchDataSteps::executeCopyFiles,
          { { s("src_remote"), s("local") }, { s("src_path"), s("slow/one.bin") }, { s("dst_remote"), s("mem") },
            { s("dst_path"), s("slow2") } }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.daemonLimit) {
            ASSERT_TRUE(daemon.call("core/bwlimit", { { "rate", "10K" } }).ok());
        }
        // The runner has no steps. It is there to receive the job id from the executor started
        // below and to carry the cancel to it.
        BatchJobRunner runner(batchOf({}), {});
        const auto started = start(c.executor, c.parameters, &runner);
        ASSERT_TRUE(waitUntil([&] { return runner.currentJobId().has_value() || started->result; }));
        ASSERT_TRUE(runner.currentJobId());
        // Copied out before the cancel, so that the status query below does not depend on the
        // runner still holding the id.
        const qint64 jobId = *runner.currentJobId();
        runner.cancel();
        ASSERT_TRUE(waitUntil([&] { return started->result.has_value(); }, 30000));
        EXPECT_FALSE(started->result->success);
        const auto status = daemon.call("job/status", { { "jobid", jobId } });
        // The fallbacks are the failing values, finished false and success true, so an answer
        // without these fields cannot pass as a cancelled job.
        EXPECT_TRUE(status.body.value("finished", false));
        EXPECT_FALSE(status.body.value("success", true));
        // This limit was set by the test itself and no hold gives it back. In the other row the
        // "off" checked below comes from the step releasing its own limit.
        if (c.daemonLimit) {
            ASSERT_TRUE(daemon.call("core/bwlimit", { { "rate", "off" } }).ok());
        }
        EXPECT_EQ(bwLimit().value("rate", std::string()), "off");
    }
}

TEST_F(BatchDataStepsTest, AWaitThatReachesItsLimitStopsTheJobBeforeTheRetry)
{
    // Two seconds are far too few for 8 MiB at 10K, so both attempts, the first one and its single
    // retry, run into the limit.
    BatchJobWaits::limitOverride = std::chrono::seconds(2);
    write(s("slow/one.bin"), QByteArray(8 * 1024 * 1024, 'x'));
    BatchJobRunner runner(batchOf({ step(s("cp"), BatchStepType::copyFolder, 0,
                                         { { s("src_remote"), s("local") }, { s("src_path"), s("slow") },
                                           { s("dst_remote"), s("mem") }, { s("dst_path"), s("slow") },
                                           { s("_bwLimit"), s("10K") }, { s("error_policy"), s("retry") },
                                           { s("retry_count"), s("1") }, { s("retry_delay_sec"), s("0") } }) }),
                          BatchDataSteps::executors());
    QList<qint64> stopped;
    // Replaces the runner's way of stopping a job to record the ids, and still cancels for real,
    // because the status checks below look at the daemon.
    runner.stopJob = [&stopped](qint64 jobId) {
        stopped.append(jobId);
        return API::cancelJob(jobId);
    };
    std::optional<bool> firstEndedAtRetry;
    QStringList failures;
    // The daemon is asked at the moment the retry is announced. If the first job were still
    // running then, two transfers would write to the same destination. The optional stays empty if
    // no retry is announced, and the later comparison with true fails in that case too.
    QObject::connect(&runner, &BatchJobRunner::stepProgress, [&](double, const QString& message) {
        if (message.startsWith(s("Retrying")) && !stopped.isEmpty())
            firstEndedAtRetry = daemon.call("job/status", { { "jobid", stopped.first() } }).body.value("finished", false);
    });
    QObject::connect(&runner, &BatchJobRunner::stepFailed,
                     [&](const QString&, const QString& error) { failures.append(error); });
    bool closed = false;
    QObject::connect(&runner, &BatchJobRunner::closed, [&] { closed = true; });
    EXPECT_FALSE(awaitTask(runner.execute()));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    // Two attempts time out, but just one failure is reported, since the first one led to a retry.
    EXPECT_EQ(failures, QStringList({ s("Timeout waiting for Copy to complete") }));
    // Stopped as an ASSERT, because the lines below read both entries of the list.
    ASSERT_EQ(stopped.size(), 2);
    EXPECT_NE(stopped.at(0), stopped.at(1));
    EXPECT_EQ(firstEndedAtRetry, true);
    EXPECT_TRUE(daemon.call("job/status", { { "jobid", stopped.at(1) } }).body.value("finished", false));
    EXPECT_EQ(bwLimit().value("rate", std::string()), "off");
}

QCoro::Task<JobStatus> dataStepUnreadableStatus(qint64)
{
    // Thrown inside a coroutine, so the monitor meets it when it awaits the status, as it would a
    // failed request. The co_return below only makes the function a coroutine.
    throw std::runtime_error("status unreadable");
    co_return JobStatus {};
}

// The monitor gives up after a few failed polls: the step fails then, not
// after its day-long limit, and the job it no longer follows is stopped.
TEST_F(BatchDataStepsTest, AJobTheMonitorGivesUpOnFailsTheStepAtOnceAndIsStopped)
{
    write(s("slow/one.bin"), QByteArray(8 * 1024 * 1024, 'x'));
    // Only the monitor's source of status is replaced. The direct calls to the daemon further down
    // still give the job's real state.
    JobStatusSource::getJobStatus = [](qint64 jobId) { return dataStepUnreadableStatus(jobId); };
    BatchJobRunner runner(batchOf({}), {});
    std::optional<qint64> jobId;
    const auto started = start(&BatchDataSteps::executeCopyFolder,
                               { { s("src_remote"), s("local") }, { s("src_path"), s("slow") }, { s("dst_remote"), s("mem") },
                                 { s("dst_path"), s("slow") }, { s("_bwLimit"), s("10K") } },
                               &runner);
    // The id is noted while polling, because the runner may no longer hold one when the step has
    // ended. The same condition ends the wait as soon as the result is in.
    ASSERT_TRUE(waitUntil([&] {
        if (runner.currentJobId())
            jobId = runner.currentJobId();
        return started->result.has_value();
    }, 30000));
    EXPECT_FALSE(started->result->success);
    EXPECT_TRUE(started->result->error.value_or(QString()).startsWith(s("Job monitoring failed")))
        << started->result->error.value_or(QString()).toStdString();
    ASSERT_TRUE(jobId);
    // The result can arrive before rclone has finished stopping the job, so the end is polled and
    // not checked once.
    ASSERT_TRUE(waitUntil([&] {
        return daemon.call("job/status", { { "jobid", *jobId } }).body.value("finished", false);
    }));
    // The step's own limit is given back on this way out as well, although no status of the job
    // could be read.
    EXPECT_EQ(bwLimit().value("rate", std::string()), "off");
}

} // namespace
