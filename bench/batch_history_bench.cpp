// The recorded runs of two batch jobs in the batch history dialog's table:
// 100,000 runs, each with a log of 40 lines, loaded and painted page by page
// as when the view scrolls to the end, beside the floor of the same rows
// (logs included) read by a bare query on the database thread; and
// 1,000,000 runs: the first rows painted, a jump to the end that shows the
// oldest runs, and the memory the table holds after the user has scrolled
// through all of them. Also the execution monitor's log view fed 100,000
// lines, 1,000 at a time as a run's changes bring them. Every time is the
// median of several repetitions, floor and figure taken in turn.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target batch_history_bench && build-bench/bench/batch_history_bench

#include "bench_report.h"

#include "base/preferences.h"
#include "batch/batch_job.h"
#include "batch/batch_run.h"
#include "db/job_database.h"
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

double loadAndPaintMs(BatchJobHistoryDlg& dialog)
{
    QElapsedTimer clock;
    clock.start();
    test::awaitTask(BatchJobHistoryDlg::loadHistory(&dialog));
    test::awaitTask(dialog.readThrough());
    dialog.table()->scrollToBottom();
    dialog.table()->viewport()->repaint();
    const double ms = elapsedMs(clock);
    if (dialog.rowCount() != kBatchBenchRuns || !dialog.rowAt(kBatchBenchRuns - 1))
        qFatal("the table does not hold every run");
    return ms;
}

double firstRowsMs(BatchJobHistoryDlg& dialog)
{
    QElapsedTimer clock;
    clock.start();
    test::awaitTask(BatchJobHistoryDlg::loadHistory(&dialog));
    dialog.table()->viewport()->repaint();
    const double ms = elapsedMs(clock);
    // The scroll bar spans every run once the count is in.
    QTest::qWaitFor([&] { return dialog.rowCount() == kHugeBatchRuns; }, 10000);
    if (dialog.rowCount() != kHugeBatchRuns)
        qFatal("the scroll bar does not span every run");
    return ms;
}

double jumpToEndMs(BatchJobHistoryDlg& dialog)
{
    QScrollBar* bar = dialog.table()->verticalScrollBar();
    QElapsedTimer clock;
    clock.start();
    bar->setValue(bar->maximum());
    dialog.table()->viewport()->repaint();
    if (!QTest::qWaitFor([&] { return dialog.rowAt(kHugeBatchRuns - 1).has_value(); }, 10000))
        qFatal("the oldest run was never read");
    dialog.table()->viewport()->repaint();
    const double ms = elapsedMs(clock);
    bar->setValue(0);
    return ms;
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
        dialog.QWidget::show();
        for (int i = 0; i < kRepetitions; ++i) {
            floors.push_back(bareQueryMs(*job.id));
            tables.push_back(loadAndPaintMs(dialog));
        }
    }
    for (int i = 0; i < 3; ++i)
        logs.push_back(monitorLogMs(job));

    const double before = bench::residentBytes();
    std::vector<double> firsts, jumps;
    double heldMb = 0;
    {
        BatchJobHistoryDlg dialog(huge);
        dialog.QWidget::show();
        for (int i = 0; i < kRepetitions; ++i) {
            firsts.push_back(firstRowsMs(dialog));
            jumps.push_back(jumpToEndMs(dialog));
        }
        test::awaitTask(dialog.readThrough());
        dialog.table()->scrollToBottom();
        dialog.table()->viewport()->repaint();
        heldMb = (bench::residentBytes() - before) / 1e6;
    }

    bench::reportFigure("batch history: 100,000 runs loaded and painted (ms)", bench::median(tables),
                        bench::median(floors), "ratio<=1.3");
    bench::reportFigure("batch history: 1,000,000 runs, first rows painted (ms)", bench::median(firsts), "value<=50");
    bench::reportFigure("batch history: 1,000,000 runs, jump to the oldest (ms)", bench::median(jumps), "value<=200");
    bench::reportFigure("batch history: 1,000,000 runs scrolled through, memory held (MB)", heldMb, "value<=50");
    bench::reportFigure("batch monitor: 100,000 log lines shown (ms)", bench::median(logs), "value<=1000");
    test::awaitTask(JobDatabase::closeDatabase());
    return 0;
}
