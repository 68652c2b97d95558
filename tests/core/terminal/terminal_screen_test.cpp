// The terminal screen's way past a flood of plain lines: one large write must
// leave the scroll-back, the screen and the cursor exactly as the same bytes
// do when libvterm takes them a line at a time.
#include "terminal/terminal_screen.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

using namespace cirrodesk;

namespace {

constexpr int kScreenTestColumns = 20;
constexpr int kScreenTestRows = 6;

// n plain lines "<prefix><i>", each ended as the line discipline ends it.
QByteArray screenTestLines(int n, const QByteArray& prefix = QByteArray(), int width = 0)
{
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        QByteArray line = prefix + QByteArray::number(i);
        if (width > 0)
            line = line.leftJustified(width + (i % 3) - 1, '.');
        out += line + "\r\n";
    }
    return out;
}

// Every cell of every line, then the cursor.
std::string screenTestDump(const TerminalScreen& screen)
{
    std::string out;
    for (int i = 0; i < screen.totalLines(); ++i) {
        for (const TerminalCell& cell : screen.line(i)) {
            out += QString::fromUcs4(&cell.ch, 1).toStdString();
            out += cell.foreground == screen.palette().foreground ? "" : "{f" + std::to_string(cell.foreground) + "}";
            out += cell.background == screen.palette().background ? "" : "{b" + std::to_string(cell.background) + "}";
            out += cell.bold ? "{B}" : "";
            out += cell.underline ? "{U}" : "";
        }
        out += '\n';
    }
    out += "cursor " + std::to_string(screen.cursor().x()) + "," + std::to_string(screen.cursor().y());
    return out;
}

struct ScreenTestCase {
    const char* name;
    QByteArray before; // written first, the same way for both screens
    QByteArray flood;  // one write against one write per line
    QByteArray after;
};

} // namespace

TEST(TerminalScreenTest, AFloodOfPlainLinesEndsAsLibvtermLeavesIt)
{
    const QByteArray many = screenTestLines(3000);
    const ScreenTestCase cases[] = {
        { "plain flood", "", many, "" },
        { "cursor mid-line and low on the screen", "$ seq 3000", "\r\n" + many, "$ " },
        { "coloured bold pen, blank lines among them", "\x1b[1;33;44m",
          screenTestLines(200) + "\r\n\r\n" + screenTestLines(200, "x"), "\x1b[0mend" },
        { "reverse pen", "\x1b[7m", screenTestLines(500), "" },
        { "lines that wrap, some exactly one row", "", screenTestLines(400, "w", kScreenTestColumns), "" },
        { "more lines than the scroll-back keeps", "", screenTestLines(TerminalScreen::kScrollbackLimit + 500), "" },
        { "a scroll region set before", "\x1b[2;4r", many, "" },
        { "the scroll region set to the whole screen", "\x1b[r\x1b[;r", many, "" },
        { "the alternate screen", "\x1b[?1049h", screenTestLines(300), "\x1b[?1049lback" },
        { "line drawing characters", "\x1b(0", screenTestLines(300, "q"), "" },
        { "insert mode", "\x1b[4h\x1b[3;1Hxxxx\x1b[1;1H", screenTestLines(300), "" },
        { "a reset after a scroll region", "\x1b[2;4r\x1b" "c", many, "" },
        { "inside an unfinished title", "\x1b]0;title", many, "\x07" },
        { "text after the flood without a line end", "", many + "tail", "" },
    };
    for (const ScreenTestCase& c : cases) {
        TerminalScreen whole(kScreenTestColumns, kScreenTestRows);
        TerminalScreen byLine(kScreenTestColumns, kScreenTestRows);
        whole.writeBytes(c.before);
        byLine.writeBytes(c.before);
        whole.writeBytes(c.flood);
        for (qsizetype at = 0; at < c.flood.size();) {
            const qsizetype newline = c.flood.indexOf('\n', at);
            const qsizetype end = newline < 0 ? c.flood.size() : newline + 1;
            byLine.writeBytes(c.flood.mid(at, end - at));
            at = end;
        }
        whole.writeBytes(c.after);
        byLine.writeBytes(c.after);
        EXPECT_EQ(whole.scrollbackLines(), byLine.scrollbackLines()) << c.name;
        EXPECT_EQ(screenTestDump(whole), screenTestDump(byLine)) << c.name;
    }
}

// A flood that comes in several writes: a write that carries on from the
// plain lines the last one ended with starts on the short way at once, and
// whatever came between (a pen, a resize, half a line) sends it the long way.
TEST(TerminalScreenTest, AFloodInSeveralWritesEndsAsLibvtermLeavesIt)
{
    const QByteArray many = screenTestLines(400);
    const QByteArray wide = screenTestLines(400, "w", kScreenTestColumns);
    struct PartsCase {
        const char* name;
        QList<QByteArray> parts;
        bool resizeBetween = false;
    };
    const PartsCase cases[] = {
        { "parts ending at line ends", { many, screenTestLines(300, "b"), screenTestLines(200, "c") } },
        { "a part ending mid-line", { many + "hal", "f\r\n" + many, many } },
        { "a part ending on an empty line", { many + "\r\n", many } },
        { "lines that wrap", { wide, wide } },
        { "a pen set between", { many, "\x1b[1;31m", many, "\x1b[7m" + many } },
        { "a pen set at the end of a part", { many + "\x1b[4m", many } },
        { "a scroll region set between", { many, "\x1b[2;4r", many } },
        { "the alternate screen between", { many, "\x1b[?1049h", many, "\x1b[?1049l", many } },
        { "an escape cut between parts", { many + "\x1b", "[32m" + many } },
        { "a resize between parts", { many, many }, true },
    };
    for (const PartsCase& c : cases) {
        TerminalScreen parts(kScreenTestColumns, kScreenTestRows);
        TerminalScreen byLine(kScreenTestColumns, kScreenTestRows);
        for (int p = 0; p < c.parts.size(); ++p) {
            if (c.resizeBetween && p > 0) {
                parts.resize(kScreenTestColumns + 3, kScreenTestRows + 2);
                byLine.resize(kScreenTestColumns + 3, kScreenTestRows + 2);
            }
            const QByteArray& part = c.parts[p];
            parts.writeBytes(part);
            for (qsizetype at = 0; at < part.size();) {
                const qsizetype newline = part.indexOf('\n', at);
                const qsizetype end = newline < 0 ? part.size() : newline + 1;
                byLine.writeBytes(part.mid(at, end - at));
                at = end;
            }
        }
        EXPECT_EQ(parts.scrollbackLines(), byLine.scrollbackLines()) << c.name;
        EXPECT_EQ(screenTestDump(parts), screenTestDump(byLine)) << c.name;
    }
}

// The view lays the screen out before the shell's first output, and that
// resize resets the scroll region to the whole screen. A flood after it takes
// the same short way as on a screen that was never resized (it used to go
// through libvterm a line at a time, many times slower), and ends the same.
TEST(TerminalScreenTest, AFloodAfterAResizeTakesTheShortWayAndEndsTheSame)
{
    const QByteArray flood = screenTestLines(50000);
    qint64 freshBest = std::numeric_limits<qint64>::max();
    qint64 resizedBest = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        TerminalScreen fresh(120, 30);
        TerminalScreen resized(80, 24);
        resized.resize(120, 30);
        QElapsedTimer clock;
        clock.start();
        fresh.writeBytes(flood);
        freshBest = std::min(freshBest, clock.nsecsElapsed());
        clock.restart();
        resized.writeBytes(flood);
        resizedBest = std::min(resizedBest, clock.nsecsElapsed());
        if (round == 0) {
            ASSERT_EQ(screenTestDump(resized), screenTestDump(fresh));
        }
    }
    // Generous: the long way takes fifty times as long and more.
    EXPECT_LT(resizedBest, 5 * freshBest + 100'000'000) << resizedBest / 1000000 << " ms against "
                                                          << freshBest / 1000000 << " ms";
}

// A program that set a scrolling region goes on writing after the window
// shrank below its bottom margin: the margins are the whole new screen (as
// xterm leaves them after a resize), so the lines scroll it instead of being
// written over its last row (and libvterm never scrolls past the screen's
// memory). A resize in the middle of a sequence cancels that sequence.
TEST(TerminalScreenTest, AResizeResetsTheScrollingMarginsAndKeepsTheCursor)
{
    TerminalScreen screen(20, 24);
    screen.writeBytes("\x1b[5;18r\x1b[3;7H");
    screen.resize(20, 10);
    EXPECT_EQ(screen.cursor(), QPoint(6, 2));
    QByteArray lines;
    for (int i = 1; i <= 12; ++i)
        lines += (i > 1 ? "\r\nL" : "\rL") + QByteArray::number(i);
    screen.writeBytes(lines);
    for (int row = 0; row < 10; ++row)
        EXPECT_EQ(screen.rowText(row), QStringLiteral("L%1").arg(row + 3)) << row;

    TerminalScreen split(20, 6);
    split.writeBytes("\x1b[2;5r\x1b[3");
    split.resize(20, 4);
    split.writeBytes("1mok");
    EXPECT_EQ(split.rowText(0), QStringLiteral("1mok"));
}

// A control sequence with more arguments than libvterm holds (it keeps 16)
// acts on its first ones; the arguments past them never reach libvterm,
// which would write them past its own memory and break later on a resize.
TEST(TerminalScreenTest, AControlSequenceWithTooManyArgumentsActsOnItsFirstOnes)
{
    TerminalScreen screen(20, 6);
    screen.writeBytes("\x1b[" + QByteArray(20, ';') + "\rnsfmo\n\nnsfmo\nensfmo\n");
    screen.resize(30, 4);
    screen.writeBytes("\x1b[H\x1b[2J\x1b[" + QByteArray(16, ';') + "1;31mred");
    EXPECT_EQ(screen.rowText(0), QStringLiteral("red"));
    const std::vector<TerminalCell> cells = screen.line(screen.scrollbackLines());
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells[0].foreground, screen.palette().foreground);
}

// The repeat control ("CSI n b") writes the character printed last n more
// times, up to the end of the row. libvterm on its own never returned from
// one that came before any character with a width (a program's first
// output, a zero-width character), and it moved the cursor off the screen
// for a C1 control that came as UTF-8 text.
TEST(TerminalScreenTest, TheRepeatControlRepeatsTheLastCharacterAndEndsWhateverCameBefore)
{
    struct RepeatCase {
        const char* name;
        QList<QByteArray> writes; // as the terminal's reads hand them over
        QString row0;
        QString row1;
    };
    const QList<RepeatCase> cases {
        { "nothing printed yet", { "\x1b[1;b" "ok" }, QStringLiteral("ok"), QString() },
        { "a zero-width character", { "\xe2\x80\x8b\x1b[3b" "ok" }, QStringLiteral("ok"), QString() },
        { "a control that came as text", { "a\xc2\x85\x1b[3b" "ok" }, QStringLiteral("aaaaok"), QString() },
        { "a control split across reads", { "a\xc2", "\x85" "ok" }, QStringLiteral("a\ufffdok"), QString() },
        { "deletes inside the control", { "\x1b\x7f[\x7f" "3\x7f" "b" "ok" }, QStringLiteral("ok"), QString() },
        { "bytes an escape skips", { "\x1b(\xff[3b" "ok" }, QStringLiteral("ok"), QString() },
        { "after a character", { "ab\x1b[3b" "c" }, QStringLiteral("abbbbc"), QString() },
        { "a missing or zero count is one", { "x\x1b[b\x1b[0b" }, QStringLiteral("xxx"), QString() },
        { "across reads", { "x\x1b[", "2", "b" }, QStringLiteral("xxx"), QString() },
        { "past a character set and attributes", { "x\x1b(B\x1b[m\x1b[2b" }, QStringLiteral("xxx"), QString() },
        { "past a title string", { "x\x1b]0;title\x07\x1b[2b" }, QStringLiteral("xxx"), QString() },
        { "no further than the row's end", { "abc\x1b[100b", "", "X" }, QStringLiteral("abcccccccccccccccccc"), QStringLiteral("X") },
        { "a wide character, no further than the row's end", { "\xe5\xad\x97\x1b[100b", "X" }, QString(10, QChar(0x5B57)), QStringLiteral("X") },
    };
    for (const RepeatCase& c : cases) {
        TerminalScreen screen(20, 4);
        for (const QByteArray& write : c.writes)
            screen.writeBytes(write);
        EXPECT_EQ(screen.rowText(0), c.row0) << c.name;
        EXPECT_EQ(screen.rowText(1), c.row1) << c.name;
    }
}
