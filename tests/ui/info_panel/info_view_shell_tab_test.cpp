// The Terminal tab with a real shell (/bin/sh) in a real pseudo-terminal,
// next to a real rclone daemon: what the shell sees, the copy key, the exit
// notice, the completion pop-up with rclone's own command list and help, and
// the end of the shell with the tab.
#include "terminal/pty_session.h"
#include "ui/info_panel/info_view_shell_tab.h"
#include "ui/terminal/terminal_view.h"

#include "base/preferences.h"

#include "support/api_test_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

// Processes whose parent is pid and that are not zombies.
QList<qint64> shellTabChildren(qint64 pid)
{
    QList<qint64> children;
    // Entries of /proc whose names are not numbers are not processes and are skipped.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 id = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // A process may end between the directory listing and this open; it is then simply left
        // out.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name stands in parentheses and may itself hold blanks or parentheses, so the
        // split starts after the last one. "42 (sh) S 7 ..." leaves "S 7 ...": the state first,
        // then the parent's pid.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toLongLong() == pid)
            children.append(id);
    }
    return children;
}

// A zombie counts as ended, since it no longer runs and only waits to be collected; so does a
// process without a stat file.
bool shellTabAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// Starts the tab's shell in a known environment and puts the environment back afterwards. The
// changes are made in this process, because the shell inherits from it.
class ShellTabTest : public ApiDaemonTest {
protected:
    void SetUp() override
    {
        ApiDaemonTest::SetUp();
        // Saved before anything is changed. The third value tells an unset variable from an empty
        // one, so TearDown can restore either.
        for (const char* name : { "SHELL", "CIRRODESK_IPC_KEY", "RCLONE_RC_PASS", "ENV", "PS1" })
            _saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
        qputenv("SHELL", "/bin/sh");
        // Recognisable values planted where a shell would inherit them, so a test can search its
        // environment for them.
        qputenv("CIRRODESK_IPC_KEY", "ipc-key-not-for-the-shell");
        qputenv("RCLONE_RC_PASS", "rc-pass-not-for-the-shell");
        // An interactive sh reads the file named by ENV at its start, which could change the
        // prompt. The plain PS1 below is what startTab() waits for.
        qunsetenv("ENV");
        qputenv("PS1", "$ ");
        Preferences::resetInstance();
        ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("tovir.rcloneConfigLocation"),
                                                      daemon.configPath()));
        host.resize(900, 420);
        host.show();
    }
    void TearDown() override
    {
        // Ends the shell before the environment is restored and the daemon stops. If a test has
        // already deleted the tab, the QPointer is null and this does nothing.
        delete tab.data();
        for (const auto& [name, value, set] : _saved) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
        Preferences::resetInstance();
        ApiDaemonTest::TearDown();
    }

    InfoViewShellTab* startTab()
    {
        tab = new InfoViewShellTab(&host);
        tab->resize(host.size());
        tab->show();
        QSignalSpy started(tab.data(), &InfoViewShellTab::shellStarted);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(started.wait(20000));
        // Typing starts once the shell has shown its prompt.
        EXPECT_TRUE(waitForText(QStringLiteral("$")));
        return tab;
    }
    QString screenText() const { return tab->terminalView()->screen().allText(); }
    bool waitForText(const QString& text, int ms = 15000)
    {
        return QTest::qWaitFor([&] { return screenText().contains(text); }, ms);
    }

    QWidget host;
    // Becomes null by itself when the tab is deleted, by a test or by TearDown.
    QPointer<InfoViewShellTab> tab;

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> _saved;
};

} // namespace

TEST_F(ShellTabTest, TheShellSeesTheConfigButNoSecretsAndTheExitIsShown)
{
    startTab();
    // The terminal echoes what is typed, so waiting for a plain word would match the command
    // itself. "$((1+1))" appears as typed in the echo, and only the output holds "SAME-2-CONFIG".
    tab->sendToShell(QStringLiteral("test \"$RCLONE_CONFIG\" = '%1' && echo SAME-$((1+1))-CONFIG\r").arg(daemon.configPath()));
    ASSERT_TRUE(waitForText(QStringLiteral("SAME-2-CONFIG"))) << screenText().toStdString();
    // grep -c prints the number of matching lines, so "0" directly above "END-5" means that
    // neither the names nor the planted values are there. The semicolon lets echo run although
    // grep reports no match.
    tab->sendToShell(QStringLiteral("env | grep -c -e IPC_KEY -e RC_PASS -e not-for-the-shell; echo END-$((2+3))\r"));
    ASSERT_TRUE(waitForText(QStringLiteral("0\nEND-5"))) << screenText().toStdString();
    EXPECT_FALSE(screenText().contains(QStringLiteral("ipc-key-not-for-the-shell")));

    // Made before the exit is sent, so the signal cannot be missed.
    QSignalSpy finished(tab.data(), &InfoViewShellTab::shellFinished);
    tab->sendToShell(QStringLiteral("exit 0\r"));
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(screenText().endsWith(QStringLiteral("the process exited with exit code 0")))
        << screenText().toStdString();
}

// Ctrl+C has two meanings, chosen by whether text is selected. The running sleep shows which one
// took effect: it survives a copy and ends with an interrupt.
TEST_F(ShellTabTest, CtrlCCopiesASelectionElseInterruptsTheCommand)
{
    startTab();
    const qint64 shell = tab->shell()->pid();
    TerminalView* view = tab->terminalView();
    QTest::keyClicks(view, QStringLiteral("echo MARK-TEXT"));
    QTest::keyClick(view, Qt::Key_Return);
    // The leading line break matches only the output, because the typed command stands behind the
    // prompt.
    ASSERT_TRUE(waitForText(QStringLiteral("\nMARK-TEXT")));
    QTest::keyClicks(view, QStringLiteral("sleep 100"));
    QTest::keyClick(view, Qt::Key_Return);
    // sleep appears as a child of the shell once it really runs; an earlier Ctrl+C would have
    // nothing to interrupt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shellTabChildren(shell).isEmpty(); }, 10000));

    // Select the echoed word on the screen.
    const TerminalScreen& screen = view->screen();
    int line = -1;
    // The whole line has to match, which leaves out the line where the command was typed.
    for (int i = 0; i < screen.totalLines(); ++i)
        if (screen.text({ i, 0 }, { i, screen.columns() }) == QLatin1String("MARK-TEXT"))
            line = i;
    ASSERT_GE(line, 0);
    // The end column is not included: columns 0 to 3 of "MARK-TEXT" give "MARK".
    view->select({ line, 0 }, { line, 4 });
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("MARK"));
    // The copy clears the selection, so it cannot turn the next Ctrl+C into another copy.
    EXPECT_FALSE(view->hasSelection());
    QTest::qWait(300); // quiet period: an interrupted command would end in this time
    EXPECT_FALSE(shellTabChildren(shell).isEmpty()) << "the copy interrupted the command";

    // A click into the terminal selects nothing: Ctrl+C right after it is the
    // interrupt, and the clipboard keeps what was copied.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(view->cellSize().width() * 3), 4));
    EXPECT_FALSE(view->hasSelection());
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("MARK"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shellTabChildren(shell).isEmpty(); }, 10000));
    // The interrupt ended only the command; the shell still takes input.
    tab->sendToShell(QStringLiteral("echo after-$((40+2))\r"));
    EXPECT_TRUE(waitForText(QStringLiteral("after-42")));
}

TEST_F(ShellTabTest, ClosingTheTabEndsTheShellAndItsCommand)
{
    startTab();
    const qint64 shell = tab->shell()->pid();
    tab->sendToShell(QStringLiteral("sleep 100\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shellTabChildren(shell).isEmpty(); }, 10000));
    // Taken while the shell lives, because orphaned processes get a new parent and could no longer
    // be found through its pid.
    const QList<qint64> children = shellTabChildren(shell);
    delete tab.data();
    // The shell is hung up at once and collected without blocking the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shellTabAlive(shell); }, 5000));
    // The command must end too, and not run on without its terminal.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::none_of(children.begin(), children.end(), shellTabAlive); }, 5000));
}

TEST_F(ShellTabTest, CompletesSubcommandsFromRclonesListAndShowsTheirHelp)
{
    startTab();
    // rclone's own list, with descriptions, replaces the built-in one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->commands() != builtInRcloneCommands(); }, 20000));
    // Looks for one command known to exist, since the full list depends on the rclone that is
    // installed.
    const auto lsjson = std::find_if(tab->commands().begin(), tab->commands().end(),
                                     [](const RcloneCommand& c) { return c.name == QLatin1String("lsjson"); });
    ASSERT_NE(lsjson, tab->commands().end());
    EXPECT_FALSE(lsjson->description.isEmpty());

    tab->terminalView()->setFocus();
    // The completion has to work on the command after the pipe, not on the start of the line.
    QTest::keyClicks(tab->terminalView(), QStringLiteral("echo x | rclone ls"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->popup() != nullptr; }, 5000));
    EXPECT_FALSE(tab->popupShowsHelp());
    QStringList names;
    for (const RcloneCommand& c : tab->suggestions())
        names.append(c.name);
    // Every command that begins with "ls", in name order.
    EXPECT_EQ(names, (QStringList { "ls", "lsd", "lsf", "lsjson", "lsl" }));

    // Clicking a suggestion types its missing letters and a blank.
    QWidget* row = tab->popup()->findChild<QWidget*>(QStringLiteral("terminalSuggestion_lsjson"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    // "ls" was typed already, so only "json " is added.
    EXPECT_EQ(tab->typedLine().line(), QStringLiteral("echo x | rclone lsjson "));
    // The wait is long because the help text comes from rclone itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->popup() && tab->popupShowsHelp(); }, 20000));
    auto* help = tab->popup()->findChild<QLabel*>(QStringLiteral("terminalHelpText"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->text().startsWith(QStringLiteral("Usage:"))) << help->text().toStdString();
    EXPECT_TRUE(help->text().contains(QStringLiteral("rclone lsjson")));

    // Typing on hides it; the next line end starts afresh.
    QTest::keyClicks(tab->terminalView(), QStringLiteral("s"));
    EXPECT_EQ(tab->popup(), nullptr);
    // After the cursor has moved, no pop-up may appear for the rest of this line, even when "
    // rclone " is typed again.
    QTest::keyClick(tab->terminalView(), Qt::Key_Left);
    QTest::keyClicks(tab->terminalView(), QStringLiteral(" rclone "));
    EXPECT_EQ(tab->popup(), nullptr);
}
