// Clicks on the Transferring table's cells reach the right action: the
// retry link and the error details of a failed row, the cancel control of a
// running one, and the expand control of a job row.
#include "jobs/job_group_info.h"
#include "jobs/job_group_manager.h"
#include "transfers/job_transfer_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "l10n/texts.h"
#include "l10n/ui_language.h"
#include "transfers/transfer_job.h"
#include "ui/components/elided_header.h"
#include "ui/info_panel/info_view_columns.h"
#include "ui/info_panel/info_view_transfers_tab.h"

#include "support/await_task.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTextLayout>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <iterator>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

std::shared_ptr<JobGroupInfo> registeredGroup(qint64 jobId, bool finished, std::optional<qint64> jobManagerJobId)
{
    JobGroupManager::NewGroup spec;
    spec.jobGroupIdString = QStringLiteral("job/") + QString::number(jobId);
    spec.jobGroupType = JobGroupType::copy;
    spec.sessionId = QStringLiteral("run-1");
    spec.startTime = QDateTime::currentDateTime();
    spec.srcRemote = QStringLiteral("local:src");
    spec.dstRemote = QStringLiteral("mem:dst");
    spec.jobManagerJobId = jobManagerJobId;
    auto group = awaitTask(JobGroupManager::instance().addOrUpdateJobGroupInfo(spec));
    group->bytes = 10;
    group->totalBytes = 100;
    group->isExpanded = false;
    group->finished = finished;
    return group;
}

} // namespace

TEST(TransfersTableTest, ClicksReachTheRowsActions)
{
    JobGroupManager::resetForTests();
    auto failed = registeredGroup(1, true, 5);
    failed->errors = 1;
    failed->lastError = QStringLiteral("access denied");
    auto noRecord = registeredGroup(2, true, std::nullopt);
    noRecord->errors = 1;
    auto running = registeredGroup(3, false, std::nullopt);
    ObservableNotifier changed;
    QList<std::shared_ptr<JobGroupInfo>> groups { failed, noRecord, running };
    JobTransferNotifier model(changed, [&groups] { return groups; });

    QStringList calls;
    TransfersTableDelegate::Actions actions;
    actions.retry = [&](const TransferJob& row) { calls.append(QStringLiteral("retry %1").arg(row.jobId)); };
    actions.showError = [&](const TransferJob& row) { calls.append(QStringLiteral("error %1").arg(row.jobId)); };
    actions.cancel = [&](const TransferJob& row) { calls.append(QStringLiteral("cancel %1").arg(row.jobId)); };
    actions.toggleExpand = [&](const TransferJob& row) { calls.append(QStringLiteral("expand %1").arg(row.jobId)); };
    QTableView view;
    TransfersTableDelegate delegate(&model, actions);
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.verticalHeader()->setDefaultSectionSize(64);
    for (int column = 0; column < JobTransferNotifier::columnCount_; ++column)
        view.setColumnWidth(column, transferColumnWidth(column, view.fontMetrics(), QStringLiteral("Started at")));
    view.resize(2200, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    auto click = [&](int row, int column, auto pick) {
        const QRect cell = view.visualRect(model.index(row, column));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pick(cell));
    };
    const QFont font = view.font();
    auto retryOf = [&](const QRect& cell) { return TransfersTableDelegate::statusLayout(cell, font, true).retry.center(); };
    auto statusOf = [&](const QRect& cell) {
        return TransfersTableDelegate::statusLayout(cell, font, true).statusArea.center();
    };
    auto button = [](const QRect& cell) { return TransfersTableDelegate::iconButtonRect(cell).center(); };

    click(0, JobTransferNotifier::statusColumn, retryOf);   // enabled: a job of the job manager
    click(0, JobTransferNotifier::statusColumn, statusOf);  // the error details
    click(1, JobTransferNotifier::statusColumn, retryOf);   // disabled: nothing to repeat
    click(0, JobTransferNotifier::cancelColumn, button);    // finished: no cancel control
    click(2, JobTransferNotifier::cancelColumn, button);
    click(2, JobTransferNotifier::statusColumn, statusOf);  // running: no details sheet
    click(2, JobTransferNotifier::expandColumn, button);
    EXPECT_EQ(calls, (QStringList { "retry 1", "error 1", "cancel 3", "expand 3" }));

    // While the stop waits for rclone's answer the cancel control is off.
    model.setCancelling(3, QStringLiteral("run-1"), true);
    click(2, JobTransferNotifier::cancelColumn, button);
    EXPECT_EQ(calls.size(), 4);
    JobGroupManager::resetForTests();
}

namespace {

// The height one line of this text takes in the font, the fallback family
// of glyphs the font lacks included.
int lineHeightOf(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return int(std::ceil(line.height()));
}

} // namespace

// In Japanese the fallback family of the glyphs is taller than the Latin
// one: the rows of the real tab give the status pill, the two lines of its
// explanation and the two lines under the progress bar their full height.
// The columns keep their widths in every language: the time columns fit
// their own titles, the others keep theirs, and a title cut there ("Porcentaje")
// shows whole as its tooltip.
TEST(TransfersTableTest, RowsHoldEveryLineOfTheirCellsAndColumnsKeepTheirWidthsInEachLanguage)
{
    struct English {
        ~English() { LocalizationScope::instance().applyUiLanguage(int(UILanguage::english)); }
    } restore;
    for (const UILanguage language : { UILanguage::english, UILanguage::japanese, UILanguage::spanish, UILanguage::german }) {
        SCOPED_TRACE(int(language));
        LocalizationScope::instance().applyUiLanguage(int(language));
        JobGroupManager::resetForTests();
        auto failed = registeredGroup(1, true, 5);
        failed->errors = 1;
        failed->lastError = QStringLiteral("access denied");
        CoreTransferredNotifier source;
        awaitTask(source.coreTransferred(1, false, failed));
        InfoViewTransfersTab tab({}, &source);
        tab.resize(2200, 400);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        QTableView* table = tab.table();
        ASSERT_GE(table->model()->rowCount(), 1);
        const TransferJob row = tab.model()->rowAt(0);
        const TransferJobStatusInfo info = row.statusInfo();
        const AppLocalizations& t = textsOf();
        const QFont font = table->font();
        QFont explain = font;
        explain.setPixelSize(10);
        QFont small = font;
        small.setPixelSize(std::max(9, QFontInfo(font).pixelSize() - 2));
        const int height = table->rowHeight(0);
        const int pill = lineHeightOf(info.displayLabel(t), font) + 6;
        EXPECT_GE(height, 4 + pill + 2 + 2 * lineHeightOf(info.displayExplain(t), explain) + 4)
            << info.displayExplain(t).toStdString();
        EXPECT_GE(height, 6 + 7 + 3 + 2 * lineHeightOf(t.files() + QStringLiteral(" ~") + row.files(), small) + 4);
        const QRect cell = table->visualRect(table->model()->index(0, JobTransferNotifier::statusColumn));
        EXPECT_GE(TransfersTableDelegate::statusLayout(cell, font, true).pill.height(), pill);
        QCoreApplication::processEvents();
        auto* header = qobject_cast<ElidedHeader*>(table->horizontalHeader());
        ASSERT_NE(header, nullptr);
        const int fixedWidths[] = { 50, 170, 210, 210, 162, 150, 100, 80, 90, -1, -1, 70 };
        ASSERT_EQ(header->count(), int(std::size(fixedWidths)));
        for (int column = 0; column < header->count(); ++column) {
            const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
            SCOPED_TRACE(title.toStdString());
            if (fixedWidths[column] < 0) {
                EXPECT_FALSE(header->isTitleCut(column)) << header->shownTitle(column).toStdString();
                EXPECT_GE(header->sectionSize(column), 100);
                continue;
            }
            EXPECT_EQ(header->sectionSize(column), fixedWidths[column]);
            if (!header->isTitleCut(column))
                continue;
            QToolTip::hideText();
            const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
            QHelpEvent help(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
            QApplication::sendEvent(header->viewport(), &help);
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), title);
            QToolTip::hideText();
        }
    }
    JobGroupManager::resetForTests();
}
