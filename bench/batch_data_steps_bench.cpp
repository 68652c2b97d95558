// The batch data steps that do many small things, each beside the floor of
// the daemon (or the disk) doing the same work in one request:
//   - a wildcard copy of 1,000 files (one rclone job with one filter rule
//     for the folder's selected names) against one sync/copy of the folder;
//   - removing 1,000 empty folders (a listing and an rmdir per folder)
//     against one operations/rmdirs;
//   - writing the existing-files list of 100,000 paths against one plain
//     write of the same bytes.
// The job monitor runs with its production timing, so the time a step takes
// to learn that its job ended is part of the figure.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target batch_data_steps_bench && build-bench/bench/batch_data_steps_bench

#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "batch/batch_data_steps.h"
#include "batch/existing_files_list.h"
#include "connections/connection_controller.h"
#include "daemon/rc_client_wiring.h"
#include "rc/connection_info.h"
#include "db/job_database.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_status_notifier.h"
#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include "bench_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <vector>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

using namespace cirrodesk;

namespace {

constexpr int kBenchCopyFiles = 1000;
constexpr int kBenchEmptyFolders = 1000;
constexpr int kBenchListedPaths = 100000;

// Each repetition's step and floor, taken in turn; a figure is their median.
struct BenchFigure {
    std::vector<double> steps;
    std::vector<double> floors;
};

// Declaration order matters because members are destroyed from the bottom up: the controller goes
// before the secure storage and preferences whose raw pointers it was given, and the temporary
// environment that holds the files goes last.
struct BenchWorld {
    test::TempEnvironment environment;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<SecureSharedPreferences> secure;
    std::unique_ptr<ConnectionController> controller;
    test::RcloneDaemonFixture daemon;
    BenchFigure copy;
    BenchFigure rmdirs;
    BenchFigure list;
};

// Google Benchmark passes its functions nothing but a State, so they reach the daemon and the
// result lists through this pointer to main's local world. It must be set before the benchmarks
// run.
BenchWorld* g_world = nullptr;

// Maps a path to its place on disk under the folder that the daemon serves as the remote "local:".
// What is written to benchLocal("files") is therefore what a request names as "local:files".
QString benchLocal(const QString& path)
{
    return g_world->daemon.localRoot() + QLatin1Char('/') + path;
}

// Rebuilds the tree from nothing, since both the step and its floor use it up. Fifty leaves share
// a parent: i = 999 gives empty/g19/d999, so there are 20 parents above the 1,000 leaves, and
// these have to be removed too.
void benchMakeEmptyFolders()
{
    QDir(benchLocal(QStringLiteral("empty"))).removeRecursively();
    for (int i = 0; i < kBenchEmptyFolders; ++i)
        QDir().mkpath(benchLocal(QStringLiteral("empty/g%1/d%2").arg(i / 50).arg(i)));
}

void BM_WildcardCopyOf1000Files(benchmark::State& state)
{
    for (auto _ : state) {
        // The target must be gone before each pass, because rclone skips files that are already
        // there unchanged and a second copy would measure little more than the comparison. The
        // clock starts after the removal.
        QDir(benchLocal(QStringLiteral("copied"))).removeRecursively();
        QElapsedTimer clock;
        clock.start();
        // awaitTask blocks until the step's coroutine ends, so the time covers starting the job,
        // the copy and noticing its end. The pattern matches all the files main made, f0000.txt to
        // f0999.txt.
        const BatchStepResult result = test::awaitTask(BatchDataSteps::executeCopyFiles(
            nullptr, QStringLiteral("bench"),
            { { QStringLiteral("src_remote"), QStringLiteral("local") }, { QStringLiteral("src_path"), QStringLiteral("files/*.txt") },
              { QStringLiteral("dst_remote"), QStringLiteral("local") }, { QStringLiteral("dst_path"), QStringLiteral("copied") } }));
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!result.success)
            std::fprintf(stderr, "the wildcard copy failed: %s\n", qPrintable(result.error.value_or(QString())));
        // The benchmark library takes seconds here, while the lists behind the final figures keep
        // milliseconds: 250 ms is handed over as 0.25.
        state.SetIterationTime(ms / 1000.0);
        g_world->copy.steps.push_back(ms);

        // The floor copies the same source into a folder of its own, emptied first for the same
        // reason, so neither copy finds the other's files.
        QDir(benchLocal(QStringLiteral("floor"))).removeRecursively();
        clock.restart();
        const auto floor = g_world->daemon.call("sync/copy", { { "srcFs", "local:files" }, { "dstFs", "local:floor" } }, 600000);
        if (!floor.ok())
            state.SkipWithError("sync/copy failed");
        g_world->copy.floors.push_back(clock.nsecsElapsed() / 1e6);
    }
}

void BM_RmdirsOver1000EmptyFolders(benchmark::State& state)
{
    for (auto _ : state) {
        benchMakeEmptyFolders();
        QElapsedTimer clock;
        clock.start();
        const BatchStepResult result = test::awaitTask(BatchDataSteps::executeRmdirs(
            nullptr, QStringLiteral("bench"),
            { { QStringLiteral("remote"), QStringLiteral("local") }, { QStringLiteral("path"), QStringLiteral("empty") },
              { QStringLiteral("leave_root"), QStringLiteral("true") } }));
        const double ms = clock.nsecsElapsed() / 1e6;
        // With leave_root the folder "empty" itself stays, so success is checked by its having no
        // subfolders left. A single surviving g7 would make the count 1 and print the message.
        if (!result.success || QDir(benchLocal(QStringLiteral("empty"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() != 0)
            std::fprintf(stderr, "the folders were not removed: %s\n", qPrintable(result.error.value_or(QString())));
        state.SetIterationTime(ms / 1000.0);
        g_world->rmdirs.steps.push_back(ms);

        // The step has just removed the tree, so it is built again before the clock restarts;
        // otherwise the floor would have nothing to remove. The request sets leaveRoot as well, to
        // match the step.
        benchMakeEmptyFolders();
        clock.restart();
        const auto floor = g_world->daemon.call(
            "operations/rmdirs", { { "fs", "local:" }, { "remote", "empty" }, { "leaveRoot", true } }, 600000);
        if (!floor.ok())
            state.SkipWithError("operations/rmdirs failed");
        g_world->rmdirs.floors.push_back(clock.nsecsElapsed() / 1e6);
    }
}

// Takes the list by value so that the coroutine frame owns it; a reference could dangle once the
// calling lambda is gone. QStringList shares its data, so the copy costs next to nothing.
QCoro::Task<QStringList> benchListedPaths(QStringList paths)
{
    co_return paths;
}

void BM_ExistingFilesListOf100000(benchmark::State& state)
{
    QStringList paths;
    paths.reserve(kBenchListedPaths);
    // Spreads the paths over 200 folders of 500 names, padded to six digits: i = 12345 gives
    // photos/24/IMG_012345.HEIC. Built once, outside every timing.
    for (int i = 0; i < kBenchListedPaths; ++i)
        paths.append(QStringLiteral("photos/%1/IMG_%2.HEIC").arg(i / 500).arg(i, 6, 10, QLatin1Char('0')));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const ExistingFilesList list
            = test::awaitTask(writeExistingFilesList([paths] { return benchListedPaths(paths); }));
        const double ms = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1000.0);
        g_world->list.steps.push_back(ms);
        // Deleted only after the time is taken, so the clean-up does not count towards the step.
        deleteExistingFilesList(list);

        clock.restart();
        QFile plain(benchLocal(QStringLiteral("plain.txt")));
        // Opening with WriteOnly truncates the file, so each repetition writes the full content
        // anew. Joining the paths and encoding them as UTF-8 are part of the floor.
        if (plain.open(QIODevice::WriteOnly))
            plain.write((paths.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        // Closing flushes what QFile still buffers, so it has to come before the floor's time is
        // read.
        plain.close();
        g_world->list.floors.push_back(clock.nsecsElapsed() / 1e6);
    }
}

// Manual time keeps the set-up and the floor, which run inside the same loop, out of the library's
// own report. The fixed count gives five pairs of step and floor for the medians.
BENCHMARK(BM_WildcardCopyOf1000Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RmdirsOver1000EmptyFolders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExistingFilesListOf100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchWorld world;
    g_world = &world;
    const QString root = world.environment.root();
    world.preferences = std::make_unique<Preferences>(root + QStringLiteral("/preferences.ini"));
    world.secure = std::make_unique<SecureSharedPreferences>(*world.preferences);
    world.controller = std::make_unique<ConnectionController>(world.preferences.get(), world.secure.get());
    ConnectionController::setInstance(world.controller.get());
    // The remote-control client reads the selection as the application wires it.
    installRcClientContext();
    // Both hooks must be in place before the job database is first opened, so that its files land
    // under the temporary root.
    JobDatabase::debugSupportDirectory = [root] { return root + QStringLiteral("/support/Cirrodesk"); };
    JobDatabase::debugDocumentsDirectory = [root] { return root + QStringLiteral("/Documents"); };
    JobStatusNotifier::resetForTests(JobStatusNotifier::Timing {});
    QString error;
    if (!world.daemon.start(&error)) {
        std::fprintf(stderr, "the daemon did not start: %s\n", qPrintable(error));
        return 1;
    }
    // Filled in only after the daemon has started, since address, user and password are read from
    // the running instance. Selecting the record directs the steps' requests to that daemon.
    auto record = std::make_shared<ConnectionInfo>();
    record->setDisplayName(QStringLiteral("bench"));
    record->setRemoteAddress(world.daemon.address().chopped(1));
    record->setUserName(world.daemon.user());
    record->setPassword(world.daemon.password());
    record->useAccount = true;
    world.controller->setSelectedConnection(record);

    // The source files are made once and only read afterwards, so all repetitions copy the same
    // 1,000 files of 1,024 bytes. Each QFile closes itself at the end of its loop pass.
    QDir().mkpath(benchLocal(QStringLiteral("files")));
    for (int i = 0; i < kBenchCopyFiles; ++i) {
        QFile file(benchLocal(QStringLiteral("files/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot make the files\n");
            return 1;
        }
        file.write(QByteArray(1024, 'x'));
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The last argument bounds the step's median against the floor's: with a floor of 200 ms, a
    // ratio of 1.5 allows the step 300 ms.
    bench::reportFigure("wildcard copy of 1000 files (ms)", bench::median(world.copy.steps), bench::median(world.copy.floors), "ratio<=1.5");
    bench::reportFigure("rmdirs over 1000 empty folders (ms)", bench::median(world.rmdirs.steps), bench::median(world.rmdirs.floors), "ratio<=3");
    bench::reportFigure("existing-files list of 100000 paths (ms)", bench::median(world.list.steps), bench::median(world.list.floors), "ratio<=3");
    JobStatusNotifier::resetForTests();
    // The database is closed while its temporary folder still exists, and the global controller
    // pointer is cleared before world destroys the object behind it.
    test::awaitTask(JobDatabase::closeDatabase());
    ConnectionController::setInstance(nullptr);
    world.daemon.stop();
    return 0;
}
