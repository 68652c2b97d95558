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
