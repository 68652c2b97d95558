// The view holds the program's output for its next frame and writes it in
// one go; whoever looks at the screen before that frame, a key press
// included, sees every byte that came.
#include "ui/terminal/terminal_view.h"

#include <QByteArray>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;

TEST(TerminalViewTest, OutputHeldForTheFrameIsOnTheScreenAtTheFirstLook)
{
    TerminalView view;
    view.resize(400, 200);
    view.show();
    QString sent;
    view.onOutput = [&sent](const QString& text) { sent += text; };

    view.writeOutput(QStringLiteral("first\r\nsec"));
    view.writeOutput(QStringLiteral("ond"));
    EXPECT_EQ(view.screen().rowText(1), QStringLiteral("second"));

    // The program switches the cursor keys to their application form just
    // before the key comes: the key is sent in the form the program asked for.
    view.writeOutput(QStringLiteral("\x1b[?1h"));
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(sent, QStringLiteral("\x1bOA"));

    // Scrolled back, the view keeps showing the same lines while output comes.
    QString lines;
    for (int i = 0; i < 100; ++i)
        lines += QStringLiteral("line %1\r\n").arg(i);
    view.writeOutput(lines);
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ShiftModifier);
    const int offset = view.scrollOffset();
    ASSERT_GT(offset, 0);
    const int before = view.screen().scrollbackLines();
    view.writeOutput(QStringLiteral("more\r\nand more\r\n"));
    const int after = view.screen().scrollbackLines();
    EXPECT_EQ(after - before, 2);
    EXPECT_EQ(view.scrollOffset(), offset + 2);
}

// A flood larger than one write goes to the screen in parts ending at line
// ends; the half line a part holds back is on the screen at the first look,
// and the screen and its scroll-back end as one write leaves them.
TEST(TerminalViewTest, AFloodInPiecesCutMidLineEndsAsOneWrite)
{
    TerminalView view;
    view.resize(400, 200);
    view.show();
    QString flood;
    for (int i = 0; i < 40000; ++i)
        flood += QStringLiteral("line %1\r\n").arg(i);
    flood += QStringLiteral("$ ");
    constexpr qsizetype kPiece = 10007; // cuts lines in the middle
    for (qsizetype at = 0; at < flood.size(); at += kPiece)
        view.writeOutput(flood.mid(at, kPiece));
    const QString piece = QStringLiteral("half a li");
    view.writeOutput(piece);
    const QPoint cursor = view.screen().cursor();
    EXPECT_EQ(view.screen().rowText(cursor.y()), QStringLiteral("$ ") + piece);

    TerminalScreen whole(view.screen().columns(), view.screen().rows());
    whole.write(flood + piece);
    EXPECT_EQ(view.screen().scrollbackLines(), whole.scrollbackLines());
    EXPECT_EQ(view.screen().allText(), whole.allText());
    EXPECT_EQ(view.screen().cursor(), whole.cursor());
}
