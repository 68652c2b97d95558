// Table titles wider than their column end in an ellipsis and show the whole
// title as a tooltip; titles that fit are drawn whole and have none.
#include "ui/components/elided_header.h"

#include "support/text.h"

#include <QApplication>
#include <QHelpEvent>
#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

QString elidedHeaderTooltipAt(ElidedHeader* header, int section)
{
    QToolTip::hideText();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QHelpEvent event(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
    QApplication::sendEvent(header->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST(ElidedHeader, ACutTitleEndsInAnEllipsisAndShowsItselfWholeAsATooltip)
{
    QStandardItemModel model(1, 3);
    const QStringList titles { s("Tiempo restante"), s("Próxima programación"), s("Tamaño") };
    model.setHorizontalHeaderLabels(titles);
    model.setHeaderData(2, Qt::Horizontal, s("Bytes en total"), Qt::ToolTipRole);
    QTableView table;
    ElidedHeader* header = ElidedHeader::install(&table);
    table.setModel(&model);
    header->setSectionResizeMode(QHeaderView::Fixed);
    table.resize(700, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    const struct {
        int section;
        int width;
        bool cut;
        QString tooltip;
    } cases[] = {
        { 0, 300, false, QString() },
        { 0, 70, true, titles[0] },
        { 1, 90, true, titles[1] },
        // The model's own tooltip is kept whether or not the title fits.
        { 2, 40, true, s("Bytes en total") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section * 1000 + c.width);
        header->resizeSection(c.section, c.width);
        QApplication::processEvents();
        const QString shown = header->shownTitle(c.section);
        EXPECT_EQ(header->isTitleCut(c.section), c.cut);
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(titles[c.section].startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_LE(header->fontMetrics().horizontalAdvance(shown), c.width);
        } else {
            EXPECT_EQ(shown, titles[c.section]);
        }
        EXPECT_EQ(elidedHeaderTooltipAt(header, c.section), c.tooltip);
    }
    QToolTip::hideText();
}

} // namespace
