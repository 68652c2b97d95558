// The shell command and sleep steps with the real system shell: exit codes,
// the time limit and the cancel that take the whole process group with them,
// values of earlier steps that never become shell text, the environment a
// command does not see, the cut of a long output, a command that neither
// outlives its window nor runs twice after the window was killed; the
// sleep's ticks.
#include "core/batch/batch_runner_support.h"

#include "base/process_util.h"
#include "batch/batch_run.h"
#include "batch/batch_run_lock.h"
#include "batch/batch_utility_steps.h"

#include "support/child_process.h"
#include "support/temp_environment.h"
#include "support/text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <unistd.h>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// The processes whose process group is pgid (zombies excluded).
QStringList shellGroupMembers(qint64 pgid)
{
    QStringList members;
    for (const QString& entry : QDir(s("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(s("/proc/") + entry + s("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(stat.readAll());
        // pid (comm) state ppid pgrp ...: comm may hold blanks, so read after ")".
        const QStringList fields = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
        if (fields.size() > 2 && fields.at(2).toLongLong() == pgid && fields.at(0) != QLatin1String("Z"))
            members.append(entry);
    }
    return members;
}

qint64 shellPidIn(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    return in.readAll().trimmed().toLongLong();
}

// Claims batch job 7 and runs a shell step of it that keeps a command in
// the background, in the folder given; once it runs, either waits to be
// killed ("kill") or returns from main while the step still runs ("exit").
int shellStepWindowChildMain(const QStringList& arguments)
{
    BatchRunLock::folderOverride = arguments.value(0);
    const QString work = arguments.value(1);
    const bool exitWhileRunning = arguments.value(2) == QLatin1String("exit");
    if (!BatchRuns::claim(7))
        return 2;
    BatchJob job;
    job.id = 7;
    auto* runner = new BatchJobRunner(job, {}, QCoreApplication::instance());
    const BatchParameters parameters { { s("command"), s("echo $$ > pid; sleep 300 & echo $! > bg; wait") },
                                       { s("working_directory"), work } };
    QCoro::Task<BatchStepResult> running
        = BatchUtilitySteps::executeShellCommand(QPointer<BatchJobRunner>(runner), s("sh"), parameters);
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, work, exitWhileRunning] {
        if (shellPidIn(work + s("/pid")) <= 0 || shellPidIn(work + s("/bg")) <= 0)
            return;
        poll->stop();
        reportToParent(s("running"));
        if (exitWhileRunning)
            QCoreApplication::exit(0);
    });
    poll->start(20);
    QTimer::singleShot(std::chrono::seconds(120), [] { QCoreApplication::exit(3); });
    return QCoreApplication::exec();
}

const ChildMainRegistration shellStepWindowChildRegistration("shell_step_window", &shellStepWindowChildMain);

QString shellOutput(const BatchStepResult& result, const char* name)
{
    return batchOutputText(result.outputs.find(s(name)).value_or(QVariant()));
}

class BatchShellStepTest : public BatchRunnerTest {
protected:
    ~BatchShellStepTest() override
    {
        BatchShellLimits::keptOutputBytes = 1024 * 1024;
        BatchUtilitySteps::sleepTick = std::chrono::seconds(1);
    }

    BatchStepResult shell(const QString& command, BatchParameters extra = {}, QPointer<BatchJobRunner> runner = nullptr)
    {
        BatchParameters parameters { { s("command"), command }, { s("working_directory"), work } };
        for (const auto& [key, value] : extra.entries())
            parameters.set(key, value);
        return awaitTask(BatchUtilitySteps::executeShellCommand(runner, s("sh"), parameters));
    }

    qint64 readPid(const QString& name) const
    {
        QFile file(work + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().trimmed().toLongLong();
    }

    TempEnvironment environment;
    QString work = environment.makeDir(s("work"));
};

TEST_F(BatchShellStepTest, ExitCodeDecidesSuccessAndTheOutputsAreTrimmed)
{
    const BatchStepResult three = shell(s("exit 3"));
    EXPECT_FALSE(three.success);
    EXPECT_EQ(three.error.value_or(QString()), s("Exit code: 3\n"));
    EXPECT_EQ(shellOutput(three, "exit_code"), s("3"));

    const BatchStepResult failing = shell(s("echo out; echo '  bad  ' >&2; exit 2"));
    EXPECT_EQ(failing.error.value_or(QString()), s("Exit code: 2\nbad"));
    EXPECT_EQ(shellOutput(failing, "stdout"), s("out"));

    const BatchStepResult ok = shell(s("pwd"));
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(shellOutput(ok, "stdout"), QDir(work).canonicalPath());
    EXPECT_EQ(shellOutput(ok, "exit_code"), s("0"));
    EXPECT_EQ(shellOutput(ok, "command"), s("pwd"));
    EXPECT_TRUE(QRegularExpression(s(R"(^\d+\.\d\d$)")).match(shellOutput(ok, "execution_time")).hasMatch());

    const BatchStepResult nowhere = shell(s("true"), { { s("working_directory"), work + s("/missing") } });
    EXPECT_FALSE(nowhere.success);
    EXPECT_TRUE(nowhere.error.value_or(QString()).startsWith(s("Failed to execute command: "))) << nowhere.error->toStdString();
    EXPECT_EQ(shellOutput(nowhere, "exit_code"), s("-1"));

    EXPECT_EQ(shell(QString()).error.value_or(QString()), s("Missing required parameter: command"));
}

TEST_F(BatchShellStepTest, TimeLimitKillsEveryProcessTheCommandStarted)
{
    const BatchStepResult result
        = shell(s("echo $$ > pid; sleep 30 & sleep 30; wait"), { { s("timeout_seconds"), s("1") } });
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error.value_or(QString()), s("Command timed out after 1 seconds"));
    EXPECT_EQ(shellOutput(result, "exit_code"), s("-1"));
    EXPECT_EQ(shellOutput(result, "stderr"), s("Timeout"));
    EXPECT_EQ(shellOutput(result, "stdout"), QString());
    const qint64 group = readPid(s("pid"));
    ASSERT_GT(group, 0);
    EXPECT_TRUE(QTest::qWaitFor([group] { return shellGroupMembers(group).isEmpty(); }, 15000))
        << shellGroupMembers(group).join(u' ').toStdString();
}

TEST_F(BatchShellStepTest, CancellingTheBatchKillsTheRunningCommand)
{
    BatchJobRunner runner(batchJobOf({}), {});
    QPointer<BatchJobRunner> pointer(&runner);
    auto result = std::make_shared<std::optional<BatchStepResult>>();
    [](std::shared_ptr<std::optional<BatchStepResult>> into, QPointer<BatchJobRunner> r, BatchParameters p) -> QCoro::Task<void> {
        QCoro::Task<BatchStepResult> running = BatchUtilitySteps::executeShellCommand(r, QStringLiteral("sh"), p);
        *into = co_await std::move(running);
    }(result, pointer, { { s("command"), s("echo $$ > pid; sleep 30 & sleep 30; wait") }, { s("working_directory"), work } });
    ASSERT_TRUE(QTest::qWaitFor([this] { return readPid(s("pid")) > 0; }, 15000));
    runner.cancel();
    ASSERT_TRUE(QTest::qWaitFor([result] { return result->has_value(); }, 15000));
    EXPECT_EQ((*result)->error.value_or(QString()), s("Cancelled by user"));
    const qint64 group = readPid(s("pid"));
    EXPECT_TRUE(QTest::qWaitFor([group] { return shellGroupMembers(group).isEmpty(); }, 15000));

    // A batch cancelled already: the command is stopped as soon as it runs.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(shell(s("sleep 30"), {}, pointer).error.value_or(QString()), s("Cancelled by user"));
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST_F(BatchShellStepTest, ACommandEndsWithItsWindowAndIsNotLeftToRunBesideTheNextRun)
{
    BatchRuns::resetForTests();
    BatchRunLock::folderOverride = environment.makeDir(s("locks"));
    struct Ending {
        const char* how;
        // Whether the group is gone once the window is, before any claim.
        bool goneWithTheWindow;
    };
    // Killed, the window cannot end the command's background part: the
    // shell itself goes with the window, the rest with the next claim.
    const Ending endings[] = { { "kill", false }, { "exit", true } };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.how);
        const QString dir = environment.makeDir(s("window_") + QString::fromLatin1(ending.how));
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildMainVariable), s("shell_step_window"));
        window.setProcessEnvironment(env);
        window.start(QCoreApplication::applicationFilePath(),
                     { BatchRunLock::folderOverride, dir, QString::fromLatin1(ending.how) });
        ASSERT_TRUE(window.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&window] { return window.canReadLine(); }, 30000))
            << window.readAllStandardError().toStdString();
        ASSERT_EQ(window.readLine().trimmed(), QByteArray("running"));
        const qint64 group = shellPidIn(dir + s("/pid"));
        ASSERT_GT(group, 0);
        if (qstrcmp(ending.how, "kill") == 0) {
            EXPECT_FALSE(BatchRuns::claim(7)); // the window holds it
            window.kill();
        }
        ASSERT_TRUE(QTest::qWaitFor([&window] { return window.state() == QProcess::NotRunning; }, 30000));
        // The shell goes with its window either way.
        EXPECT_TRUE(QTest::qWaitFor([group] { return !shellGroupMembers(group).contains(QString::number(group)); }, 15000));
        if (ending.goneWithTheWindow) {
            EXPECT_EQ(window.exitCode(), 0);
            EXPECT_TRUE(QTest::qWaitFor([group] { return shellGroupMembers(group).isEmpty(); }, 15000))
                << shellGroupMembers(group).join(u' ').toStdString();
        }
        // Whoever runs the batch job next ends what is left first.
        ASSERT_TRUE(BatchRuns::claim(7));
        EXPECT_TRUE(QTest::qWaitFor([group] { return shellGroupMembers(group).isEmpty(); }, 15000))
            << shellGroupMembers(group).join(u' ').toStdString();
        BatchRuns::release(7);
    }
    BatchRunLock::folderOverride.clear();
}

TEST_F(BatchShellStepTest, ValuesOfEarlierStepsAreNeverShellText)
{
    // Whatever the quoting around the variable, the command sees the value
    // as one word and runs nothing of it.
    const QString hostile = s(R"j(["x;touch y","$(touch y)","`touch y`","it's"])j");
    BatchOutputs outputs { { s("file_list"), hostile } };
    script->answers[s("a")] = { BatchStepResult::succeeded(s("a"), outputs) };
    struct Case {
        const char* command;
        const char* printed;
    };
    const Case cases[] = {
        { "printf '%s|' {{a.file_list}}", R"j(["x;touch y","$(touch y)","`touch y`","it's"]|)j" },
        { "printf '%s|' \"v={{a.file_list}}\"", R"j(v=["x;touch y","$(touch y)","`touch y`","it's"]|)j" },
        { "printf '%s|' 'v={{a.file_list}}'", R"j(v=["x;touch y","$(touch y)","`touch y`","it's"]|)j" },
        { "printf '%s|' \\{{a.file_list}}", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        BatchStepExecutors table = executors();
        table.insert(BatchStepType::shellCommand, &BatchUtilitySteps::executeShellCommand);
        BatchJobRunner runner(batchJobOf({ step(s("a"), BatchStepType::filelist, 0),
                                           step(s("b"), BatchStepType::shellCommand, 1,
                                                { { s("command"), s(c.command) }, { s("working_directory"), work } }) }),
                              table);
        EventLog events(runner);
        const bool ok = awaitTask(runner.execute());
        ASSERT_TRUE(events.waitClosed());
        if (QByteArray(c.printed).isEmpty()) {
            // An escaped brace is no variable: the reference stays unresolved.
            EXPECT_FALSE(ok);
        } else {
            EXPECT_TRUE(ok) << events.lines.join(u'\n').toStdString();
            EXPECT_EQ(shellOutput(runner.context().stepResults.value(s("b")), "stdout"), s(c.printed));
        }
        EXPECT_FALSE(QFile::exists(work + s("/y")));
    }
}

TEST_F(BatchShellStepTest, SecretsOfTheApplicationStayOutOfTheCommandsEnvironment)
{
    const char* names[] = { "CIRRODESK_IPC_KEY", "RCLONE_RC_USER", "RCLONE_RC_PASS", "RCLONE_CONFIG_PASS" };
    for (const char* name : names)
        qputenv(name, "secret-value");
    qputenv("CIRRODESK_SHELL_TEST_VISIBLE", "seen");
    const BatchStepResult result = shell(s("env"));
    for (const char* name : names)
        qunsetenv(name);
    qunsetenv("CIRRODESK_SHELL_TEST_VISIBLE");
    ASSERT_TRUE(result.success);
    const QString out = shellOutput(result, "stdout");
    EXPECT_FALSE(out.contains(s("secret-value"))) << out.toStdString();
    EXPECT_TRUE(out.contains(s("CIRRODESK_SHELL_TEST_VISIBLE=seen")));
    // A parameter cannot set any other variable either.
    const BatchStepResult injected
        = shell(s("printf '%s|' \"$LD_PRELOAD\""), { { BatchShellCommand::environmentParameter(), s(R"({"LD_PRELOAD":"/x.so"})") } });
    EXPECT_EQ(shellOutput(injected, "stdout"), s("|"));
}

TEST_F(BatchShellStepTest, LongOutputIsCutAndTheCutIsSaid)
{
    BatchShellLimits::keptOutputBytes = 1000;
    const BatchStepResult result = shell(s("head -c 50000 /dev/zero | tr '\\0' a; head -c 3000 /dev/zero | tr '\\0' b >&2"));
    ASSERT_TRUE(result.success);
    const QString out = shellOutput(result, "stdout");
    EXPECT_TRUE(out.startsWith(QString(1000, u'a')));
    EXPECT_TRUE(out.endsWith(BatchShellLimits::cutNote()));
    EXPECT_EQ(out.size(), 1000 + BatchShellLimits::cutNote().size());
    EXPECT_TRUE(shellOutput(result, "stderr").endsWith(BatchShellLimits::cutNote()));
    EXPECT_EQ(shellOutput(shell(s("echo short")), "stdout"), s("short"));
}

TEST_F(BatchShellStepTest, SleepReportsEverySecondAndStopsOnCancel)
{
    // The real one-second tick.
    BatchJobRunner runner(batchJobOf({}), {});
    EventLog events(runner);
    const BatchStepResult three
        = awaitTask(BatchUtilitySteps::executeSleep(&runner, s("z"), { { s("sleep_seconds"), s("3") } }));
    EXPECT_TRUE(three.success);
    EXPECT_EQ(shellOutput(three, "sleep_seconds"), s("3"));
    EXPECT_TRUE(QTest::qWaitFor([&events] { return events.lines.size() >= 4; }, 5000));
    EXPECT_EQ(events.lines, QStringList({ s("progress 0.00 Sleeping for 3 seconds..."), s("progress 0.33 1 / 3 sec"),
                                          s("progress 0.67 2 / 3 sec"), s("progress 1.00 3 / 3 sec") }));

    BatchUtilitySteps::sleepTick = std::chrono::milliseconds(1);
    EXPECT_EQ(shellOutput(awaitTask(BatchUtilitySteps::executeSleep(&runner, s("z"), { { s("sleep_seconds"), s("abc") } })),
                          "sleep_seconds"),
              s("10"));
    EXPECT_TRUE(awaitTask(BatchUtilitySteps::executeSleep(&runner, s("z"), { { s("sleep_seconds"), s("0") } })).success);

    BatchUtilitySteps::sleepTick = std::chrono::seconds(60);
    BatchJobRunner cancelled(batchJobOf({}), {});
    QTimer::singleShot(50, &cancelled, [&cancelled] { cancelled.cancel(); });
    const BatchStepResult stopped
        = awaitTask(BatchUtilitySteps::executeSleep(&cancelled, s("z"), { { s("sleep_seconds"), s("5") } }));
    EXPECT_EQ(stopped.error.value_or(QString()), s("Cancelled during sleep"));
}

TEST(BatchGlobTest, PatternsMatchWholeNamesWithLiteralSpecials)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        { "*.JPG", "photo.jpg", true }, { "a+b.txt", "a+b.txt", true }, { "a+b.txt", "aab.txt", false },
        { "[ab].txt", "[ab].txt", true }, { "[ab].txt", "a.txt", false }, { "?.log", "x.log", true },
        { "?.log", "xy.log", false },     { "*", "sub/dir", true },        { "(x)|{y}^$", "(x)|{y}^$", true },
    };
    for (const Case& c : cases) {
        const QRegularExpression regex(BatchUtilitySteps::globToRegex(s(c.pattern)), QRegularExpression::CaseInsensitiveOption);
        EXPECT_EQ(regex.match(s(c.name)).hasMatch(), c.matches) << c.pattern << " ~ " << c.name;
    }
    EXPECT_EQ(BatchUtilitySteps::globToRegex(s("a.b*")), s(R"(^a\.b.*$)"));
}

} // namespace
