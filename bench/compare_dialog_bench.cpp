// Compares two trees of 100,000 files each (100 folders of 1,000 files, one
// file in ten different, a few on one side only) in the compare dialog
// against a real rclone daemon, beside the daemon's own recursive listing of
// both trees, and watches the interface thread for stalls while the rows
// arrive. A display toggle is timed too: it is the one step that walks every
// row at once.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target compare_dialog_bench && build-bench/bench/compare_dialog_bench

#include "bench_report.h"
#include "bench_stall_watch.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "compare/compare_session.h"
#include "connections/connection_controller.h"
#include "daemon/rc_client_wiring.h"
#include "rc/api_transport.h"
#include "support/api_test_fixture.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"
#include "ui/compare/compare_result_view.h"
#include "ui/compare/sync_folder_compare_dlg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace cirrodesk;

namespace {

// Together 100,000 distinct paths; the row check in the dialog benchmark and the printed summary
// are worked out from these two numbers.
constexpr int kCompareBenchFolders = 100;
constexpr int kCompareBenchFilesPerFolder = 1000;

// Members are destroyed in reverse order, so the controller goes before the secure storage and
// preferences it was given, and the temporary environment goes last. Of the times, daemonMs and
// compareMs keep the best run, while toggleMs and worstStallMs keep the worst.
struct CompareBenchWorld {
    test::TempEnvironment environment;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<SecureSharedPreferences> secure;
    std::unique_ptr<ConnectionController> controller;
    test::RcloneDaemonFixture daemon;
    double daemonMs = 0;
    double compareMs = 0;
    double toggleMs = 0;
    double worstStallMs = 0;
    int rows = 0;
};

// The benchmark functions receive nothing but their state, so they reach the world through this
// pointer. It points at a local of main and holds because the benchmarks run inside main.
CompareBenchWorld* g_compareWorld = nullptr;

// Lists L and then R, and times the two calls as one sum: the floor for a comparison, which needs
// the contents of both trees.
void BM_DaemonRecursiveListingOfBothTrees(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (const char* tree : { "L", "R" }) {
            nlohmann::ordered_json body { { "fs", "local:" }, { "remote", tree },
                                          { "opt", { { "recurse", true }, { "showOrigIDs", true } } } };
            // Runs an event loop until the reply is in, so the asynchronous call can be timed like
            // a blocking one.
            const RcResponse response = QCoro::waitFor(API::post(QStringLiteral("operations/list"), body));
            if (!response.isOk())
                state.SkipWithError("operations/list failed");
            benchmark::DoNotOptimize(response.body.size());
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000.0);
        // 0 stands for no measure yet; after the first run the smaller time stays.
        g_compareWorld->daemonMs = g_compareWorld->daemonMs == 0 ? ms : std::min(g_compareWorld->daemonMs, ms);
    }
}

// Each repetition builds a new dialog, so no rows carry over from the last one. The time runs from
// just before the dialog is shown until its finished list has been painted.
void BM_CompareDialogTwoTrees(benchmark::State& state)
{
    for (auto _ : state) {
        SyncFolderCompareDlg dialog(QStringLiteral("local"), QStringLiteral("L"), QStringLiteral("local"),
                                    QStringLiteral("R"));
        dialog.resize(1320, 800);
        QEventLoop loop;
        // Connected before the dialog is shown, so the signal has its listener by the time the
        // comparison can end. Nothing else here ends the loop, and it has no time limit.
        QObject::connect(&dialog, &SyncFolderCompareDlg::comparisonFinished, &loop, &QEventLoop::quit);
        // Its timer fires only while events are processed, so the first gap also takes in the time
        // spent in show(). The repaint after the loop is not counted, as no tick follows it.
        bench::StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        dialog.show();
        loop.exec();
        // repaint() paints before it returns, where update() would only queue the paint and leave
        // it out of the measured time.
        dialog.resultView()->viewport()->repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        const int rows = dialog.resultView()->model()->rowCount();
        // 2 * 100 * 1000 / 2 = 100,000, the number of distinct paths in the two trees; fewer rows
        // mean that the list is incomplete and its time is worth nothing.
        if (rows < 2 * kCompareBenchFolders * kCompareBenchFilesPerFolder / 2)
            state.SkipWithError("the list does not hold the rows");
        state.SetIterationTime(ms / 1000.0);
        g_compareWorld->rows = rows;
        g_compareWorld->compareMs = g_compareWorld->compareMs == 0 ? ms : std::min(g_compareWorld->compareMs, ms);
        g_compareWorld->worstStallMs = std::max(g_compareWorld->worstStallMs, watch.worst());

        QElapsedTimer toggle;
        toggle.start();
        dialog.pressToggle(3);
        dialog.resultView()->viewport()->repaint();
        dialog.pressToggle(3);
        dialog.resultView()->viewport()->repaint();
        // Two presses, each with its repaint, bring the display back to where it was; half their
        // time is the mean of one toggle.
        const double toggleMs = toggle.nsecsElapsed() / 1e6 / 2;
        g_compareWorld->toggleMs = std::max(g_compareWorld->toggleMs, toggleMs);
        dialog.close();
    }
}

// The benchmarks run in the order they are registered, so the listings come before the first
// comparison. Both take their own manual times, three repetitions each.
BENCHMARK(BM_DaemonRecursiveListingOfBothTrees)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompareDialogTwoTrees)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Succeeds only if the file opens and takes every byte; a short write counts as a failure and
// stops the making of the trees.
bool compareBenchWrite(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin as it is constructed. A
    // platform already set in the environment is left alone, so the dialog can still be watched on
    // a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Declared after the application, so it is destroyed first, while the application still
    // exists.
    CompareBenchWorld world;
    g_compareWorld = &world;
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
    const auto record
        = test::ApiTest::connectionRecord(world.daemon.address().chopped(1), world.daemon.user(), world.daemon.password());
    // Possible only now: the address, user and password come from the running daemon, and the
    // requests of both benchmarks go to the selected connection.
    world.controller->setSelectedConnection(record);

    // One file in ten differs in size; the last two of each folder lie on
    // one side only.
    const QDir root(world.daemon.localRoot());
    for (int folder = 0; folder < kCompareBenchFolders; ++folder) {
        const QString name = QStringLiteral("d%1").arg(folder, 3, 10, QLatin1Char('0'));
        root.mkpath(QStringLiteral("L/") + name);
        root.mkpath(QStringLiteral("R/") + name);
        for (int i = 0; i < kCompareBenchFilesPerFolder; ++i) {
            const QString file = QStringLiteral("/f%1.dat").arg(i, 5, 10, QLatin1Char('0'));
            // With 1,000 files, f00998.dat lies only in L and f00999.dat only in R, so each side
            // holds 999 files per folder.
            const bool leftOnly = i == kCompareBenchFilesPerFolder - 2;
            const bool rightOnly = i == kCompareBenchFilesPerFolder - 1;
            if (!rightOnly && !compareBenchWrite(root.filePath(QStringLiteral("L/") + name + file), "a")) {
                std::fprintf(stderr, "cannot make the trees\n");
                return 1;
            }
            // Files 0, 10, 20 up to 990 get two bytes on the right against one on the left: 100
            // differing pairs per folder, 10,000 in all. Neither 998 nor 999 is a multiple of ten,
            // so a one-sided file is never among them.
            if (!leftOnly && !compareBenchWrite(root.filePath(QStringLiteral("R/") + name + file), i % 10 == 0 ? "bb" : "a")) {
                std::fprintf(stderr, "cannot make the trees\n");
                return 1;
            }
        }
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n2 x %d files, %d rows\n", kCompareBenchFolders * kCompareBenchFilesPerFolder, world.rows);
    // The goal is on the difference: the best comparison may take at most 1,000 ms longer than the
    // best pair of listings.
    bench::reportFigure("compare: two 100,000-file trees, over both listings (ms)", world.compareMs, world.daemonMs,
                        "over<=1000");
    bench::reportFigure("compare: longest interface stall (ms)", world.worstStallMs, "value<=100");
    bench::reportFigure("compare: one display toggle over every row (ms)", world.toggleMs, "value<=100");
    // Cleared before world is destroyed on return, so that the global instance does not point to a
    // deleted controller.
    ConnectionController::setInstance(nullptr);
    world.daemon.stop();
    return 0;
}
