#include "ui/job_manager/job_history_dialog.h"

#include "db/history.h"
#include "support/text.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTableView>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// Paints nothing and keeps every text item a painter hands it.
class HistoryTextRecordingEngine : public QPaintEngine {
public:
    HistoryTextRecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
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
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 96;
        }
    }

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
        ASSERT_FALSE(text.isEmpty()) << int(column);
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.rect = QRect(0, 0, 400, 40);
        option.font = table->font();
        HistoryTextRecordingDevice device;
        {
            QPainter painter(&device);
            table->itemDelegate()->paint(&painter, option, index);
        }
        EXPECT_EQ(device.engine.texts, QStringList { text }) << int(column);
    }
}
