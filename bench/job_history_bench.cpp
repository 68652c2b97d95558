// The recorded runs of two jobs in the history dialog's table, driven as the
// user drives it: 100,000 runs scrolled through by dragging the scroll bar's
// handle a page at a time, every page painted, beside the floor of the same
// rows read on the database thread by a bare query; and 1,000,000 runs: the
// history opened from the job manager (the click on the job's history cell
// to its first rows painted), the handle dragged to the end (its release to
// the oldest runs painted), and the memory the table holds after the user has
// dragged it end to end twice. Also opens the job manager's list over that
// database (the list reads the jobs, never the runs). Every time is the
// median of several repetitions, floor and figure taken in turn.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target job_history_bench && build-bench/bench/job_history_bench

#include "bench_report.h"
#include "bench_scroll.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "connections/connection_controller.h"
#include "db/history.h"
#include "db/job.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "job_manager/job_history_model.h"
#include "job_manager/job_list_model.h"
#include "ui/components/custom_dialog.h"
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

bool isRead(JobHistoryTabContent& tab, int row)
{
    return tab.model()->isRowRead(row);
}

// The handle dragged from the top to the end a page of runs at a time, each
// position's rows painted once they are in.
double scrollThroughMs(JobHistoryTabContent& tab)
{
    test::awaitTask(tab.reload({}));
    test::awaitTask(tab.model()->untilCounted());
    bench::ScrollBarDrag drag(tab.table());
    const auto read = [&tab](int row) { return isRead(tab, row); };
    const int pages = (tab.model()->rowCount() + JobHistoryModel::kPageRows - 1) / JobHistoryModel::kPageRows;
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
    if (drag.bar()->value() != drag.bar()->maximum() || !isRead(tab, tab.model()->rowCount() - 1))
        qFatal("the drag did not reach the oldest run");
    return ms;
}

// Dragged end to end and back `passes` times, a page at a time.
void dragEndToEnd(JobHistoryTabContent& tab, int passes)
{
    bench::ScrollBarDrag drag(tab.table());
    const auto read = [&tab](int row) { return isRead(tab, row); };
    const int pages = (tab.model()->rowCount() + JobHistoryModel::kPageRows - 1) / JobHistoryModel::kPageRows;
    drag.press();
    for (int pass = 0; pass < passes; ++pass) {
        for (int page = 1; page <= 2 * pages; ++page) {
            const double down = double(page <= pages ? page : 2 * pages - page) / pages;
            drag.moveTo(down);
            if (!drag.paintWhenShown(read))
                qFatal("a page of runs was never read");
        }
    }
    drag.release();
}

// The job manager's history cell of the job clicked, until the history
// dialog shows its first runs painted.
double clickToFirstRowsMs(JobManager& window, qint64 jobId)
{
    int row = 0;
    while (row < window.model()->rowCount() && window.model()->jobAt(row)->id.valueOr(0) != jobId)
        ++row;
    const QModelIndex cell = window.model()->index(row, int(JobListColumn::history));
    window.list()->scrollTo(cell);
    const QPoint at = window.list()->visualRect(cell).center();
    JobHistoryTabContent* tab = nullptr;
    const auto shown = [&tab] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->objectName() == QStringLiteral("jobHistoryDialog"))
                if (auto* found = top->findChild<JobHistoryTabContent*>())
                    if (found->isVisible() && found->model()->isRowRead(0)) {
                        tab = found;
                        return true;
                    }
        }
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window.list()->viewport(), Qt::LeftButton, {}, at);
    if (!bench::waitUntil(shown))
        qFatal("the history dialog never showed its first runs");
    tab->table()->viewport()->repaint();
    const double ms = elapsedMs(clock);
    test::awaitTask(tab->model()->untilCounted());
    if (tab->model()->rowCount() != kHugeRuns)
        qFatal("the scroll bar does not span every run");
    auto* dialog = qobject_cast<CustomDialog*>(tab->window());
    if (!dialog)
        qFatal("the history is not in its dialog");
    dialog->reject();
    bench::waitUntil([] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("jobHistoryDialog"))
                return false;
        return true;
    }, 5000);
    return ms;
}

// The handle dragged to the end in one move and released there, until the
// oldest runs are painted.
double releaseAtEndMs(JobHistoryTabContent& tab)
{
    test::awaitTask(tab.reload({}));
    test::awaitTask(tab.model()->untilCounted());
    bench::ScrollBarDrag drag(tab.table());
    drag.press();
    drag.moveTo(1);
    QElapsedTimer clock;
    clock.start();
    drag.release();
    if (!drag.paintWhenShown([&tab](int row) { return isRead(tab, row); }))
        qFatal("the oldest run was never read");
    const double ms = elapsedMs(clock);
    if (!isRead(tab, kHugeRuns - 1))
        qFatal("the drag did not reach the oldest run");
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
        tables.push_back(scrollThroughMs(tab));
        lists.push_back(jobManagerListMs());
    }

    const double before = bench::residentBytes();
    std::vector<double> firsts, ends;
    double heldMb = 0;
    {
        JobManager window(std::nullopt);
        window.resize(1140, 480);
        window.QWidget::show();
        if (!QTest::qWaitFor([&window] { return !window.isLoading(); }, 10000))
            qFatal("the job manager never listed its jobs");
        for (int i = 0; i < kRepetitions; ++i)
            firsts.push_back(clickToFirstRowsMs(window, hugeJob));
    }
    {
        JobHistoryTabContent huge(test::awaitTask(Job::get(hugeJob)));
        huge.resize(1100, 400);
        huge.show();
        for (int i = 0; i < kRepetitions; ++i)
            ends.push_back(releaseAtEndMs(huge));
        // However far the user drags, the table keeps a window of pages.
        test::awaitTask(huge.reload({}));
        test::awaitTask(huge.model()->untilCounted());
        dragEndToEnd(huge, 2);
        heldMb = (bench::residentBytes() - before) / 1e6;
    }

    bench::reportFigure("job history: 100,000 runs dragged through a page at a time, each painted (ms)",
                        bench::median(tables), bench::median(floors), "ratio<=1.3");
    bench::reportFigure("job history: 1,000,000 runs, click to first rows painted (ms)", bench::median(firsts),
                        "value<=50");
    bench::reportFigure("job history: 1,000,000 runs, drag released at the end to oldest painted (ms)",
                        bench::median(ends), "value<=100");
    bench::reportFigure("job history: 1,000,000 runs dragged end to end twice, memory held (MB)", heldMb,
                        "value<=50");
    bench::reportFigure("job manager: list of 200 jobs opened (ms)", bench::median(lists), "value<=100");
    test::awaitTask(JobDatabase::closeDatabase());
    ConnectionController::setInstance(nullptr);
    return 0;
}
