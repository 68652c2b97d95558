// Compares two trees of 4,000 files each against a real rclone daemon with
// 10,000 saved exclude rules (plain names, "*" endings, plain paths from the
// top and wildcard globs, as a long list of the user's own patterns holds
// them), beside the same comparison without saved rules: the difference is
// the whole cost of the rules, from reading them to trying every file.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target compare_filter_rules_bench && build-bench/bench/compare_filter_rules_bench

#include "bench_report.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "compare/compare_session.h"
#include "compare/filter_settings_notifier.h"
#include "connections/connection_controller.h"
#include "daemon/rc_client_wiring.h"
#include "settings/exclude_rule.h"
#include "support/api_test_fixture.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace cirrodesk;

namespace {

// Times the same comparison of two local trees with and without a saved exclude list, and prints
// the fastest run of each. main sets up the preferences, controller, notifier and daemon, writes
// the trees and builds the rule list once; the benchmarks then pass an empty list or that list to
// filterBenchCompareOnce. Benchmark functions receive only their state, so they reach the setup
// and leave their figures through g_filterWorld, which has to be set before they run.
constexpr int kFilterBenchFolders = 40;
constexpr int kFilterBenchFilesPerFolder = 100;
constexpr int kFilterBenchRules = 10000;

// Members are destroyed last to first: the daemon goes before the controller and the preferences,
// and the temporary environment holding the preferences file goes last.
struct FilterBenchWorld {
    test::TempEnvironment environment;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<SecureSharedPreferences> secure;
    std::unique_ptr<ConnectionController> controller;
    std::unique_ptr<FilterSettingsNotifier> filters;
    test::RcloneDaemonFixture daemon;
    QStringList savedRules;
    double bareMs = 0;
    double rulesMs = 0;
    int rows = 0;
    int excluded = 0;
};

FilterBenchWorld* g_filterWorld = nullptr;

// Rule i of the saved list: four in ten plain names, three "*" endings, one
// plain path from the top, two wildcard globs. A few of them match files of
// the trees.
QString filterBenchPattern(int i)
{
    // A plain name exists in the trees when i is divisible by 7: 21 gives f21.dat and 721 gives it
    // again, so the list holds duplicates, while 22 gives f100022.dat, which no folder has. Over
    // 10,000 rules, 571 of them name 40 files per folder, those whose number ends in 0 to 3. The
    // other kinds match no file written here: 17 gives /d17/skipped.txt, but the folders are d000
    // to d039.
    switch (i % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
        return QStringLiteral("f%1.dat").arg(i % 7 == 0 ? i % kFilterBenchFilesPerFolder : 100000 + i);
    case 4:
    case 5:
    case 6:
        return QStringLiteral("*.ext%1").arg(i);
    case 7:
        return QStringLiteral("/d%1/skipped.txt").arg(i);
    case 8:
        return QStringLiteral("cache%1*/").arg(i);
    default:
        return QStringLiteral("**/build%1/*.o").arg(i);
    }
}

double filterBenchCompareOnce(benchmark::State& state, const QStringList& saved)
{
    // The setting is written before the clock starts, so saving it is not timed. Without the
    // removal, a list left by an earlier run would still apply to the bare one.
    if (saved.isEmpty())
        Preferences::instance().remove(QStringLiteral("excludedFilters"));
    else
        Preferences::instance().setStringList(QStringLiteral("excludedFilters"), saved);
    CompareSession session(QStringLiteral("local"), QStringLiteral("L"), QStringLiteral("local"), QStringLiteral("R"));
    QEventLoop loop;
    bool refused = false;
    QObject::connect(&session, &CompareSession::refused, &loop, [&refused] { refused = true; });
    QObject::connect(&session, &CompareSession::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<void> run = session.startComparison();
    // When the comparison is already over or refused there may be no finished signal left to come,
    // and entering the loop could block forever.
    if (session.isComparing())
        loop.exec();
    // The task is brought to its end while the session, a local of this function, is still alive;
    // this wait is part of the measured time.
    QCoro::waitFor(std::move(run));
    const double ms = clock.nsecsElapsed() / 1e6;
    if (refused)
        state.SkipWithError("the comparison was refused");
    // Each run overwrites these counts. With both benchmarks run, the one with rules comes last,
    // so its counts are printed.
    g_filterWorld->rows = int(session.compareItems().size());
    g_filterWorld->excluded = session.counts().excludedCount;
    return ms;
}

void BM_CompareWithoutSavedRules(benchmark::State& state)
{
    for (auto _ : state) {
        const double ms = filterBenchCompareOnce(state, {});
        state.SetIterationTime(ms / 1000.0);
        // Zero stands for no run yet; without that case the minimum would stay 0. Runs of 900, 850
        // and 870 ms leave 850.
        g_filterWorld->bareMs = g_filterWorld->bareMs == 0 ? ms : std::min(g_filterWorld->bareMs, ms);
    }
}

void BM_CompareWithTenThousandSavedRules(benchmark::State& state)
{
    for (auto _ : state) {
        const double ms = filterBenchCompareOnce(state, g_filterWorld->savedRules);
        state.SetIterationTime(ms / 1000.0);
        g_filterWorld->rulesMs = g_filterWorld->rulesMs == 0 ? ms : std::min(g_filterWorld->rulesMs, ms);
    }
}

// Manual time keeps the saving of the setting out of the result; the benchmark reads only what
// SetIterationTime is given, in seconds.
BENCHMARK(BM_CompareWithoutSavedRules)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CompareWithTenThousandSavedRules)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

bool filterBenchWrite(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FilterBenchWorld world;
    g_filterWorld = &world;
    world.preferences = std::make_unique<Preferences>(world.environment.root() + QStringLiteral("/preferences.ini"));
    world.secure = std::make_unique<SecureSharedPreferences>(*world.preferences);
    world.controller = std::make_unique<ConnectionController>(world.preferences.get(), world.secure.get());
    ConnectionController::setInstance(world.controller.get());
    world.filters = std::make_unique<FilterSettingsNotifier>();
    FilterSettingsNotifier::setInstance(world.filters.get());
    installRcClientContext();
    QString error;
    if (!world.daemon.start(&error)) {
        std::fprintf(stderr, "the daemon did not start: %s\n", qPrintable(error));
        return 1;
    }
    const auto record
        = test::ApiTest::connectionRecord(world.daemon.address().chopped(1), world.daemon.user(), world.daemon.password());
    world.controller->setSelectedConnection(record);

    // The same files on both sides, one in ten of another size.
    const QDir root(world.daemon.localRoot());
    for (int folder = 0; folder < kFilterBenchFolders; ++folder) {
        const QString name = QStringLiteral("d%1").arg(folder, 3, 10, QLatin1Char('0'));
        root.mkpath(QStringLiteral("L/") + name);
        root.mkpath(QStringLiteral("R/") + name);
        for (int i = 0; i < kFilterBenchFilesPerFolder; ++i) {
            const QString file = QStringLiteral("/f%1.dat").arg(i);
            // Only f0, f10 and so on up to f90 differ, with one byte in L and two in R: 400 files
            // over the 40 folders. Their numbers end in 0, so saved rules name all of them.
            if (!filterBenchWrite(root.filePath(QStringLiteral("L/") + name + file), "a")
                || !filterBenchWrite(root.filePath(QStringLiteral("R/") + name + file), i % 10 == 0 ? "bb" : "a")) {
                std::fprintf(stderr, "cannot make the trees\n");
                return 1;
            }
        }
    }
    for (int i = 0; i < kFilterBenchRules; ++i) {
        // Each rule becomes one string of JSON text. They are built here once, so no timed run
        // pays for making them.
        const ExcludeRule rule { ExcludeRuleType::customRule, filterBenchPattern(i), true, 0 };
        world.savedRules.append(QString::fromStdString(rule.toJson().dump()));
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n2 x %d files, %d saved rules, %d rows, %d excluded\n", kFilterBenchFolders * kFilterBenchFilesPerFolder,
                kFilterBenchRules, world.rows, world.excluded);
    bench::reportFigure("compare: 10,000 saved exclude rules, over the same compare without them (ms)", world.rulesMs,
                        world.bareMs, "over<=300");
    // Both instances belong to world, a local of main, so the global pointers are cleared before
    // it is destroyed.
    FilterSettingsNotifier::setInstance(nullptr);
    ConnectionController::setInstance(nullptr);
    world.daemon.stop();
    return 0;
}
