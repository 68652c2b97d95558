// Reconciles 40 saved mounts with the system table and a real rclone daemon
// while three of them sit on FUSE mounts whose rclone process is stopped
// (SIGSTOP): every call into those folders would hang. Printed beside the
// daemon's own mount/listmounts time, with the longest stall of the event
// loop while it runs.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target configured_mounts_bench && build-bench/bench/configured_mounts_bench

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "connections/connection_controller.h"
#include "daemon/rc_client_wiring.h"
#include "mounts/configured_mounts.h"
#include "rc/api_mount.h"

#include "bench_report.h"
#include "bench_stall_watch.h"

#include "core/mounts/mount_state_support.h"
#include "support/api_test_fixture.h"
#include "support/machine_requirements.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

using namespace cirrodesk;

namespace {

// Times how saved mounts are brought in line with what is really mounted, and checks the outcome.
// main mounts three folders, stops their processes and saves the rows, then runs two benchmarks:
// the daemon's own list as the floor and configuredMounts as the figure. Both leave their results
// in g_mountsWorld, which has to be set before they run. Once the benchmarks have run, the exit
// code follows the number of rows reported mounted, not the times.
constexpr int kBenchRows = 40;
constexpr int kStoppedMounts = 3;

struct MountsBenchWorld {
    test::TempEnvironment environment;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<SecureSharedPreferences> secure;
    std::unique_ptr<ConnectionController> controller;
    test::RcloneDaemonFixture daemon;
    // The two times keep their lowest run, with 0 for none yet. The stall keeps its highest, so a
    // single bad iteration is enough to show.
    double listMs = 0;
    double reconcileMs = 0;
    double worstStallMs = 0;
    int mountedRows = 0;
};

MountsBenchWorld* g_mountsWorld = nullptr;

void BM_DaemonListMounts(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // waitFor runs an event loop until the task ends, so the time covers the request, the
        // answer and what fetchMountPoints does with it.
        const auto listed = QCoro::waitFor(API::fetchMountPoints());
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!listed)
            state.SkipWithError("mount/listmounts failed");
        state.SetIterationTime(ms / 1000.0);
        g_mountsWorld->listMs = g_mountsWorld->listMs == 0 ? ms : std::min(g_mountsWorld->listMs, ms);
    }
}

void BM_ConfiguredMounts(benchmark::State& state)
{
    for (auto _ : state) {
        // A new watch for each iteration, started before the clock. It can notice stalls because
        // waitFor keeps an event loop turning on this thread.
        bench::StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        const QList<Mount> rows = QCoro::waitFor(configuredMounts());
        const double ms = clock.nsecsElapsed() / 1e6;
        if (rows.size() != kBenchRows)
            state.SkipWithError("not every saved mount came back");
        int mounted = 0;
        // A row without a status counts as not mounted.
        for (const Mount& row : rows)
            mounted += row.status.valueOr(QString()) == Mount::kMounted ? 1 : 0;
        g_mountsWorld->mountedRows = mounted;
        state.SetIterationTime(ms / 1000.0);
        g_mountsWorld->reconcileMs = g_mountsWorld->reconcileMs == 0 ? ms : std::min(g_mountsWorld->reconcileMs, ms);
        g_mountsWorld->worstStallMs = std::max(g_mountsWorld->worstStallMs, watch.worst());
    }
}

BENCHMARK(BM_DaemonListMounts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConfiguredMounts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString unavailable = test::fuseUnavailableReason();
    if (!unavailable.isEmpty()) {
        std::fprintf(stderr, "FUSE is unavailable: %s\n", qPrintable(unavailable));
        return 1;
    }
    MountsBenchWorld world;
    g_mountsWorld = &world;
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
    // The record is kept at hand because its os() is polled further down, after the connection was
    // selected.
    const auto record = test::ApiTest::connectionRecord(world.daemon.address().chopped(1), world.daemon.user(), world.daemon.password());
    world.controller->setSelectedConnection(record);

    {
        // The benchmarks run inside this block because they need the stopped mounts in place.
        // Leaving it destroys the cleanup first and then the database, while the controller and
        // the daemon still exist.
        test::MountStateDatabase database(world.environment.root());
        test::MountStateCleanup cleanup;
        QStringList stopped;
        for (int i = 0; i < kStoppedMounts; ++i) {
            // Linux mount tables write a space in a path as \040, so the space in these names
            // brings that case into the comparison of paths.
            const QString point = world.environment.root() + QStringLiteral("/stopped %1").arg(i);
            test::mountStateCliMount(world.environment, world.environment.makeDir(QStringLiteral("source%1").arg(i)), point,
                                     cleanup);
            // Each mount that came up adds one process id, so after i = 0 the list must hold
            // exactly one. The stop follows this check, since a process stopped earlier could not
            // finish its mount.
            if (cleanup.pids.size() != i + 1) {
                std::fprintf(stderr, "the FUSE mount at %s did not come up\n", qPrintable(point));
                return 1;
            }
            ::kill(pid_t(cleanup.pids.last()), SIGSTOP);
            stopped.append(point);
        }
        // The rows carry the connection's key, which names the host's system
        // once the daemon told it.
        QElapsedTimer waited;
        // Processing events lets the daemon's answer arrive. After ten seconds the wait ends even
        // without a system name, and the key is taken as it stands. All 40 rows share that key, so
        // it must not be read earlier.
        waited.start();
        while (record->os().isEmpty() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QString key = world.controller->selectedConnectionInfo();
        for (int i = 0; i < kBenchRows; ++i) {
            Mount row;
            row.rcloneInfo = key;
            row.remoteName = QStringLiteral("mem");
            row.remotePath = QStringLiteral("/r%1").arg(i);
            // Rows 0 to 2 take the stopped mounts; row 3 gets /plain/m3, a path where nothing is
            // mounted.
            row.mountPoint = i < kStoppedMounts ? stopped.at(i)
                                                : world.environment.root() + QStringLiteral("/plain/m%1").arg(i);
            row.mountCmdType = QStringLiteral("mount");
            // The saved states disagree with the system: the 20 odd rows are saved as mounted, but
            // only rows 0 to 2 really are. Rows 0 and 2 have to become mounted and the 19 odd rows
            // from 3 to 39 have to lose that state, so handing back the saved states would fail
            // the final count.
            row.status = i % 2 ? Mount::kMounted : Mount::kConfigured;
            QCoro::waitFor(Mount::insert(row));
        }

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        std::printf("\n%d saved mounts, %d on stopped FUSE mounts: daemon mount/listmounts %.1f ms, configuredMounts %.1f ms "
                    "(goal at most 200 ms over the daemon's list); %d rows mounted (goal %d); longest event-loop stall "
                    "%.0f ms (goal at most 100)\n",
                    kBenchRows, kStoppedMounts, world.listMs, world.reconcileMs, world.mountedRows, kStoppedMounts,
                    world.worstStallMs);
        // The goal is on the excess over the daemon's list: 230 ms against 50 ms counts as 180.
        // The stall below has no floor and is held to a fixed limit.
        bench::reportFigure("configured mounts, 40 saved, 3 on stopped FUSE mounts (ms)", world.reconcileMs,
                            world.listMs, "over<=200");
        bench::reportFigure("configured mounts: longest event-loop stall (ms)", world.worstStallMs, "value<=100");
    }
    // The teardown comes before the check of the rows, so a failed count also leaves with the
    // instance cleared and the daemon stopped.
    ConnectionController::setInstance(nullptr);
    world.daemon.stop();
    // Rows that come back in the wrong state fail the run, whatever the time.
    if (world.mountedRows != kStoppedMounts) {
        std::fprintf(stderr, "%d rows came back mounted, expected %d\n", world.mountedRows, kStoppedMounts);
        return 1;
    }
    return 0;
}
