/*
 * Checks how the job history table paints its cells, in two ways. The first test hands the table's
 * delegate a painter on a fake device, whose engine draws nothing and records the text items it
 * receives, so text drawn twice shows up as two entries. The second shows the real widget with one
 * row hovered and one selected, grabs the viewport as an image and compares single pixels with
 * palette colours. Both fill the table through the tab's model, without a database.
 */
#include "ui/job_manager/job_history_dialog.h"

#include "db/history.h"
#include "support/text.h"

#include <QPaintEngine>
#include <QPainter>
#include <QApplication>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Paints nothing and keeps every text item a painter hands it.
class HistoryTextRecordingEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating missing ones, which could turn text into
    // other drawing calls that are not recorded here.
    HistoryTextRecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    // QPainter becomes active only if this returns true.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
};

class HistoryTextRecordingDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    // The sizes only have to be plausible and hold the 400 by 40 cell the test paints.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 400;
        case PdmHeight:
            return 60;
        case PdmWidthMM:
        case PdmHeightMM:
            return 100;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt divides this metric by the same scale, so the device reports a pixel ratio of 1.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 96;
        }
    }

    // Mutable because the const paintEngine() must return a pointer to a non-const engine.
    mutable HistoryTextRecordingEngine engine;
};

} // namespace

TEST(JobHistoryCellTest, EachTextCellIsDrawnOnce)
{
    JobHistoryTabContent tab { Job {} };
    History run;
    run.startTime = s("2026-12-17T10:00:00.000");
    run.status = s("completed");
    run.elapsedTime = qint64(65);
    run.numBytes = qint64(2048);
    run.numFiles = qint64(3);
    run.executionType = qint64(1);
    tab.model()->setRows({ run });
    QTableView* table = tab.table();

    for (const HistoryColumn column : { HistoryColumn::executionType, HistoryColumn::startTime,
                                        HistoryColumn::elapsedTime, HistoryColumn::status }) {
        const QModelIndex index = tab.model()->index(0, int(column));
        const QString text = index.data().toString();
        // An empty cell would say nothing about double drawing, so it stops the test.
        ASSERT_FALSE(text.isEmpty()) << int(column);
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.rect = QRect(0, 0, 400, 40);
        option.font = table->font();
        HistoryTextRecordingDevice device;
        {
            // The inner scope ends the painter before its device is read and destroyed.
            QPainter painter(&device);
            table->itemDelegate()->paint(&painter, option, index);
        }
        // One entry equal to the whole text rules out a second drawing as well as a shortened one.
        EXPECT_EQ(device.engine.texts, QStringList { text }) << int(column);
    }
}

// Rows in a state of their own keep what the table's style draws for it (the
// hover shade, the selection); the others show the table's own background.
TEST(JobHistoryCellTest, TheHoveredAndSelectedRowsAreShadedAndTheOthersShowTheTableBackground)
{
    JobHistoryTabContent tab { Job {} };
    QList<History> runs;
    // Row 1 will be hovered and row 3 selected. Rows 0 and 2 stay plain beside them, so shading
    // that spills over is noticed.
    for (int i = 0; i < 4; ++i) {
        History run;
        run.startTime = s("2026-12-17T10:00:00.000");
        run.status = s("completed");
        runs.append(run);
    }
    tab.model()->setRows(runs);
    tab.resize(1300, 300);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    QTableView* table = tab.table();
    const auto cellOf = [&](int row, HistoryColumn column) {
        return table->visualRect(tab.model()->index(row, int(column)));
    };
    table->selectRow(3);
    QTest::mouseMove(table->viewport(), cellOf(1, HistoryColumn::startTime).center());
    // Lets the pending mouse and repaint events run before the picture is taken.
    QApplication::processEvents();

    const QImage shot = table->viewport()->grab().toImage();
    // A point near a cell's top right corner, clear of its text and glyph.
    const auto colourAt = [&](int row, HistoryColumn column) {
        const QRect cell = cellOf(row, column);
        // For a cell at 0,0 that is 100 wide, right() is 99, so the sample is at x 96, y 2.
        return shot.pixelColor(cell.right() - 3, cell.top() + 2).rgb();
    };
    const QRgb base = table->viewport()->palette().color(table->viewport()->backgroundRole()).rgb();
    for (const HistoryColumn column : { HistoryColumn::startTime, HistoryColumn::status, HistoryColumn::remove }) {
        EXPECT_EQ(colourAt(0, column), base) << int(column);
        EXPECT_EQ(colourAt(2, column), base) << int(column);
    }
    // The hover shade depends on the style, so it only has to differ from the background, while
    // the selection must match the palette's highlight exactly.
    EXPECT_NE(colourAt(1, HistoryColumn::startTime), base);
    EXPECT_EQ(colourAt(3, HistoryColumn::startTime), table->palette().color(QPalette::Highlight).rgb());
    EXPECT_EQ(colourAt(3, HistoryColumn::remove), table->palette().color(QPalette::Highlight).rgb());
}
