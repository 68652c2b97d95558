// A real shell in a real pseudo-terminal, its output on the terminal screen.
#include "terminal/pty_session.h"
#include "terminal/terminal_screen.h"

#include <QElapsedTimer>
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

TEST(PtySessionTest, EndingTheSessionHangsUpAndReapsTheShell)
{
    qint64 pid = 0;
    {
        PtySession pty;
        QSignalSpy output(&pty, &PtySession::output);
        pty.start(QStringLiteral("/bin/sh"), ptyTestEnvironment(), 80, 24);
        pid = pty.pid();
        pty.write("echo ready\n");
        ASSERT_TRUE(output.wait(10000));
        ASSERT_EQ(::kill(pid_t(pid), 0), 0);
    }
    // Reaped, not a zombie: the pid is gone.
    EXPECT_EQ(::kill(pid_t(pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(PtySessionTest, AProgramThatCannotRunEndsWithCode127)
{
    PtySession pty;
    QSignalSpy finished(&pty, &PtySession::finished);
    pty.start(QStringLiteral("/nonexistent/shell"), ptyTestEnvironment(), 80, 24);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.first().first().toInt(), 127);
}
