// The file list and check steps: against the real rclone daemon (a real
// folder with hostile file names fed to a shell command; a folder that cannot
// be listed; the daemon's missing operations/check), and against the loopback
// fake answering as a newer rclone that has operations/check.
#include "core/jobs/job_monitor_support.h"

#include "batch/batch_check.h"
#include "batch/batch_job_runner.h"
#include "batch/batch_utility_steps.h"

#include "support/api_test_fixture.h"
#include "support/fake_http_server.h"
#include "rc/embedded_daemon_state.h"
#include "support/rclone_daemon_fixture.h"
#include "support/text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

using namespace cirrodesk;
using namespace cirrodesk::test;
using Json = nlohmann::ordered_json;

namespace {

// An output the step did not write is converted from an invalid QVariant, so looking up an absent
// name does not break the test.
QString checkOutput(const BatchStepResult& result, const char* name)
{
    return batchOutputText(result.outputs.find(s(name)).value_or(QVariant()));
}

BatchStep checkStepOf(const QString& id, BatchStepType type, qint64 order, BatchParameters parameters)
{
    BatchStep step;
    step.id = id;
    step.type = type;
    step.order = order;
    step.parameters = std::move(parameters);
    return step;
}

// An empty list is fine for tests that call a step directly and need the runner only to hold the
// current job and to cancel it.
BatchJob checkBatchOf(const QList<BatchStep>& steps)
{
    BatchJob job;
    job.id = 1;
    job.title = s("checks");
    job.setSteps(steps);
    return job;
}

// Runs the steps against a real daemon process. Its remote "local" has localRoot() as its root, so
// a file made with write("names/a") is found by a step as path "names" on that remote.
class BatchFileListDaemonTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without its daemon.
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
    }

    QString local(const QString& path) const { return daemon.localRoot() + u'/' + path; }

    // Creates the parent folders as needed. The file is closed when the function returns, which
    // flushes the bytes before the daemon looks at them. A failed open ends only this function,
    // not the test that called it.
    void write(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(local(path)).path());
        QFile file(local(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // Every file below the folder, relative.
    static QStringList everything(const QString& folder)
    {
        QStringList entries;
        // Folders are listed as well as files, and hidden entries too, so that anything a command
        // creates shows up. The iterator promises no order, hence the sort.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.append(QDir(folder).relativeFilePath(it.next()));
        entries.sort();
        return entries;
    }

    RcloneDaemonFixture daemon;
    // Working folder of the shell step. It starts empty, so an entry found there later came from
    // the command.
    QString work = environment.makeDir(s("work"));
};

TEST_F(BatchFileListDaemonTest, HostileFileNamesListedThenEchoedRunNothing)
{
    // Unquoted in a shell, the first name would end the echo at the semicolon and run "touch y",
    // and the second would run it as a command substitution. Either would leave a file "y" behind.
    write(s("names/x;touch y"), "1");
    write(s("names/$(touch y)"), "22");
    write(s("names/photo.jpg"), "333");
    QDir().mkpath(local(s("names/sub")));

    // The second step takes its text from the outputs of the first through the placeholders, so
    // the listing has to come first in the order.
    BatchJobRunner runner(checkBatchOf({
                              checkStepOf(s("step1"), BatchStepType::filelist, 0,
                                          { { s("remote"), s("local") }, { s("path"), s("names") } }),
                              checkStepOf(s("step2"), BatchStepType::shellCommand, 1,
                                          { { s("command"), s("echo {{step1.file_list}}; echo {{step1.file_count}}") },
                                            { s("working_directory"), work } }),
                          }),
                          batchStepExecutors());
    QStringList failures;
    // Collected only to explain a failed execute() in the message below.
    QObject::connect(&runner, &BatchJobRunner::stepFailed,
                     [&](const QString& id, const QString& error) { failures.append(id + s(": ") + error); });
    EXPECT_TRUE(awaitTask(runner.execute())) << failures.join(u'\n').toStdString();

    const BatchStepResult list = runner.context().stepResults.value(s("step1"));
    // Four entries are the three files and the folder "sub". The size is 1 + 2 + 3 = 6, as the
    // folder adds nothing.
    EXPECT_EQ(checkOutput(list, "file_count"), s("4"));
    EXPECT_EQ(checkOutput(list, "total_size"), s("6"));
    // No pattern was given to the step, so it reports the default it used.
    EXPECT_EQ(checkOutput(list, "pattern"), s("*"));
    const Json names = Json::parse(checkOutput(list, "file_list").toStdString());
    EXPECT_EQ(names.size(), 4u);
    const QString out = checkOutput(runner.context().stepResults.value(s("step2")), "stdout");
    // The names must come out letter for letter. Had the shell run the substitution, its empty
    // output would stand in place of "$(touch y)".
    EXPECT_TRUE(out.contains(s("x;touch y")) && out.contains(s("$(touch y)"))) << out.toStdString();
    // Nothing was created: not in the command's folder, not beside the files.
    EXPECT_EQ(everything(work), QStringList());
    EXPECT_EQ(everything(local(s("names"))),
              QStringList({ s("$(touch y)"), s("photo.jpg"), s("sub"), s("x;touch y") }));
}

TEST_F(BatchFileListDaemonTest, PatternsKeepMatchingEntriesAndAnUnlistableFolderFails)
{
    write(s("pics/photo.jpg"), "12345");
    write(s("pics/a+b.txt"), "1");
    write(s("pics/aab.txt"), "1");
    // A folder whose name matches the photo pattern: it is kept in the list but adds nothing to
    // the size.
    QDir().mkpath(local(s("pics/album.JPG")));
    struct Case {
        const char* pattern;
        const char* kept;
        const char* size;
    };
    // "*.JPG" ignores case and keeps the folder and photo.jpg, 5 bytes in all. "a+b.txt" must be
    // taken literally; as a regular expression it would match aab.txt and miss a+b.txt. An empty
    // pattern keeps everything: 5 + 1 + 1 = 7.
    const Case cases[] = {
        { "*.JPG", R"(["album.JPG","photo.jpg"])", "5" },
        { "a+b.txt", R"(["a+b.txt"])", "1" },
        { "", R"(["a+b.txt","aab.txt","album.JPG","photo.jpg"])", "7" },
    };
    for (const Case& c : cases) {
        // The step is called directly and gets by without a runner.
        const BatchStepResult result = awaitTask(BatchUtilitySteps::executeFilelist(
            nullptr, s("l"), { { s("remote"), s("local") }, { s("path"), s("pics") }, { s("pattern"), s(c.pattern) } }));
        ASSERT_TRUE(result.success) << c.pattern;
        Json kept = Json::parse(checkOutput(result, "file_list").toStdString());
        // Sorting makes the comparison independent of the order in which the daemon lists the
        // folder.
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(QString::fromStdString(kept.dump()), s(c.kept)) << c.pattern;
        EXPECT_EQ(checkOutput(result, "total_size"), s(c.size)) << c.pattern;
    }

    const BatchStepResult missing = awaitTask(
        BatchUtilitySteps::executeFilelist(nullptr, s("l"), { { s("remote"), s("local") }, { s("path"), s("no/such") } }));
    EXPECT_FALSE(missing.success);
    EXPECT_TRUE(missing.error.value_or(QString()).startsWith(s("filelist failed: "))) << missing.error->toStdString();
    EXPECT_TRUE(missing.outputs.isEmpty());
    EXPECT_EQ(awaitTask(BatchUtilitySteps::executeFilelist(nullptr, s("l"), {})).error.value_or(QString()),
              s("Missing required parameters: remote"));
}

TEST_F(BatchFileListDaemonTest, CheckOnADaemonWithoutOperationsCheckComparesThroughItsCheckCommand)
{
    // The embedded daemon, of rclone 1.60.1: it answers no config/paths, so
    // rclone's own commands get the file its supervision started it with.
    controller.selectedConnection()->isInternal = true;
    EmbeddedDaemonState::proven(daemon.port());
    ASSERT_TRUE(Preferences::instance().setString(s("tovir.rcloneConfigLocation"), daemon.configPath()));
    // Between a and b, one file is equal, one differs already in length (1 byte against 2), two
    // exist only in a and one only in b. Both ways that makes 1 + 2 + 1 = 4 differences; one way
    // the extra file in b drops out and 3 remain.
    write(s("a/same.txt"), "1");
    write(s("b/same.txt"), "1");
    write(s("a/differ.txt"), "1");
    write(s("b/differ.txt"), "22");
    write(s("a/only source.txt"), "x");
    write(s("a/sub/deep.txt"), "d");
    write(s("b/only destination.txt"), "y");
    // The order of names in a list is not part of what is tested. Names are split at a comma and a
    // space, so the files of this test must not contain that pair. An empty text stays empty.
    const auto sorted = [](const QString& list) {
        QStringList items = list.split(s(", "), Qt::SkipEmptyParts);
        items.sort();
        return items.join(s(", "));
    };
    // An empty flags text means that the parameter is left out altogether; otherwise it is the
    // text of a JSON array.
    struct Case {
        const char* name;
        const char* source;
        const char* flags;
        bool success;
        const char* status;
        const char* count;
        const char* missingOnSrc;
        const char* missingOnDst;
        const char* differ;
    };
    const Case cases[] = {
        { "differences on both sides", "a", "", false, "different", "4", "only destination.txt",
          "only source.txt, sub/deep.txt", "differ.txt" },
        { "one way: the destination's extra file is no difference", "a", R"(["--one-way"])", false, "different", "3",
          "", "only source.txt, sub/deep.txt", "differ.txt" },
        { "a folder against itself", "b", "", true, "ok", "0", "", "", "" },
    };
    for (const Case& c : cases) {
        // Each case gets a new runner, so a job id left by one cannot show up in the next. It
        // needs no executors, because the step is called directly.
        BatchJobRunner runner(checkBatchOf({}), {});
        BatchParameters parameters { { s("src_remote"), s("local") }, { s("src_path"), s(c.source) },
                                     { s("dst_remote"), s("local") }, { s("dst_path"), s("b") } };
        if (*c.flags)
            parameters.set(s("_flags"), s(c.flags));
        const BatchStepResult result = awaitTask(BatchUtilitySteps::executeCheck(&runner, s("c"), parameters));
        EXPECT_EQ(result.success, c.success) << c.name << ": " << result.error.value_or(QString()).toStdString();
        EXPECT_EQ(checkOutput(result, "status"), s(c.status)) << c.name;
        EXPECT_EQ(checkOutput(result, "difference_count"), s(c.count)) << c.name;
        EXPECT_EQ(sorted(checkOutput(result, "missing_on_src")), s(c.missingOnSrc)) << c.name;
        EXPECT_EQ(sorted(checkOutput(result, "missing_on_dst")), s(c.missingOnDst)) << c.name;
        EXPECT_EQ(checkOutput(result, "differ"), s(c.differ)) << c.name;
        if (!c.success) {
            // Found differences make the step fail, with the same number in the error as in the
            // count output, for example "Found 4 differences".
            EXPECT_EQ(result.error, s("Found %1 differences").arg(s(c.count))) << c.name;
        }
        // The job id must be gone once the step returns, or a later cancel() would aim at a check
        // that has already ended.
        EXPECT_FALSE(runner.currentJobId().has_value());
    }

    // A source rclone cannot read fails with rclone's own reason, not with
    // its missing method.
    BatchJobRunner runner(checkBatchOf({}), {});
    const BatchStepResult missing = awaitTask(BatchUtilitySteps::executeCheck(
        &runner, s("c"),
        { { s("src_remote"), s("local") }, { s("src_path"), s("nowhere") }, { s("dst_remote"), s("local") }, { s("dst_path"), s("b") } }));
    EXPECT_FALSE(missing.success);
    const QString error = missing.error.value_or(QString());
    EXPECT_TRUE(error.startsWith(s("check failed: "))) << error.toStdString();
    EXPECT_FALSE(error.contains(s("operations/check"))) << error.toStdString();
    EXPECT_TRUE(error.contains(s("directory not found"))) << error.toStdString();
    // A check that could not run has no outputs. Differences also mean failure, but there the
    // lists are filled in.
    EXPECT_TRUE(missing.outputs.isEmpty());
}

// rclone 1.60.1 checks only through its check command, a new process whose
// memory remote is empty: a check against one says so before the run rather
// than report the files just copied there missing.
TEST_F(BatchFileListDaemonTest, ACheckAgainstAMemoryRemoteOnADaemonWithoutOperationsCheckSaysSoBeforeTheRun)
{
    controller.selectedConnection()->isInternal = true;
    EmbeddedDaemonState::proven(daemon.port());
    ASSERT_TRUE(Preferences::instance().setString(s("tovir.rcloneConfigLocation"), daemon.configPath()));
    write(s("a/same.txt"), "1");
    // The file really is in the daemon's memory remote, so the refusal below is about the kind of
    // remote and not about an absent folder.
    ASSERT_TRUE(daemon.call("sync/copy", { { "srcFs", "local:a" }, { "dstFs", "mem:copied" } }).ok());
    BatchJobRunner runner(checkBatchOf({}), {});
    const BatchStepResult result = awaitTask(BatchUtilitySteps::executeCheck(
        &runner, s("c"),
        { { s("src_remote"), s("local") }, { s("src_path"), s("a") }, { s("dst_remote"), s("mem") }, { s("dst_path"), s("copied") } }));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, s("check failed: mem: keeps its files in the memory of the running rclone. This rclone can "
                              "do this only in a separate rclone process, which would find that remote empty."));
    // Had the check run in a separate process, same.txt would be listed here as missing.
    EXPECT_TRUE(checkOutput(result, "missing_on_dst").isEmpty());
}

// ---- a newer rclone with operations/check, on the loopback fake -------------

class BatchCheckFakeTest : public ApiFakeServerTest {
protected:
    void SetUp() override
    {
        ApiFakeServerTest::SetUp();
        // The interval is static and so shared by the whole process. TearDown has to set it back
        // to one second, or later tests would poll at this pace too.
        FolderCheckPolling::interval = std::chrono::milliseconds(10);
        server.route("POST", s("/operations/check"), [](const auto&) { return FakeHttpServer::Response::json({ { "jobid", 5 } }); });
        server.route("POST", s("/job/stop"), [](const auto&) { return FakeHttpServer::Response::json(Json::object()); });
    }

    void TearDown() override
    {
        FolderCheckPolling::interval = std::chrono::seconds(1);
        ApiFakeServerTest::TearDown();
    }

    // The job is reported as finished at the first poll. The success argument says whether the job
    // itself ran; whether the folders match is a separate field inside output. A later call
    // replaces the answer, and the handler keeps its own copies because it outlives this call.
    void answerStatus(const Json& output, bool success = true)
    {
        server.route("POST", s("/job/status"), [output, success](const auto&) {
            return FakeHttpServer::Response::json({ { "id", 5 }, { "finished", true }, { "success", success },
                                                    { "error", "" }, { "output", output } });
        });
    }

    BatchStepResult check(BatchParameters extra = {})
    {
        BatchParameters parameters { { s("src_remote"), s("src") }, { s("src_path"), s("p") },
                                     { s("dst_remote"), s("dst") }, { s("dst_path"), s("q") } };
        // Applied after the defaults, so a test can add to them.
        for (const auto& [key, value] : extra.entries())
            parameters.set(key, value);
        return awaitTask(BatchUtilitySteps::executeCheck(&runner, s("c"), parameters));
    }

    BatchJobRunner runner { checkBatchOf({}), {} };
};

TEST_F(BatchCheckFakeTest, SameFoldersPassAndTheOneWayChipBecomesTheChecksOwnSwitch)
{
    // Lists that are absent and a list that is empty must read the same: empty text and a count of
    // 0.
    answerStatus({ { "success", true }, { "status", "ok" }, { "missingOnSrc", Json::array() } });
    const BatchStepResult result = check({ { s("_flags"), s(R"(["--one-way","--checksum"])") } });
    EXPECT_TRUE(result.success) << result.error.value_or(QString()).toStdString();
    EXPECT_EQ(checkOutput(result, "status"), s("ok"));
    EXPECT_EQ(checkOutput(result, "difference_count"), s("0"));
    for (const char* list : { "missing_on_src", "missing_on_dst", "differ", "error_files" })
        EXPECT_EQ(checkOutput(result, list), QString()) << list;
    EXPECT_EQ(checkOutput(result, "src_path"), s("p"));
    const Json body = lastBody(s("/operations/check"));
    // The remote "src" and the path "p" are joined with a colon to form rclone's file system name.
    EXPECT_EQ(body.value("srcFs", std::string()), "src:p");
    // The one-way flag must travel as a parameter of the check itself. It is not one of the
    // general options, so it must not turn up under _config as well.
    EXPECT_EQ(body.value("oneWay", false), true);
    EXPECT_FALSE(body.contains("download"));
    EXPECT_FALSE(body.value("_config", Json::object()).contains("one-way")) << body.dump();
    EXPECT_FALSE(runner.currentJobId().has_value());
}

TEST_F(BatchCheckFakeTest, DifferencesFailTheStepWithTheirCountAndLists)
{
    // The count comes from the lists: two missing plus one differing make 3. The "error" entry is
    // a string instead of a list, so it adds nothing and its output stays empty. The message is
    // the step's own wording, not the daemon's status text.
    answerStatus({ { "success", false }, { "status", "3 differences found" },
                   { "missingOnDst", { "a.txt", "b/c.txt" } }, { "differ", { "d.bin" } }, { "error", "not a list" } });
    const BatchStepResult result = check();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error.value_or(QString()), s("Found 3 differences"));
    EXPECT_EQ(checkOutput(result, "status"), s("different"));
    EXPECT_EQ(checkOutput(result, "missing_on_dst"), s("a.txt, b/c.txt"));
    EXPECT_EQ(checkOutput(result, "differ"), s("d.bin"));
    EXPECT_EQ(checkOutput(result, "error_files"), QString());

    // Failure without a single listed file is not a difference but an error, and the daemon's
    // status text becomes the message.
    answerStatus({ { "success", false }, { "status", "hashes unavailable" } });
    const BatchStepResult noList = check();
    EXPECT_EQ(noList.error.value_or(QString()), s("hashes unavailable"));
    EXPECT_EQ(checkOutput(noList, "status"), s("error"));
}

TEST_F(BatchCheckFakeTest, SixUnreadableStatusesInARowEndTheCheck)
{
    // This body is no job status, so each poll fails to read one.
    server.route("POST", s("/job/status"), [](const auto&) { return FakeHttpServer::Response::text("Bad Gateway", 502); });
    const BatchStepResult result = check();
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.error.value_or(QString()).startsWith(s("check failed: "))) << result.error->toStdString();
    // Exactly six requests: five bad answers are tolerated and the sixth ends the check, so a
    // daemon that stays unreadable cannot keep the step waiting for good.
    EXPECT_EQ(server.requestsTo(s("/job/status")).size(), 6);
    EXPECT_TRUE(result.outputs.isEmpty());
}

TEST_F(BatchCheckFakeTest, CancellingStopsTheChecksJob)
{
    // The job never finishes, so only the cancel can end the wait.
    server.route("POST", s("/job/status"), [](const auto&) {
        return FakeHttpServer::Response::json({ { "id", 5 }, { "finished", false }, { "success", false }, { "error", "" } });
    });
    // Shared with the coroutine, which may still write its result after a failed assertion has
    // ended the test body.
    auto result = std::make_shared<std::optional<BatchStepResult>>();
    // The lambda captures nothing and takes what it needs as parameters. The closure is gone at
    // the end of this statement while the coroutine is still suspended; captures would die with
    // it, but parameters live in the coroutine's frame.
    [](std::shared_ptr<std::optional<BatchStepResult>> into, QPointer<BatchJobRunner> r) -> QCoro::Task<void> {
        BatchParameters parameters { { QStringLiteral("src_remote"), QStringLiteral("src") },
                                     { QStringLiteral("dst_remote"), QStringLiteral("dst") } };
        QCoro::Task<BatchStepResult> checking = BatchUtilitySteps::executeCheck(r, QStringLiteral("c"), parameters);
        *into = co_await std::move(checking);
    }(result, &runner);
    // A second poll shows that the job was started and is being watched, so the cancel meets a
    // check in progress.
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.requestsTo(s("/job/status")).size() >= 2; }, 15000));
    EXPECT_EQ(runner.currentJobId(), std::optional<qint64>(5));
    runner.cancel();
    ASSERT_TRUE(QTest::qWaitFor([result] { return result->has_value(); }, 15000));
    EXPECT_EQ((*result)->error.value_or(QString()), s("Cancelled by user"));
    ASSERT_FALSE(server.requestsTo(s("/job/stop")).isEmpty());
    // The stop request must name the job from the start answer; ending the wait alone would leave
    // the check running in the daemon.
    EXPECT_EQ(lastBody(s("/job/stop")).value("jobid", 0), 5);
    EXPECT_FALSE(runner.currentJobId().has_value());
}

TEST(BatchCheckReportTest, ReportReadsOnlyWhatIsThere)
{
    // Each field has an unexpected shape. The text "true" does not count as true, the number 7
    // becomes the text "7", the list item 1 becomes "1", and null gives an empty list. The count
    // is therefore 2 + 0 = 2.
    const CheckReport report = CheckReport::fromOutput(
        { { "success", "true" }, { "status", 7 }, { "missingOnSrc", { "x", 1 } }, { "differ", nullptr } });
    EXPECT_FALSE(report.success);
    EXPECT_EQ(report.status, s("7"));
    EXPECT_EQ(report.missingOnSrc, QStringList({ s("x"), s("1") }));
    EXPECT_EQ(report.differenceCount(), 2);

    // Flags are sorted into two places: the download flag sets a switch of the check and stays out
    // of the config, while the size-only flag goes into the config under its name without the
    // dashes.
    const CheckStepOptions options = checkStepOptions({ { s("_flags"), s(R"(["--download","--size-only"])") } });
    EXPECT_TRUE(options.download);
    EXPECT_FALSE(options.oneWay);
    ASSERT_TRUE(options.config.has_value());
    EXPECT_TRUE(options.config->contains(s("size-only")));
    EXPECT_FALSE(options.config->contains(s("download")));
}

} // namespace
