#include "base/process_util.h"

#include "support/rclone_daemon_fixture.h"
#include "support/await_task.h"
#include "support/temp_environment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

ProcessResult run(const QString& script, std::chrono::milliseconds timeout = 10s, ProcessRunOptions options = {},
                  const QStringList& extra = {})
{
    QStringList arguments { QStringLiteral("-c"), script, QStringLiteral("sh") };
    arguments += extra;
    return test::awaitTask(runProcessWithTimeout(QStringLiteral("sh"), arguments, timeout, options));
}

QList<qint64> readPids(const QString& path)
{
    QList<qint64> pids;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                pids.append(line.trimmed().toLongLong());
    return pids;
}

bool allGoneWithin(const QList<qint64>& pids, int ms)
{
    return QTest::qWaitFor(
        [&pids] { return std::none_of(pids.begin(), pids.end(), [](qint64 pid) { return test::processAlive(pid); }); },
        ms);
}

class ProcessUtilTest : public ::testing::Test {
protected:
    test::TempEnvironment environment;
    QString pidFile = environment.root() + QStringLiteral("/pids");
};

TEST_F(ProcessUtilTest, OverrunKillsTheWholeGroupAtTheLimit)
{
    // The shell records its own pid and that of a grandchild sleep that would
    // outlive a kill of the shell alone.
    QElapsedTimer timer;
    timer.start();
    try {
        run(QStringLiteral("echo $$ > \"$1\"; sleep 10 & echo $! >> \"$1\"; wait"), 1s, {}, { pidFile });
        FAIL() << "no time-out";
    } catch (const ProcessTimeoutException& error) {
        EXPECT_TRUE(error.message().endsWith(QStringLiteral(" did not finish within 0:00:01.000000"))) << error.what();
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("sh -c echo $$"))) << error.what();
        EXPECT_EQ(error.timeout(), 1s);
    }
    EXPECT_LT(timer.elapsed(), 3000);
    const QList<qint64> pids = readPids(pidFile);
    ASSERT_EQ(pids.size(), 2);
    EXPECT_TRUE(allGoneWithin(pids, 2000));
}

TEST_F(ProcessUtilTest, UndecodableOutputFailsAtOnceAndKillsTheCommand)
{
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(run(QStringLiteral("echo $$ > \"$1\"; printf 'ok\\377\\n'; sleep 10"), 30s, {}, { pidFile }),
                 ProcessOutputDecodingException);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(allGoneWithin(readPids(pidFile), 2000));
}

TEST_F(ProcessUtilTest, NonZeroExitIsAResultWithBothStreams)
{
    const ProcessResult result = run(QStringLiteral("echo out; echo err >&2; exit 3"));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.stdoutText, QStringLiteral("out\n"));
    EXPECT_EQ(result.stderrText, QStringLiteral("err\n"));
    EXPECT_GT(result.pid, 0);
}

TEST_F(ProcessUtilTest, SignalDeathIsANegativeExitCode)
{
    EXPECT_EQ(run(QStringLiteral("kill -9 $$")).exitCode, -9);
}

TEST_F(ProcessUtilTest, StandardInputIsClosed)
{
    // cat would wait forever on an open input.
    EXPECT_EQ(run(QStringLiteral("cat; echo done"), 5s).stdoutText, QStringLiteral("done\n"));
}

TEST_F(ProcessUtilTest, MissingExecutableCannotStart)
{
    EXPECT_THROW(test::awaitTask(runProcessWithTimeout(environment.root() + QStringLiteral("/no such tool"), {}, 5s)),
                 ProcessStartException);
}

TEST_F(ProcessUtilTest, EnvironmentIsAddedAndWorkingDirectoryApplies)
{
    ProcessRunOptions options;
    options.environment.insert(QStringLiteral("CIRRO_TEST_VALUE"), QStringLiteral("a b;c"));
    options.workingDirectory = environment.makeDir(QStringLiteral("work"));
    const ProcessResult result = run(QStringLiteral("printf '%s|%s|%s' \"$CIRRO_TEST_VALUE\" \"$PWD\" \"$HOME\""), 5s, options);
    EXPECT_EQ(result.stdoutText, QStringLiteral("a b;c|") + options.workingDirectory + u'|' + environment.home());
}

// A detached program: its own session, the given environment and folder,
// the null device as its streams; once it ends nothing of it stays behind
// (no zombie while this process runs). A program that is not there throws.
TEST_F(ProcessUtilTest, ADetachedProgramRunsInASessionOfItsOwnAndIsReapedWhenItEnds)
{
    const QString folder = environment.makeDir(QStringLiteral("detached"));
    const QString out = environment.root() + QStringLiteral("/detached.out");
    QProcessEnvironment variables;
    variables.insert(QStringLiteral("CIRRO_TEST_VALUE"), QStringLiteral("a b;c"));
    variables.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    const QString script = QStringLiteral(
        "{ echo \"$CIRRO_TEST_VALUE\"; pwd; cut -d' ' -f6 /proc/$$/stat; echo stdout; } > \"$0\"; echo lost; echo lost >&2");
    const qint64 pid = startDetachedProcess(QStringLiteral("sh"), { QStringLiteral("-c"), script, out }, variables, folder);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(allGoneWithin({ pid }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([pid] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 5000))
        << "the ended program stayed a zombie";
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a b;c\n") + folder.toUtf8() + '\n' + QByteArray::number(pid) + "\nstdout\n");

    EXPECT_THROW(startDetachedProcess(environment.root() + QStringLiteral("/no such tool"), {}, variables),
                 ProcessStartException);
}

// A detached child's group is signalled only while it is the child's: while
// the child runs, or after it ended while nobody holds its number; a group
// led by another program (as when the number passed on to a new process)
// never is.
TEST_F(ProcessUtilTest, ADetachedChildsGroupIsOursOnlyWhileNoStrangerLeadsIt)
{
    const qint64 child = startDetachedProcess(QStringLiteral("sleep"), { QStringLiteral("30") }, {});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(detachedChildRuns(child));
    EXPECT_TRUE(detachedGroupIsOurs(child));
    ASSERT_EQ(::kill(pid_t(child), SIGKILL), 0);
    EXPECT_TRUE(QTest::qWaitFor([child] { return !detachedChildRuns(child); }, 5000));
    EXPECT_TRUE(detachedGroupIsOurs(child)) << "an ended child's free number holds nothing to harm";

    // A group leader this process did not start detached.
    QProcess stranger;
    stranger.setChildProcessModifier([] { ::setpgid(0, 0); });
    stranger.start(QStringLiteral("sleep"), { QStringLiteral("30") });
    ASSERT_TRUE(stranger.waitForStarted());
    EXPECT_FALSE(detachedChildRuns(stranger.processId()));
    EXPECT_FALSE(detachedGroupIsOurs(stranger.processId()));
    EXPECT_FALSE(detachedGroupIsOurs(0));
    EXPECT_FALSE(detachedGroupIsOurs(1));
    stranger.kill();
    stranger.waitForFinished();
}

struct EncodingCase {
    const char* name;
    const char* printfBytes;
    ProcessOutputEncoding encoding;
    std::optional<QString> expected;  // nullopt: decoding error
};

class ProcessEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(ProcessEncodingTest, DecodesOrRefuses)
{
    const EncodingCase& c = GetParam();
    ProcessRunOptions options;
    options.stdoutEncoding = c.encoding;
    const QString script = QStringLiteral("printf '%1'").arg(QString::fromLatin1(c.printfBytes));
    if (c.expected) {
        EXPECT_EQ(run(script, 5s, options).stdoutText, *c.expected);
    } else {
        EXPECT_THROW(run(script, 5s, options), ProcessOutputDecodingException);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProcessEncodingTest,
    ::testing::Values(
        EncodingCase { "utf8", "\\303\\251t\\303\\251", ProcessOutputEncoding::utf8, QStringLiteral("été") },
        EncodingCase { "systemIsStrictUtf8", "a\\351b", ProcessOutputEncoding::systemEncoding, std::nullopt },
        EncodingCase { "cutAtTheEnd", "ab\\303", ProcessOutputEncoding::utf8, std::nullopt },
        EncodingCase { "latin1", "a\\351b", ProcessOutputEncoding::latin1, QStringLiteral("aéb") },
        EncodingCase { "asciiRefusesHighBytes", "a\\351b", ProcessOutputEncoding::ascii, std::nullopt },
        EncodingCase { "ascii", "plain", ProcessOutputEncoding::ascii, QStringLiteral("plain") },
        EncodingCase { "lenient", "a\\377b", ProcessOutputEncoding::lenientUtf8, QStringLiteral("a\uFFFDb") }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST(AdministratorRunTest, ShellQuotingKeepsEveryArgumentOneWord)
{
    const QStringList words { QStringLiteral("/Apps/My App/rclone"), QStringLiteral("it's"), QStringLiteral("a\"b\\c $HOME `x`"),
                              QString() };
    QStringList quoted;
    for (const QString& word : words)
        quoted.append(shellQuoted(word));
    const ProcessResult result = test::awaitTask(runProcessWithTimeout(
        QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + quoted.join(u' ') }, 5s));
    EXPECT_EQ(result.stdoutText, words.join(u'|') + u'|');
}

TEST(AdministratorRunTest, AppleScriptEscapesTheShellCommand)
{
    EXPECT_EQ(administratorAppleScript(QStringLiteral("/Apps/My App/rclone"), { QStringLiteral("selfupdate"), QStringLiteral("--beta") }),
              QStringLiteral("do shell script \"'/Apps/My App/rclone' 'selfupdate' '--beta'\" with administrator privileges"));
    EXPECT_EQ(administratorAppleScript(QStringLiteral("/a\"b\\c"), {}),
              QStringLiteral("do shell script \"'/a\\\"b\\\\c'\" with administrator privileges"));
}

} // namespace
