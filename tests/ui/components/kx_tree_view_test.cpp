/*
 * Shows a tree of 1,000 roots in a small view and records what the row painter is called for, to
 * prove that painting follows the viewport and not the size of the model. The controller owns the
 * expansion state and the view turns it into flat rows, so the tests change the controller and
 * read the rows back. Hit tests by pixel position then confirm which node lies where after
 * collapsing and scrolling.
 */
#include "ui/components/kx_tree_view.h"

#include <QTest>

#include <gtest/gtest.h>

namespace cirrodesk::test {
namespace {

// 1,000 roots "r<i>", each with two children "r<i>/c<j>".
QList<QString> kxViewChildren(const QString& node)
{
    // A "/" marks a child, and children are leaves, so the tree ends at the second level.
    if (node.contains(QLatin1Char('/')))
        return {};
    return { node + QStringLiteral("/c0"), node + QStringLiteral("/c1") };
}

TEST(KxTreeView, PaintsOnlyRowsNearTheViewportInsetByDepthAndFollowsTheModel)
{
    QList<QString> roots;
    for (int i = 0; i < 1000; ++i)
        roots.append(QStringLiteral("r%1").arg(i));
    KxTreeController<QString> controller(kxViewChildren, roots);
    controller.setExpansionState(QStringLiteral("r0"), true);

    QHash<QString, int> paintedLeft;
    int painted = 0;
    KxTreeView<QString> view(
        &controller,
        [&paintedLeft, &painted](QPainter*, const QStyleOptionViewItem& option, const KxTreeEntry<QString>& entry) {
            // A repaint may call this again for the same row. The hash therefore counts distinct
            // rows, while painted counts calls.
            ++painted;
            paintedLeft.insert(entry.node, option.rect.left());
        },
        22);
    view.resize(300, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.grab();

    // The 1,000 roots plus the two children of r0, the one expanded node.
    EXPECT_EQ(view.rows()->rowCount(), 1002);
    EXPECT_EQ(view.visualRect(view.model()->index(5, 0)).height(), KxTreeView<QString>::kRowHeight);
    // 240 px of 24 px rows: about ten rows painted, not a thousand.
    EXPECT_GT(painted, 0);
    EXPECT_LE(paintedLeft.size(), 14);
    ASSERT_TRUE(paintedLeft.contains(QStringLiteral("r0")));
    ASSERT_TRUE(paintedLeft.contains(QStringLiteral("r0/c1")));
    EXPECT_EQ(paintedLeft.value(QStringLiteral("r0/c1")) - paintedLeft.value(QStringLiteral("r0")), 22)
        << "a child row is inset by one indentation, a root row not at all";

    // Collapsing through the model updates the rows at once.
    controller.toggleExpansion(QStringLiteral("r0"));
    EXPECT_EQ(view.rows()->rowCount(), 1000);
    // With 24 px rows, y = 29 falls in the second row, which r0/c0 held before the collapse.
    const KxTreeEntry<QString>* second = view.entryAt(QPoint(5, 24 + 5));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->node, QStringLiteral("r1"));

    // The owner scrolls by row offsets.
    view.scrollToOffset(500 * KxTreeView<QString>::kRowHeight);
    const KxTreeEntry<QString>* top = view.entryAt(QPoint(5, 5));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->node, QStringLiteral("r500"));
}

} // namespace
} // namespace cirrodesk::test
