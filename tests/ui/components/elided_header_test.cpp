// Table titles wider than a stretching column end in an ellipsis and show the
// whole title as a tooltip; titles that fit are drawn whole and have none; a
// column of fixed width widens to its title.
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
    // Columns that share out the table's width: a narrow table cuts them.
    header->setSectionResizeMode(QHeaderView::Stretch);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    const struct {
        int section;
        int tableWidth;
        bool cut;
        QString tooltip;
    } cases[] = {
        { 0, 1200, false, QString() },
        { 0, 150, true, titles[0] },
        { 1, 150, true, titles[1] },
        // The model's own tooltip is kept whether or not the title fits.
        { 2, 100, true, s("Bytes en total") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section * 10000 + c.tableWidth);
        table.resize(c.tableWidth, 200);
        QApplication::processEvents();
        const QString shown = header->shownTitle(c.section);
        EXPECT_EQ(header->isTitleCut(c.section), c.cut);
        if (c.cut) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(titles[c.section].startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_LE(header->fontMetrics().horizontalAdvance(shown), header->sectionSize(c.section));
        } else {
            EXPECT_EQ(shown, titles[c.section]);
        }
        EXPECT_EQ(elidedHeaderTooltipAt(header, c.section), c.tooltip);
    }
    QToolTip::hideText();
}

// A column of a fixed width is never narrower than its title: set narrower,
// or given a longer title (a new language), it widens to show it whole.
TEST(ElidedHeader, AFixedColumnWidensToItsWholeTitle)
{
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({ s("Size"), s("Started at") });
    QTableView table;
    ElidedHeader* header = ElidedHeader::install(&table);
    table.setModel(&model);
    header->setSectionResizeMode(QHeaderView::Fixed);
    table.resize(900, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    header->resizeSection(0, 200);
    header->resizeSection(1, 40);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), 200) << "wide enough already";
    EXPECT_GE(header->sectionSize(1), header->sizeForWholeTitle(1));
    EXPECT_FALSE(header->isTitleCut(1));

    const int before = header->sectionSize(1);
    model.setHeaderData(1, Qt::Horizontal, s("Porcentaje completado del trabajo"));
    QApplication::processEvents();
    EXPECT_GT(header->sectionSize(1), before);
    EXPECT_FALSE(header->isTitleCut(1)) << header->shownTitle(1).toStdString();
}

} // namespace
