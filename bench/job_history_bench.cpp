// The recorded runs of two jobs in the history dialog's table: 100,000 runs
// loaded and painted, page by page as when the view scrolls to the end,
// beside the floor of the same rows read on the database thread by a bare
// query; and 1,000,000 runs: the first rows painted, a jump to the end
// that shows the oldest runs, and the memory the table holds after the user
// has scrolled through all of them. Also opens the job manager's list over
// that database (the list reads the jobs, never the runs). Every time is the
// median of several repetitions, floor and figure taken in turn.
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
#include "ui/job_manager/job_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

#include <vector>

#include <benchmark/benchmark.h>

using namespace cirrodesk;

namespace {

constexpr int kBenchRuns = 100000;
constexpr int kHugeRuns = 1000000;
constexpr int kBenchJobs = 200;
constexpr int kRepetitions = 7;

double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Every run of the job read by one bare query on the database thread.
double bareQueryMs(qint64 jobId)
{
    QElapsedTimer clock;
    clock.start();
    auto work = [jobId](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT * FROM history WHERE jobId = ?"));
        query.addBindValue(jobId);
        query.exec();
        int rows = 0;
        while (query.next()) {
            for (int i = 0; i < 9; ++i) {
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
    if (rows != kBenchRuns)
        qFatal("the bare query did not return every run");
    return ms;
}

// Every run loaded into the table and the end of it painted.
double loadAndPaintMs(JobHistoryTabContent& tab)
{
    QElapsedTimer clock;
    clock.start();
    test::awaitTask(tab.reload({}));
    test::awaitTask(tab.model()->readThrough());
    tab.table()->scrollToBottom();
    tab.table()->viewport()->repaint();
    const double ms = elapsedMs(clock);
    if (tab.model()->rowCount() != kBenchRuns || !tab.model()->isRowRead(kBenchRuns - 1))
        qFatal("the table does not hold every run");
    return ms;
}

double firstRowsMs(JobHistoryTabContent& tab)
{
    QElapsedTimer clock;
    clock.start();
    test::awaitTask(tab.reload({}));
    tab.table()->viewport()->repaint();
    const double ms = elapsedMs(clock);
    // The scroll bar spans every run once the count is in.
    test::awaitTask(tab.model()->untilCounted());
    if (tab.model()->rowCount() != kHugeRuns)
        qFatal("the scroll bar does not span every run");
    return ms;
}

// The scroll bar dragged to its end in one gesture, until the oldest runs
// are painted.
double jumpToEndMs(JobHistoryTabContent& tab)
{
    QScrollBar* bar = tab.table()->verticalScrollBar();
    QElapsedTimer clock;
    clock.start();
    bar->setValue(bar->maximum());
    tab.table()->viewport()->repaint();
    if (!QTest::qWaitFor([&] { return tab.model()->isRowRead(kHugeRuns - 1); }, 10000))
        qFatal("the oldest run was never read");
    tab.table()->viewport()->repaint();
    const double ms = elapsedMs(clock);
    bar->setValue(0);
    return ms;
}

double jobManagerListMs()
{
    QElapsedTimer clock;
    clock.start();
    JobManager window(std::nullopt);
    window.resize(1140, 480);
    window.QWidget::show();
    while (window.isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window.list()->viewport()->repaint();
    const double ms = elapsedMs(clock);
    if (window.model()->rowCount() != kBenchJobs)
        qFatal("the list does not hold every job");
    return ms;
}

void seedRuns(qint64 jobId, int count)
{
    auto seed = [jobId, count](QSqlDatabase& db) {
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO history (jobId, startTime, elapsedTime, status, numFiles, numBytes, "
                                      "executionType, failureDetails) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        const QDateTime start(QDate(2000, 1, 1), QTime(0, 0));
        for (int i = 0; i < count; ++i) {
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
    Preferences preferences(root + QStringLiteral("/preferences.ini"));
    SecureSharedPreferences secure(preferences);
    ConnectionController controller(&preferences, &secure);
    ConnectionController::setInstance(&controller);

    qint64 benchJob = 0;
    qint64 hugeJob = 0;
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
            benchJob = id;
        if (i == 1)
            hugeJob = id;
    }
    seedRuns(benchJob, kBenchRuns);
    seedRuns(hugeJob, kHugeRuns);

    JobHistoryTabContent tab(test::awaitTask(Job::get(benchJob)));
    tab.resize(1100, 400);
    tab.show();
    std::vector<double> floors, tables, lists;
    for (int i = 0; i < kRepetitions; ++i) {
        floors.push_back(bareQueryMs(benchJob));
        tables.push_back(loadAndPaintMs(tab));
        lists.push_back(jobManagerListMs());
    }

    const double before = bench::residentBytes();
    std::vector<double> firsts, jumps;
    double heldMb = 0;
    {
        JobHistoryTabContent huge(test::awaitTask(Job::get(hugeJob)));
        huge.resize(1100, 400);
        huge.show();
        for (int i = 0; i < kRepetitions; ++i) {
            firsts.push_back(firstRowsMs(huge));
            jumps.push_back(jumpToEndMs(huge));
        }
        // However far the user scrolls, the table keeps a window of pages.
        test::awaitTask(huge.model()->readThrough());
        huge.table()->scrollToBottom();
        huge.table()->viewport()->repaint();
        heldMb = (bench::residentBytes() - before) / 1e6;
    }

    bench::reportFigure("job history: 100,000 runs loaded and painted (ms)", bench::median(tables),
                        bench::median(floors), "ratio<=1.3");
    bench::reportFigure("job history: 1,000,000 runs, first rows painted (ms)", bench::median(firsts), "value<=50");
    bench::reportFigure("job history: 1,000,000 runs, jump to the oldest (ms)", bench::median(jumps), "value<=200");
    bench::reportFigure("job history: 1,000,000 runs scrolled through, memory held (MB)", heldMb, "value<=50");
    bench::reportFigure("job manager: list of 200 jobs opened (ms)", bench::median(lists), "value<=100");
    test::awaitTask(JobDatabase::closeDatabase());
    ConnectionController::setInstance(nullptr);
    return 0;
}
