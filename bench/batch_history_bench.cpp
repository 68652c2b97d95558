// The recorded runs of two batch jobs in the batch history dialog's table,
// driven as the user drives it: 100,000 runs, each with a log of 40 lines,
// scrolled through by dragging the scroll bar's handle a page at a time,
// every page painted, beside the floor of the same rows (logs included) read
// by a bare query on the database thread; and 1,000,000 runs: the history
// opened for the stored batch job (as the job manager's history cell opens
// it) to its first rows painted, the handle dragged to the end (its release
// to the oldest runs painted), and the memory the table holds after the user
// has dragged it end to end twice. Also the execution monitor's log view fed
// 100,000 lines, 1,000 at a time as a run's changes bring them. Every time is
// the median of several repetitions, floor and figure taken in turn.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target batch_history_bench && build-bench/bench/batch_history_bench

#include "bench_report.h"
#include "bench_scroll.h"

#include "base/preferences.h"
#include "batch/batch_job.h"
#include "batch/batch_run.h"
#include "db/batch_job_history.h"
#include "db/job_database.h"
#include "db/paged_table_model.h"
#include "db/sqlite_database.h"
#include "support/await_task.h"
#include "support/temp_environment.h"
#include "ui/batch/batch_execution_monitor.h"
#include "ui/batch/batch_job_history_dialog.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <vector>

#include <benchmark/benchmark.h>


using namespace cirrodesk;

namespace {

constexpr int kBatchBenchRuns = 100000;
constexpr int kHugeBatchRuns = 1000000;
constexpr int kBatchBenchLogLines = 100000;
constexpr int kRepetitions = 7;

double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

double bareQueryMs(qint64 id)
{
    QElapsedTimer clock;
    clock.start();
    auto work = [id](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT * FROM batch_job_history WHERE batchJobId = ? ORDER BY startTime DESC"));
        query.addBindValue(id);
        query.exec();
        int rows = 0;
        while (query.next()) {
            for (int i = 0; i < 13; ++i) {
                const QVariant value = query.value(i);
                benchmark::DoNotOptimize(value);
            }
            ++rows;
        }
        return rows;
    };
    const auto db = test::awaitTask(JobDatabase::database());
    const int rows = test::awaitTask(db->run(std::move(work)));
    const double ms = elapsedMs(clock);
    if (rows != kBatchBenchRuns)
        qFatal("the bare query did not return every run");
    return ms;
}

bool isRead(const BatchJobHistoryDlg& dialog, int row)
{
    return dialog.rowAt(row).has_value();
}

void loadAndCount(BatchJobHistoryDlg& dialog, int runs)
{
    test::awaitTask(BatchJobHistoryDlg::loadHistory(&dialog));
    if (!QTest::qWaitFor([&] { return dialog.rowCount() == runs; }, 10000))
        qFatal("the scroll bar does not span every run");
}

int pagesOf(const BatchJobHistoryDlg& dialog)
{
    const int rows = PagedTableModel<BatchJobHistory>::kPageRows;
    return (dialog.rowCount() + rows - 1) / rows;
}

// The handle dragged from the top to the end a page of runs at a time, each
// position's rows painted once they are in.
double scrollThroughMs(BatchJobHistoryDlg& dialog)
{
    loadAndCount(dialog, kBatchBenchRuns);
    bench::ScrollBarDrag drag(dialog.table());
    const auto read = [&dialog](int row) { return isRead(dialog, row); };
    const int pages = pagesOf(dialog);
    QElapsedTimer clock;
    clock.start();
    drag.press();
    for (int page = 1; page <= pages; ++page) {
        drag.moveTo(double(page) / pages);
        if (!drag.paintWhenShown(read))
            qFatal("a page of runs was never read");
    }
    drag.release();
    const double ms = elapsedMs(clock);
    if (drag.bar()->value() != drag.bar()->maximum() || !isRead(dialog, kBatchBenchRuns - 1))
        qFatal("the drag did not reach the oldest run");
    return ms;
}

// The stored batch job's history opened, until its first runs are painted.
double openToFirstRowsMs(QWidget& context, qint64 batchJobId)
{
    BatchJobHistoryDlg* dialog = nullptr;
    const auto shown = [&dialog] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<BatchJobHistoryDlg*>(top); found && found->isVisible() && isRead(*found, 0)) {
                dialog = found;
                return true;
            }
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    test::awaitTask(BatchJobHistoryDlg::showStored(&context, batchJobId));
    if (!bench::waitUntil(shown))
        qFatal("the history never showed its first runs");
    dialog->table()->viewport()->repaint();
    const double ms = elapsedMs(clock);
    if (!QTest::qWaitFor([dialog] { return dialog->rowCount() == kHugeBatchRuns; }, 10000))
        qFatal("the scroll bar does not span every run");
    const QPointer<BatchJobHistoryDlg> open(dialog);
    dialog->close();
    bench::waitUntil([&open] { return open.isNull(); }, 5000);
    return ms;
}

// The handle dragged to the end in one move and released there, until the
// oldest runs are painted.
double releaseAtEndMs(BatchJobHistoryDlg& dialog)
{
    loadAndCount(dialog, kHugeBatchRuns);
    bench::ScrollBarDrag drag(dialog.table());
    drag.press();
    drag.moveTo(1);
    QElapsedTimer clock;
    clock.start();
    drag.release();
    if (!drag.paintWhenShown([&dialog](int row) { return isRead(dialog, row); }))
        qFatal("the oldest run was never read");
    const double ms = elapsedMs(clock);
    if (!isRead(dialog, kHugeBatchRuns - 1))
        qFatal("the drag did not reach the oldest run");
    return ms;
}

// Dragged end to end and back `passes` times, a page at a time.
void dragEndToEnd(BatchJobHistoryDlg& dialog, int passes)
{
    loadAndCount(dialog, kHugeBatchRuns);
    bench::ScrollBarDrag drag(dialog.table());
    const auto read = [&dialog](int row) { return isRead(dialog, row); };
    const int pages = pagesOf(dialog);
    drag.press();
    for (int pass = 0; pass < passes; ++pass) {
        for (int page = 1; page <= 2 * pages; ++page) {
            drag.moveTo(double(page <= pages ? page : 2 * pages - page) / pages);
            if (!drag.paintWhenShown(read))
                qFatal("a page of runs was never read");
        }
    }
    drag.release();
}

// A run whose log grows without a runner: the lines are appended as the
// run's own changes would bring them.
class BatchBenchRun : public BatchRun {
public:
    using BatchRun::BatchRun;
    void grow(int lines)
    {
        for (int i = 0; i < lines; ++i)
            const_cast<QStringList&>(logs()).append(
                batchLogLine(i % 7 == 0 ? QStringLiteral("✓ Completed step: step1") : QStringLiteral("  copying file ")
                                 + QString::number(i)));
        emit changed();
    }
};

double monitorLogMs(const BatchJob& job)
{
    BatchBenchRun run(job, QStringLiteral("Batch Job"), std::nullopt, nullptr);
    BatchExecutionMonitor monitor(&run);
    monitor.QWidget::show();
    QElapsedTimer clock;
    clock.start();
    for (int chunk = 0; chunk < kBatchBenchLogLines / 1000; ++chunk) {
        run.grow(1000);
        QCoreApplication::processEvents();
    }
    monitor.logView()->viewport()->repaint();
    const double ms = elapsedMs(clock);
    if (monitor.logView()->document()->blockCount() < run.logs().size())
        qFatal("the log view does not hold every line");
    return ms;
}

BatchJob storeJob(const QString& title)
{
    BatchStep step;
    step.id = QStringLiteral("step1");
    step.type = BatchStepType::mkdir;
    step.order = 0;
    BatchJob job;
    job.title = title;
    job.setSteps({ step });
    job.id = test::awaitTask(BatchJob::insert(job));
    return job;
}

void seedRuns(qint64 id, int count, int logLines)
{
    auto seed = [id, count, logLines](QSqlDatabase& db) {
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO batch_job_history (batchJobId, startTime, endTime, elapsedTime, "
                                      "status, stepsCompleted, totalSteps, failedStepId, errorMessage, executionLog) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        QStringList lines;
        for (int i = 0; i < logLines; ++i)
            lines.append(QStringLiteral("[10:00:%1] ✓ Completed step: step%2").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i));
        const QString log = lines.join(u'\n');
        const QDateTime start(QDate(2000, 1, 1), QTime(0, 0));
        for (int i = 0; i < count; ++i) {
            const bool failed = i % 10 == 0;
            insert.addBindValue(id);
            insert.addBindValue(start.addSecs(qint64(i) * 600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            insert.addBindValue(start.addSecs(qint64(i) * 600 + 30).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            insert.addBindValue(30);
            insert.addBindValue(failed ? QStringLiteral("failed") : QStringLiteral("success"));
            insert.addBindValue(failed ? 3 : 4);
            insert.addBindValue(4);
            insert.addBindValue(failed ? QVariant(QStringLiteral("step4")) : QVariant());
            insert.addBindValue(failed ? QVariant(QStringLiteral("denied")) : QVariant());
            insert.addBindValue(log);
            insert.exec();
        }
        db.commit();
        return true;
    };
    const auto db = test::awaitTask(JobDatabase::database());
    test::awaitTask(db->run(std::move(seed)));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::TempEnvironment environment;
    const QString root = environment.root();
    JobDatabase::debugSupportDirectory = [root] { return root + QStringLiteral("/support/Cirrodesk"); };
    JobDatabase::debugDocumentsDirectory = [root] { return root + QStringLiteral("/home/Documents"); };

    const BatchJob job = storeJob(QStringLiteral("Nightly"));
    const BatchJob huge = storeJob(QStringLiteral("Hourly"));
    seedRuns(*job.id, kBatchBenchRuns, 40);
    seedRuns(*huge.id, kHugeBatchRuns, 2);

    std::vector<double> floors, tables, logs;
    {
        BatchJobHistoryDlg dialog(job);
        dialog.resize(1100, 500);
        dialog.QWidget::show();
        for (int i = 0; i < kRepetitions; ++i) {
            floors.push_back(bareQueryMs(*job.id));
            tables.push_back(scrollThroughMs(dialog));
        }
    }
    for (int i = 0; i < 3; ++i)
        logs.push_back(monitorLogMs(job));

    const double before = bench::residentBytes();
    std::vector<double> firsts, ends;
    double heldMb = 0;
    {
        QWidget context;
        context.resize(1140, 600);
        context.show();
        for (int i = 0; i < kRepetitions; ++i)
            firsts.push_back(openToFirstRowsMs(context, *huge.id));
    }
    {
        BatchJobHistoryDlg dialog(huge);
        dialog.resize(1100, 500);
        dialog.QWidget::show();
        for (int i = 0; i < kRepetitions; ++i)
            ends.push_back(releaseAtEndMs(dialog));
        // However far the user drags, the table keeps a window of pages.
        dragEndToEnd(dialog, 2);
        heldMb = (bench::residentBytes() - before) / 1e6;
    }

    bench::reportFigure("batch history: 100,000 runs dragged through a page at a time, each painted (ms)",
                        bench::median(tables), bench::median(floors), "ratio<=1.3");
    bench::reportFigure("batch history: 1,000,000 runs, opened to first rows painted (ms)", bench::median(firsts),
                        "value<=50");
    bench::reportFigure("batch history: 1,000,000 runs, drag released at the end to oldest painted (ms)",
                        bench::median(ends), "value<=100");
    bench::reportFigure("batch history: 1,000,000 runs dragged end to end twice, memory held (MB)", heldMb,
                        "value<=50");
    bench::reportFigure("batch monitor: 100,000 log lines shown (ms)", bench::median(logs), "value<=1000");
    test::awaitTask(JobDatabase::closeDatabase());
    return 0;
}
