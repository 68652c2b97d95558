// Lists a folder of 100,000 files from a real rclone daemon into the shown,
// sorted table of the explorer, beside the daemon's own operations/list time
// for the same folder (the HTTP answer, not decoded), and watches the
// interface thread for stalls while the listing runs. Then lists a folder of
// 200,000 files and measures what the listing holds in memory, beside the
// size of the daemon's JSON answer, and how long a click on a column header
// takes to show the rows in the new order.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target folder_listing_bench && build-bench/bench/folder_listing_bench

#include "connections/connection_controller.h"
#include "daemon/rc_client_wiring.h"
#include "base/global.h"
#include "bench_report.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "rc/api_transport.h"
#include "rc/file_item.h"
#include "support/api_test_fixture.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"
#include "ui/explorer/explorer_list_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace cirrodesk;

namespace {

constexpr int kBenchFiles = 100000;
constexpr int kBenchHugeFiles = 200000;

struct BenchWorld {
    test::TempEnvironment environment;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<SecureSharedPreferences> secure;
    std::unique_ptr<ConnectionController> controller;
    test::RcloneDaemonFixture daemon;
    double daemonMs = 0;
    double viewMs = 0;
    double worstStallMs = 0;
};

BenchWorld* g_world = nullptr;

// Runs the event loop until the listing of the view has ended.
void benchWaitForListing(ExplorerListView& view)
{
    if (!view.state()->isLoading())
        return;
    QEventLoop loop;
    QObject::connect(view.state(), &ExplorerListState::changed, &loop, [&view, &loop] {
        if (!view.state()->isLoading())
            loop.quit();
    });
    loop.exec();
}

// The longest time the interface thread did not get to a 5 ms timer.
class StallWatch {
public:
    StallWatch()
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const double gap = _clock.nsecsElapsed() / 1e6;
            _worst = std::max(_worst, gap);
            _clock.restart();
        });
        _clock.start();
        _timer.start();
    }
    double worst() const { return _worst; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    double _worst = 0;
};

void BM_DaemonOperationsList(benchmark::State& state)
{
    for (auto _ : state) {
        nlohmann::ordered_json body { { "fs", "local:" }, { "remote", "big" },
                                      { "opt", { { "showOrigIDs", true }, { "showHash", false } } } };
        QElapsedTimer clock;
        clock.start();
        const RcResponse response = QCoro::waitFor(API::post(QStringLiteral("operations/list"), body));
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!response.isOk())
            state.SkipWithError("operations/list failed");
        state.SetIterationTime(ms / 1000.0);
        g_world->daemonMs = g_world->daemonMs == 0 ? ms : std::min(g_world->daemonMs, ms);
        benchmark::DoNotOptimize(response.body.size());
    }
}

void BM_ExplorerListingIntoSortedTable(benchmark::State& state)
{
    FileItem folder;
    folder.isDir = true;
    folder.remote = QStringLiteral("local");
    folder.path = QStringLiteral("big");
    folder.size = -1;
    ExplorerListView view(RemoteItem(QStringLiteral("local"), QStringLiteral("alias")), folder);
    view.resize(900, 700);
    view.show();
    benchWaitForListing(view);
    for (auto _ : state) {
        StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        view.state()->loadListChildren();
        benchWaitForListing(view);
        // Until the table has painted its first rows.
        view.table()->viewport()->repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (view.table()->model()->rowCount() != kBenchFiles + 1)
            state.SkipWithError("the table does not hold every entry");
        state.SetIterationTime(ms / 1000.0);
        g_world->viewMs = g_world->viewMs == 0 ? ms : std::min(g_world->viewMs, ms);
        g_world->worstStallMs = std::max(g_world->worstStallMs, watch.worst());
    }
}

bool benchMakeFolder(const QDir& root, const QString& name, int files, bool sized)
{
    root.mkpath(name);
    for (int i = 0; i < files; ++i) {
        QFile file(root.filePath(name + QStringLiteral("/file_%1.dat").arg(files - i, 6, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Sizes that differ, so a sort by size moves the rows.
        if (sized && i % 7 && !file.resize((i * 37) % 4096))
            return false;
    }
    return true;
}

struct HugeFigures {
    double jsonMb = 0;
    double heldMb = 0;
    double sortMs = 0;
    double sortStallMs = 0;
};

// The 200,000-file folder: memory held by the shown listing, then header
// clicks that alternate between two orders.
HugeFigures measureHugeFolder()
{
    HugeFigures figures;
    {
        nlohmann::ordered_json body { { "fs", "local:" }, { "remote", "huge" },
                                      { "opt", { { "showOrigIDs", true }, { "showHash", false } } } };
        const RcResponse response = QCoro::waitFor(API::post(QStringLiteral("operations/list"), body));
        figures.jsonMb = double(response.body.size()) / 1e6;
    }
    FileItem folder;
    folder.isDir = true;
    folder.remote = QStringLiteral("local");
    folder.path = QStringLiteral("huge");
    folder.size = -1;
    QApplication::processEvents();
    const double before = bench::residentBytes();
    auto view = std::make_unique<ExplorerListView>(RemoteItem(QStringLiteral("local"), QStringLiteral("alias")), folder);
    view->resize(900, 700);
    view->show();
    benchWaitForListing(*view);
    view->table()->viewport()->repaint();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    figures.heldMb = (bench::residentBytes() - before) / 1e6;
    if (view->table()->model()->rowCount() != kBenchHugeFiles + 1)
        std::fprintf(stderr, "the table does not hold every entry of the huge folder\n");

    for (int round = 0; round < 4; ++round) {
        const int column = round % 2 == 0 ? 2 : 0;
        const Qt::SortOrder order = round % 2 == 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
        StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        const int generation = view->state()->loadGeneration();
        view->state()->model()->sort(column, order);
        QEventLoop loop;
        QObject::connect(view->state(), &ExplorerListState::changed, &loop, [&view, &loop, generation] {
            if (view->state()->loadGeneration() > generation && !view->state()->isLoading())
                loop.quit();
        });
        loop.exec();
        view->table()->viewport()->repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        figures.sortMs = figures.sortMs == 0 ? ms : std::min(figures.sortMs, ms);
        figures.sortStallMs = std::max(figures.sortStallMs, watch.worst());
    }
    return figures;
}

BENCHMARK(BM_DaemonOperationsList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExplorerListingIntoSortedTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchWorld world;
    g_world = &world;
    world.preferences = std::make_unique<Preferences>(world.environment.root() + QStringLiteral("/preferences.ini"));
    world.secure = std::make_unique<SecureSharedPreferences>(*world.preferences);
    world.controller = std::make_unique<ConnectionController>(world.preferences.get(), world.secure.get());
    ConnectionController::setInstance(world.controller.get());
    // The remote-control client reads the selection as the application wires it.
    installRcClientContext();
    QString error;
    if (!world.daemon.start(&error)) {
        std::fprintf(stderr, "the daemon did not start: %s\n", qPrintable(error));
        return 1;
    }
    const auto record = test::ApiTest::connectionRecord(world.daemon.address().chopped(1), world.daemon.user(), world.daemon.password());
    world.controller->setSelectedConnection(record);

    const QDir root(world.daemon.localRoot());
    if (!benchMakeFolder(root, QStringLiteral("big"), kBenchFiles, false)
        || !benchMakeFolder(root, QStringLiteral("huge"), kBenchHugeFiles, true)) {
        std::fprintf(stderr, "cannot make the folders\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bench::reportFigure("listing: 100,000 files into the sorted table (ms)", world.viewMs, world.daemonMs, "ratio<=1.3");
    bench::reportFigure("listing: longest interface stall (ms)", world.worstStallMs, "value<=100");
    const HugeFigures huge = measureHugeFolder();
    bench::reportFigure("listing: 200,000 files held, beside their JSON answer (MB)", huge.heldMb, huge.jsonMb,
                        "ratio<=2");
    bench::reportFigure("listing: 200,000 rows re-sorted by a header click (ms)", huge.sortMs, "value<=500");
    bench::reportFigure("listing: longest interface stall while re-sorting (ms)", huge.sortStallMs, "value<=100");
    ConnectionController::setInstance(nullptr);
    world.daemon.stop();
    return 0;
}
