// A real shell in a real pseudo-terminal, its output on the terminal screen.
#include "terminal/pty_session.h"
#include "terminal/terminal_screen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>

using namespace cirrodesk;

namespace {

QProcessEnvironment ptyTestEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PS1"), QStringLiteral("$ "));
    return environment;
}

} // namespace

TEST(PtySessionTest, ShowsInvalidUtf8AsReplacementCharactersAndReportsTheExitCode)
{
    TerminalScreen screen(80, 24);
    PtySession pty;
    QObject::connect(&pty, &PtySession::output, [&screen](const QString& text) { screen.write(text); });
    QSignalSpy finished(&pty, &PtySession::finished);
    pty.start(QStringLiteral("/bin/sh"), ptyTestEnvironment(), 80, 24);
    // A character split over two writes arrives whole.
    pty.write("printf '\\377ok\\n'; printf '\\303'; sleep 0.2; printf '\\251t\\n'; exit 3\n");
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.first().first().toInt(), 3);
    const QString text = screen.allText();
    EXPECT_TRUE(text.contains(QStringLiteral("\uFFFDok"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\u00E9t"))) << text.toStdString();
    EXPECT_FALSE(pty.isRunning());
}

TEST(PtySessionTest, AFloodOfOutputLeavesTheEventLoopResponsive)
{
    TerminalScreen screen(120, 40);
    PtySession pty;
    qint64 bytes = 0;
    QObject::connect(&pty, &PtySession::output, [&](const QString& text) {
        bytes += text.size();
        screen.write(text);
    });
    QSignalSpy finished(&pty, &PtySession::finished);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestStall = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, now - last);
        last = now;
    });
    pty.start(QStringLiteral("/bin/sh"), ptyTestEnvironment(), 120, 40);
    clock.start();
    tick.start();
    pty.write("yes 0123456789abcdef | head -n 50000; exit 0\n");
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_GT(bytes, 50000 * 17);
    // Not one long read: other events were served between the reads.
    EXPECT_LT(longestStall, 1500);
    EXPECT_EQ(screen.scrollbackLines(), TerminalScreen::kScrollbackLimit);
}

TEST(PtySessionTest, EndingTheSessionHangsUpAndReapsTheShellWithoutBlocking)
{
    struct Case {
        const char* name;
        QByteArray command;
        bool killed; // outlives the hang-up
    };
    // A program that ignores the hang-up and never reads the terminal is
    // killed once the grace time is over.
    for (const Case& c : { Case { "shell", "echo ready\n", false },
                           Case { "ignores HUP", "trap '' HUP; echo ready; exec sleep 30\n", true } }) {
        SCOPED_TRACE(c.name);
        qint64 pid = 0;
        QElapsedTimer ending;
        {
            PtySession pty;
            QString seen;
            QObject::connect(&pty, &PtySession::output, [&seen](const QString& text) { seen += text; });
            pty.start(QStringLiteral("/bin/sh"), ptyTestEnvironment(), 80, 24);
            pid = pty.pid();
            pty.write(c.command);
            ASSERT_TRUE(QTest::qWaitFor([&seen] { return seen.contains(QStringLiteral("ready\r\n")); }, 10000));
            if (c.killed) {
                // The shell has become the program that ignores the hang-up.
                ASSERT_TRUE(QTest::qWaitFor([pid] {
                    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                    return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sleep";
                }, 10000));
            }
            ASSERT_EQ(::kill(pid_t(pid), 0), 0);
            ending.start();
        }
        EXPECT_LT(ending.elapsed(), 100);
        // Reaped, not a zombie: the pid is gone.
        EXPECT_TRUE(QTest::qWaitFor([pid] { return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH; }, 5000));
        if (c.killed) {
            EXPECT_GE(ending.elapsed(), 400);
        }
    }
}

TEST(PtySessionTest, AProgramThatCannotRunEndsWithCode127)
{
    PtySession pty;
    QSignalSpy finished(&pty, &PtySession::finished);
    pty.start(QStringLiteral("/nonexistent/shell"), ptyTestEnvironment(), 80, 24);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.first().first().toInt(), 127);
}

// A shell that ended while a job it left in the background still holds the
// terminal open is noticed all the same, and a running session keeps no timer
// waking the application while nothing happens.
TEST(PtySessionTest, AShellEndingBehindABackgroundJobIsNoticedWithoutPolling)
{
    PtySession pty;
    QSignalSpy finished(&pty, &PtySession::finished);
    QString seen;
    QObject::connect(&pty, &PtySession::output, [&seen](const QString& text) { seen += text; });
    pty.start(QStringLiteral("/bin/sh"), ptyTestEnvironment(), 80, 24);
    pty.write("echo ready\n");
    ASSERT_TRUE(QTest::qWaitFor([&seen] { return seen.contains(QStringLiteral("ready\r\n")); }, 10000));
    for (const QTimer* timer : pty.findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive()) << "a timer of " << timer->interval() << " ms runs";

    pty.write("sleep 30 & echo \"job=$!.\"; exit 4\n");
    const bool ended = finished.wait(10000);
    // The background job is this test's to end.
    const QRegularExpressionMatch job = QRegularExpression(QStringLiteral("job=(\\d+)\\.")).match(seen);
    ASSERT_TRUE(job.hasMatch()) << seen.toStdString();
    ::kill(pid_t(job.captured(1).toLongLong()), SIGKILL);
    ASSERT_TRUE(ended);
    EXPECT_EQ(finished.first().first().toInt(), 4);
    EXPECT_FALSE(pty.isRunning());
}
