// Table titles wider than their column end in an ellipsis and show the whole
// title as a tooltip; titles that fit are drawn whole and have none; a column
// of fixed width keeps its width, and its accessible name is the whole title.
#include "ui/components/elided_header.h"

#include "support/text.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <QHeaderView>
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

// A column of a fixed width keeps it, however long its title (a new
// language): the title is cut, and both its tooltip and the accessible name
// of its section carry it whole.
QStringList elidedHeaderWarnings;

void keepElidedHeaderWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        elidedHeaderWarnings.append(message);
}

// The accessible name of a table's column header cell.
QString elidedHeaderAccessibleName(QTableView& table, int section)
{
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(&table);
    QStringList names;
    for (int i = 0; view && i < view->childCount(); ++i) {
        QAccessibleInterface* child = view->child(i);
        if (child && child->role() == QAccessible::ColumnHeader)
            names.append(child->text(QAccessible::Name));
    }
    return names.value(section);
}

TEST(ElidedHeader, AFixedColumnKeepsItsWidthAndCarriesItsWholeTitleElsewhere)
{
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({ s("Size"), s("Started at") });
    QTableView table;
    elidedHeaderWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&keepElidedHeaderWarning);
    ElidedHeader* header = ElidedHeader::install(&table);
    table.setModel(&model);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(elidedHeaderWarnings.isEmpty()) << elidedHeaderWarnings.join(u'\n').toStdString();
    table.verticalHeader()->hide();
    header->setSectionResizeMode(QHeaderView::Fixed);
    table.resize(900, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    header->resizeSection(0, 200);
    header->resizeSection(1, 40);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), 200);
    EXPECT_EQ(header->sectionSize(1), 40);
    EXPECT_FALSE(header->isTitleCut(0));
    EXPECT_TRUE(header->isTitleCut(1));

    const QString longer = s("Porcentaje completado del trabajo");
    model.setHeaderData(0, Qt::Horizontal, longer);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), 200);
    EXPECT_TRUE(header->isTitleCut(0)) << header->shownTitle(0).toStdString();
    EXPECT_TRUE(header->shownTitle(0).endsWith(QChar(0x2026)));
    EXPECT_EQ(elidedHeaderTooltipAt(header, 0), longer);
    EXPECT_EQ(elidedHeaderAccessibleName(table, 0), longer);
    EXPECT_EQ(elidedHeaderAccessibleName(table, 1), s("Started at"));
    QToolTip::hideText();
}

} // namespace
