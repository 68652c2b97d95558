#include "platform/linux_platform.h"

#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using namespace std::chrono_literals;

namespace {

// A shell with two sleeping children, one of them with a long command line
// that holds a byte that is not UTF-8.
class ProcessToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Long enough that a command line cut to a terminal's width would fail the checks on its
        // end and its size.
        longWord = QString(3000, u'x');
        shell.setProgram(QStringLiteral("sh"));
        // The ":" after the inner sleep gives that shell something left to do, so it stays a shell
        // and does not turn into sleep. "wait" keeps the outer shell alive as the parent of both.
        // The argument "sh" after the script is $0, which makes longWord $1.
        shell.setArguments({ QStringLiteral("-c"),
                             QStringLiteral("sleep 30 & sh -c 'sleep 30; :' \"$(printf 'odd\\377')\" \"$1\" & wait"),
                             QStringLiteral("sh"), longWord });
        shell.start();
        ASSERT_TRUE(shell.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        // A child shows up as soon as it is forked; wait until both have
        // started their own programs too.
        const auto started = [this] {
            int count = 0;
            // Between fork and exec a child still shows the outer shell's line, "sh -c sleep 30 &
            // ...". The prefix with "; :" does not match that, so only a child that runs its own
            // program is counted.
            for (const auto& [pid, command] : test::awaitTask(platform.processCommands(children, 20s)))
                count += command == QStringLiteral("sleep 30") || command.startsWith(QStringLiteral("sh -c sleep 30; :"));
            return count == 2;
        };
        (void)QTest::qWaitFor([&] {
            // Must be refreshed before started() runs, because that lambda asks for the command
            // lines of the pids stored here.
            children = test::awaitTask(platform.childPids(shell.processId(), 20s));
            return children.size() == 2 && started();
        }, 20000);
        ASSERT_EQ(children.size(), 2);
    }

    void TearDown() override
    {
        // Killing the shell does not end its children, so they are signalled by their own pids.
        for (const qint64 child : children)
            ::kill(pid_t(child), SIGKILL);
        shell.kill();
        shell.waitForFinished();
    }

    LinuxPlatform platform;
    QProcess shell;
    QString longWord;
    QList<qint64> children;
};

TEST_F(ProcessToolsTest, ChildrenAndTheirFullCommandLines)
{
    const ProcessCommands commands = test::awaitTask(platform.processCommands(children, 5s));
    ASSERT_EQ(commands.size(), 2);
    QStringList lines;
    for (const auto& [pid, command] : commands) {
        EXPECT_TRUE(children.contains(pid));
        lines.append(command);
    }
    // The pids come in no particular order of command; sorted, "sh" precedes "sleep", which fixes
    // what lines[0] and lines[1] are.
    lines.sort();
    // ps shows the odd byte as "?" or passes it on (then it reads as U+FFFD);
    // either way the line survives, and in full.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("sh -c sleep 30; : odd"))) << lines[0].left(40).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" ") + longWord));
    // The odd byte counts as one character in either form, so the size is 23 for the start plus
    // 3000 for the long word, 3023 in all.
    EXPECT_EQ(lines[0].size(), QStringLiteral("sh -c sleep 30; : odd? ").size() + longWord.size());
    EXPECT_EQ(lines[1], QStringLiteral("sleep 30"));
}

TEST_F(ProcessToolsTest, SignalsReachTheProcess)
{
    const qint64 child = children.first();
    EXPECT_EQ(test::awaitTask(platform.signalProcess(child, ProcessSignal::check, 20s)), 0);
    EXPECT_EQ(test::awaitTask(platform.signalProcess(child, ProcessSignal::stop, 20s)), 0);
    // Resumed after the stop, so each signal meets a process in the state the one before left it
    // in; 0 means the signal was delivered.
    EXPECT_EQ(test::awaitTask(platform.signalProcess(child, ProcessSignal::resume, 20s)), 0);
    EXPECT_EQ(test::awaitTask(platform.signalProcess(child, ProcessSignal::kill, 20s)), 0);
    // A result of 0 for kill says only that the signal was sent, so the end of the process has to
    // be waited for.
    EXPECT_TRUE(QTest::qWaitFor([child] { return !test::processAlive(child); }, 20000));
    // The shell reaps it; then kill -0 answers that it is gone.
    EXPECT_TRUE(test::awaitTask(platform.processCommands({ child }, 20s)).isEmpty() || !test::processAlive(child));
}

TEST(ProcessToolsLookupTest, ListeningPidsFindThisProcess)
{
    LinuxPlatform platform;
    QTcpServer server;
    // Port 0 lets the system pick a free port, which serverPort() then reports.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    EXPECT_EQ(test::awaitTask(platform.listeningPids(server.serverPort(), 10s)),
              QList<qint64> { QCoreApplication::applicationPid() });
    server.close();
    EXPECT_TRUE(test::awaitTask(platform.listeningPids(server.serverPort(), 10s)).isEmpty());
}

TEST(ProcessToolsLookupTest, ListeningPidsFindAChildThatHoldsAnIpv4AndAnIpv6Port)
{
    LinuxPlatform platform;
    QProcess child;
    // The child prints its ports only after both sockets listen, so the queries cannot come too
    // early. Its output is a pipe, which python buffers, hence the flush. Reading its input to the
    // end keeps it alive with both sockets open.
    child.start(QStringLiteral("python3"),
                { QStringLiteral("-c"),
                  QStringLiteral("import socket, sys\n"
                                 "four = socket.socket(socket.AF_INET); four.bind(('127.0.0.1', 0)); four.listen()\n"
                                 "six = socket.socket(socket.AF_INET6); six.bind(('::1', 0)); six.listen()\n"
                                 "print(four.getsockname()[1], six.getsockname()[1], flush=True)\n"
                                 "sys.stdin.read()\n") });
    ASSERT_TRUE(child.waitForStarted(20000));
    QByteArray line;
    // The line may arrive in pieces. The loop ends at the newline, when the child stops running,
    // or after 20 seconds without new output; the size check below then reports what was read.
    while (!line.contains('\n') && child.state() == QProcess::Running && child.waitForReadyRead(20000))
        line += child.readAllStandardOutput();
    const QList<QByteArray> ports = line.trimmed().split(' ');
    ASSERT_EQ(ports.size(), 2) << line.constData() << child.readAllStandardError().constData();
    const int ipv4Port = ports[0].toInt();
    const int ipv6Port = ports[1].toInt();
    ASSERT_GT(ipv4Port, 0);
    ASSERT_GT(ipv6Port, 0);
    const QList<qint64> owner { child.processId() };
    EXPECT_EQ(test::awaitTask(platform.listeningPids(ipv4Port, 10s)), owner);
    EXPECT_EQ(test::awaitTask(platform.listeningPids(ipv6Port, 10s)), owner);

    // Once the child has ended, nobody holds the ports.
    child.closeWriteChannel();
    // Closing the write channel gave sys.stdin.read() its end of file; the script then ends and
    // the system closes both sockets.
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_TRUE(test::awaitTask(platform.listeningPids(ipv4Port, 10s)).isEmpty());
    EXPECT_TRUE(test::awaitTask(platform.listeningPids(ipv6Port, 10s)).isEmpty());
}

TEST(ProcessToolsLookupTest, MachineNameAndSearchPath)
{
    LinuxPlatform platform;
    const std::optional<QString> machine = test::awaitTask(platform.machineHardwareName(5s));
    ASSERT_TRUE(machine.has_value());
    EXPECT_FALSE(machine->isEmpty());
    EXPECT_FALSE(machine->contains(u'\n'));
    // What the tool prints, read without it.
    QProcess uname;
    uname.start(QStringLiteral("uname"), { QStringLiteral("-m") });
    ASSERT_TRUE(uname.waitForFinished(10000));
    EXPECT_EQ(*machine, QString::fromLocal8Bit(uname.readAllStandardOutput()).trimmed());
    // An empty QString stands for "not found" here, so a missing sh fails the check without
    // reading an empty optional.
    EXPECT_EQ(platform.findOnSearchPath(QStringLiteral("sh")).value_or(QString()).endsWith(QStringLiteral("/sh")), true);
    EXPECT_FALSE(platform.findOnSearchPath(QStringLiteral("no-such-tool-cirrodesk")).has_value());
}

} // namespace

namespace {

// Keeps the program and arguments of the last runTool call and answers with exit code 126, which
// the caller is expected to hand back unchanged.
class RecordingPlatform : public LinuxPlatform {
public:
    QString tool;
    QStringList arguments;
    QCoro::Task<ProcessResult> runTool(QString t, QStringList a, std::chrono::milliseconds, ProcessOutputEncoding) override
    {
        tool = t;
        arguments = a;
        co_return ProcessResult { 1, 126, QString(), QString() };
    }
};

TEST(AdministratorToolTest, LinuxAsksPolkitWithAnArgumentList)
{
    RecordingPlatform platform;
    Platform::setInstance(&platform);
    const int code = test::awaitTask(runCommandAsAdmin(QStringLiteral("/opt/my app/rclone"), { QStringLiteral("selfupdate"), QStringLiteral("a b") }));
    // The instance points at a local object, so it is cleared before that object goes out of
    // scope.
    Platform::setInstance(nullptr);
    EXPECT_EQ(code, 126);
    EXPECT_EQ(platform.tool, QStringLiteral("pkexec"));
    // The path and "a b" each stay one argument despite their spaces, with no quotes added, since
    // no shell splits them.
    EXPECT_EQ(platform.arguments, (QStringList { QStringLiteral("/opt/my app/rclone"), QStringLiteral("selfupdate"), QStringLiteral("a b") }));
}

} // namespace
