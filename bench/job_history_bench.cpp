// Loads the 100,000 recorded runs of one job into the history dialog's
// table and paints it, beside the floor of the same rows read on the
// database thread by a bare query: the first rows painted, and every page
// fetched as when the view scrolls to the end; and opens the job manager's
// list over that database (the list reads the jobs, never the runs).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target job_history_bench && build-bench/bench/job_history_bench

#include "bench_report.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "connections/connection_controller.h"
#include "db/history.h"
#include "db/job.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "job_manager/job_list_model.h"
#include "support/await_task.h"
#include "support/temp_environment.h"
#include "ui/job_manager/job_history_dialog.h"
#include "ui/job_manager/job_list_view.h"
#include "ui/job_manager/job_manager_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTableView>

#include <benchmark/benchmark.h>


using namespace cirrodesk;

namespace {

constexpr int kBenchRuns = 100000;
constexpr int kBenchJobs = 200;

struct HistoryBenchWorld {
    test::TempEnvironment environment;
    qint64 jobId = 0;
    double floorMs = 0;
    double firstMs = 0;
    double tableMs = 0;
    double listMs = 0;
};

HistoryBenchWorld* g_historyWorld = nullptr;

void historyBenchKeep(double& slot, double ms)
{
    slot = slot == 0 ? ms : std::min(slot, ms);
}

void BM_BareHistoryQuery(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const qint64 jobId = g_historyWorld->jobId;
        auto work = [jobId](QSqlDatabase& db) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT * FROM history WHERE jobId = ?"));
            query.addBindValue(jobId);
            query.exec();
            int rows = 0;
            while (query.next()) {
                for (int i = 0; i < 9; ++i)
                    benchmark::DoNotOptimize(query.value(i));
                ++rows;
            }
            return rows;
        };
        const auto db = test::awaitTask(JobDatabase::database());
        const int rows = test::awaitTask(db->run(std::move(work)));
        const double ms = clock.nsecsElapsed() / 1e6;
        if (rows != kBenchRuns)
            state.SkipWithError("the query did not return every run");
        state.SetIterationTime(ms / 1000.0);
        historyBenchKeep(g_historyWorld->floorMs, ms);
    }
}

void BM_HistoryFirstRowsPainted(benchmark::State& state)
{
    const Job job = test::awaitTask(Job::get(g_historyWorld->jobId));
    JobHistoryTab tab(job);
    tab.resize(1100, 400);
    tab.show();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        test::awaitTask(tab.reload({}));
        tab.table()->viewport()->repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (tab.model()->rowCount() == 0)
            state.SkipWithError("the table shows no run");
        state.SetIterationTime(ms / 1000.0);
        historyBenchKeep(g_historyWorld->firstMs, ms);
    }
}

void BM_HistoryTabLoadAndPaint(benchmark::State& state)
{
    const Job job = test::awaitTask(Job::get(g_historyWorld->jobId));
    JobHistoryTab tab(job);
    tab.resize(1100, 400);
    tab.show();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        test::awaitTask(tab.reload({}));
        test::awaitTask(tab.model()->loadAll());
        tab.table()->scrollToBottom();
        tab.table()->viewport()->repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (tab.model()->rowCount() != kBenchRuns)
            state.SkipWithError("the table does not hold every run");
        state.SetIterationTime(ms / 1000.0);
        historyBenchKeep(g_historyWorld->tableMs, ms);
    }
}

void BM_JobManagerListOpen(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        JobManagerWindow window(std::nullopt);
        window.resize(1140, 480);
        window.QWidget::show();
        while (window.isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window.list()->viewport()->repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (window.model()->rowCount() != kBenchJobs)
            state.SkipWithError("the list does not hold every job");
        state.SetIterationTime(ms / 1000.0);
        historyBenchKeep(g_historyWorld->listMs, ms);
    }
}

BENCHMARK(BM_BareHistoryQuery)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HistoryFirstRowsPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HistoryTabLoadAndPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JobManagerListOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    HistoryBenchWorld world;
    g_historyWorld = &world;
    const QString root = world.environment.root();
    JobDatabase::debugSupportDirectory = [root] { return root + QStringLiteral("/support/Cirrodesk"); };
    JobDatabase::debugDocumentsDirectory = [root] { return root + QStringLiteral("/home/Documents"); };
    Preferences preferences(root + QStringLiteral("/preferences.ini"));
    SecureSharedPreferences secure(preferences);
    ConnectionController controller(&preferences, &secure);
    ConnectionController::setInstance(&controller);

    for (int i = 0; i < kBenchJobs; ++i) {
        Job job;
        job.title = QStringLiteral("Job %1").arg(i);
        job.type = qint64(7 + i % 3);
        job.srcRemote = QStringLiteral("local");
        job.srcPath = QStringLiteral("src");
        job.dstRemote = QStringLiteral("local");
        job.dstPath = QStringLiteral("dst%1").arg(i);
        job.configJson = QStringLiteral(R"({"enableScheduling": true, "minutes": "0", "hours": "2"})");
        job.isChildJob = QStringLiteral("false");
        const qint64 id = test::awaitTask(Job::insert(job));
        if (i == 0)
            world.jobId = id;
    }
    const qint64 jobId = world.jobId;
    auto seed = [jobId](QSqlDatabase& db) {
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO history (jobId, startTime, elapsedTime, status, numFiles, numBytes, "
                                      "executionType, failureDetails) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
        for (int i = 0; i < kBenchRuns; ++i) {
            insert.addBindValue(jobId);
            insert.addBindValue(start.addSecs(qint64(i) * 600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            insert.addBindValue(i % 4000);
            insert.addBindValue(i % 10 == 0 ? QStringLiteral("error") : QStringLiteral("completed"));
            insert.addBindValue(i % 100);
            insert.addBindValue(qint64(i) * 1000);
            insert.addBindValue(i % 2);
            insert.addBindValue(i % 10 == 0 ? QStringLiteral("a.txt : denied") : QString());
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

    bench::reportFigure("job history: first rows painted (ms)", world.firstMs, "value<=50");
    bench::reportFigure("job history: 100,000 runs loaded and painted (ms)", world.tableMs, world.floorMs, "ratio<=1.5");
    bench::reportFigure("job manager: list of 200 jobs opened (ms)", world.listMs, "value<=100");
    test::awaitTask(JobDatabase::closeDatabase());
    ConnectionController::setInstance(nullptr);
    return 0;
}
