// The 100,000 recorded runs of one batch job, each with a log of 40 lines,
// loaded into the batch history dialog's table and painted, beside the floor
// of the same rows (logs included) read by a bare query on the database
// thread; and the execution monitor's log view fed 100,000 lines, 1,000 at a
// time as a run's changes bring them.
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
#include <QTableView>

#include <benchmark/benchmark.h>


using namespace cirrodesk;

namespace {

constexpr int kBatchBenchRuns = 100000;
constexpr int kBatchBenchLogLines = 100000;

struct BatchHistoryBenchWorld {
    test::TempEnvironment environment;
    BatchJob job;
    double floorMs = 0;
    double tableMs = 0;
    double logMs = 0;
};

BatchHistoryBenchWorld* g_batchHistoryWorld = nullptr;

void batchHistoryBenchKeep(double& slot, double ms)
{
    slot = slot == 0 ? ms : std::min(slot, ms);
}

void BM_BareBatchHistoryQuery(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const qint64 id = *g_batchHistoryWorld->job.id;
        auto work = [id](QSqlDatabase& db) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT * FROM batch_job_history WHERE batchJobId = ? ORDER BY startTime DESC"));
            query.addBindValue(id);
            query.exec();
            int rows = 0;
            while (query.next()) {
                for (int i = 0; i < 13; ++i)
                    benchmark::DoNotOptimize(query.value(i));
                ++rows;
            }
            return rows;
        };
        const auto db = test::awaitTask(JobDatabase::database());
        const int rows = test::awaitTask(db->run(std::move(work)));
        const double ms = clock.nsecsElapsed() / 1e6;
        if (rows != kBatchBenchRuns)
            state.SkipWithError("the query did not return every run");
        state.SetIterationTime(ms / 1000.0);
        batchHistoryBenchKeep(g_batchHistoryWorld->floorMs, ms);
    }
}

void BM_BatchHistoryLoadAndPaint(benchmark::State& state)
{
    BatchJobHistoryDlg dialog(g_batchHistoryWorld->job);
    dialog.QWidget::show();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        test::awaitTask(BatchJobHistoryDlg::loadHistory(&dialog));
        dialog.table()->viewport()->repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (dialog.table()->model()->rowCount() != kBatchBenchRuns)
            state.SkipWithError("the table does not hold every run");
        state.SetIterationTime(ms / 1000.0);
        batchHistoryBenchKeep(g_batchHistoryWorld->tableMs, ms);
    }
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

void BM_MonitorLogOf100000Lines(benchmark::State& state)
{
    for (auto _ : state) {
        BatchBenchRun run(g_batchHistoryWorld->job, QStringLiteral("Batch Job"), std::nullopt, nullptr);
        BatchExecutionMonitor monitor(&run);
        monitor.QWidget::show();
        QElapsedTimer clock;
        clock.start();
        for (int chunk = 0; chunk < kBatchBenchLogLines / 1000; ++chunk) {
            run.grow(1000);
            QCoreApplication::processEvents();
        }
        monitor.logView()->viewport()->repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (monitor.logView()->document()->blockCount() < run.logs().size())
            state.SkipWithError("the log view does not hold every line");
        state.SetIterationTime(ms / 1000.0);
        batchHistoryBenchKeep(g_batchHistoryWorld->logMs, ms);
    }
}

BENCHMARK(BM_BareBatchHistoryQuery)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BatchHistoryLoadAndPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MonitorLogOf100000Lines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BatchHistoryBenchWorld world;
    g_batchHistoryWorld = &world;
    const QString root = world.environment.root();
    JobDatabase::debugSupportDirectory = [root] { return root + QStringLiteral("/support/Cirrodesk"); };
    JobDatabase::debugDocumentsDirectory = [root] { return root + QStringLiteral("/home/Documents"); };

    BatchStep step;
    step.id = QStringLiteral("step1");
    step.type = BatchStepType::mkdir;
    step.order = 0;
    world.job.title = QStringLiteral("Nightly");
    world.job.setSteps({ step });
    world.job.id = test::awaitTask(BatchJob::insert(world.job));
    const qint64 id = *world.job.id;
    auto seed = [id](QSqlDatabase& db) {
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO batch_job_history (batchJobId, startTime, endTime, elapsedTime, "
                                      "status, stepsCompleted, totalSteps, failedStepId, errorMessage, executionLog) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines.append(QStringLiteral("[10:00:%1] ✓ Completed step: step%2").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i));
        const QString log = lines.join(u'\n');
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
        for (int i = 0; i < kBatchBenchRuns; ++i) {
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

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bench::reportFigure("batch history: 100,000 runs loaded and painted (ms)", world.tableMs, world.floorMs,
                        "ratio<=1.5");
    bench::reportFigure("batch monitor: 100,000 log lines shown (ms)", world.logMs, "value<=1000");
    test::awaitTask(JobDatabase::closeDatabase());
    return 0;
}
