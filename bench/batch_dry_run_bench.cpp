// Reading a batch dry run's rclone log of 100,000 and 1,000,000 entries,
// beside its floor: decoding the same JSON entries one by one and nothing
// else.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target batch_dry_run_bench && build-bench/bench/batch_dry_run_bench

#include "bench_report.h"

#include "batch/batch_dry_run.h"
#include "rc/core_command_result.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QLocale>
#include <map>

using namespace cirrodesk;

namespace {

struct BenchDryRunFigure {
    double readMs = 0;
    double floorMs = 0;
    // Keeps the fastest repetition, with 0 standing for "nothing measured yet": 410 then 390
    // leaves 390, and a later 400 changes nothing.
    void keep(double& slot, double ms) { slot = slot == 0 ? ms : std::min(slot, ms); }
};

std::map<int, BenchDryRunFigure> benchDryRunFigures;
std::map<int, QString> benchDryRunLogs;

// Builds one JSON object per line plus a closing stats line, so the log holds entries + 1 objects.
QString benchDryRunLog(int entries)
{
    QString log;
    // An entry takes fewer than 200 characters, so the text grows without being reallocated.
    log.reserve(qsizetype(entries) * 200);
    for (int i = 0; i < entries; ++i)
        log += QString::fromUtf8(R"J({"level":"warning","msg":"Skipped copy as --dry-run is set (size 6)","object":"dir/file%1.txt","size":6,"skipped":"copy","source":"operations/operations.go:2404"})J")
                   .arg(i)
            + QLatin1Char('\n');
    log += QString::fromUtf8(R"J({"level":"warning","msg":"done","stats":{"bytes":600000,"transfers":100000,"totalTransfers":100000}})J");
    return log;
}

void BM_ReadDryRunLog(benchmark::State& state)
{
    const int entries = int(state.range(0));
    // Operator[] would quietly create an empty log for an unknown size, so the Arg values must
    // match the keys main fills.
    const QString& log = benchDryRunLogs[entries];
    BenchDryRunFigure& figure = benchDryRunFigures[entries];
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const BatchDryRunLog read = parseBatchDryRunLog(log, QStringLiteral("sync"));
        benchmark::DoNotOptimize(read.lines.size());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        figure.keep(figure.readMs, ms);
        state.SetIterationTime(ms / 1000.0);

        timer.restart();
        // The floor sums the members of each decoded object, 6 per entry and 3 for the stats line,
        // to give the parsing a result that cannot be optimised away.
        qsizetype decoded = 0;
        for (const QString& text : extractJsonStrings(log))
            decoded += nlohmann::ordered_json::parse(text.toStdString(), nullptr, false).size();
        benchmark::DoNotOptimize(decoded);
        figure.keep(figure.floorMs, double(timer.nsecsElapsed()) / 1e6);
    }
}

} // namespace

BENCHMARK(BM_ReadDryRunLog)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Built before the benchmarks run, so making the text is in neither time.
    benchDryRunLogs[100000] = benchDryRunLog(100000);
    benchDryRunLogs[1000000] = benchDryRunLog(1000000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The map yields sizes in ascending order and holds only those whose benchmark ran, as the
    // entry is created there.
    for (const auto& [entries, figure] : benchDryRunFigures)
        bench::reportFigure("dry-run log of " + QLocale(QLocale::English).toString(entries).toStdString()
                                + " entries read (ms)",
                            figure.readMs, figure.floorMs, "ratio<=2");
    return 0;
}
