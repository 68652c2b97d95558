// Batch runs where the volume is large, each beside its floor:
//   - a shell command step that prints 10 MB (of which 1 MB is kept), against
//     the same command's output read in full by a bare QProcess;
//   - choosing the steps of a retry from a 100,000-line history log, against
//     splitting the same log into lines.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target batch_run_bench && build-bench/bench/batch_run_bench

#include "bench_report.h"

#include "batch/batch_retry.h"
#include "batch/batch_utility_steps.h"
#include "support/await_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>


using namespace cirrodesk;

namespace {

// Fits the log that main lays out: 50 steps of 2,000 lines each, so every step from s0 to s49 gets
// exactly one block.
constexpr int kBenchLogLines = 100000;
// The doubled backslash reaches the shell as '\0', which tr reads as the NUL byte; the output is
// 10,485,760 letters without a line break.
const QString kBenchTenMegabytes = QStringLiteral("head -c 10485760 /dev/zero | tr '\\0' a");

struct BenchRunFigure {
    double stepMs = 0;
    double floorMs = 0;
    // Keeps the smallest measure, so that a disturbed repetition does not decide the figure. A
    // slot at 0 counts as not measured yet: without that case the minimum would stay 0 for good.
    void keep(double& slot, double ms) { slot = slot == 0 ? ms : std::min(slot, ms); }
};

BenchRunFigure benchShell;
BenchRunFigure benchRetry;
QString benchLog;
QList<BatchStep> benchSteps;

// Step and floor are timed in turn within each repetition, so that both meet much the same machine
// load. Only the step's time goes to the benchmark library; the floor's is kept for the closing
// report.
void BM_ShellStepPrinting10MB(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const BatchStepResult result = test::awaitTask(BatchUtilitySteps::executeShellCommand(
            nullptr, QStringLiteral("s"), { { QStringLiteral("command"), kBenchTenMegabytes } }));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!result.success)
            state.SkipWithError("the command failed");
        benchShell.keep(benchShell.stepMs, ms);
        state.SetIterationTime(ms / 1000.0);

        timer.restart();
        QProcess process;
        process.start(QStringLiteral("sh"), { QStringLiteral("-c"), kBenchTenMegabytes });
        // The wait also reads the pipe into the process's buffer, so the command does not block on
        // a full pipe; the read after it only takes what was gathered.
        process.waitForFinished(60000);
        const QByteArray all = process.readAllStandardOutput();
        benchmark::DoNotOptimize(all.size());
        benchShell.keep(benchShell.floorMs, double(timer.nsecsElapsed()) / 1e6);
    }
}

void BM_RetryFromA100000LineLog(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QStringList ids = resolveRetryStepIdsFromHistory(benchLog, QStringLiteral("s49"), benchSteps);
        benchmark::DoNotOptimize(ids.size());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        benchRetry.keep(benchRetry.stepMs, ms);
        state.SetIterationTime(ms / 1000.0);

        timer.restart();
        const QStringList lines = benchLog.split(u'\n');
        benchmark::DoNotOptimize(lines.size());
        benchRetry.keep(benchRetry.floorMs, double(timer.nsecsElapsed()) / 1e6);
    }
}

} // namespace

BENCHMARK(BM_ShellStepPrinting10MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RetryFromA100000LineLog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 0; i < 50; ++i) {
        BatchStep step;
        step.id = QStringLiteral("s%1").arg(i);
        step.order = i;
        // Each step after the first refers to the one before it (s1 holds {{s0.full_path}}), which
        // links all 50 into one chain.
        step.parameters.set(QStringLiteral("path"), i > 0 ? QStringLiteral("{{s%1.full_path}}").arg(i - 1) : QString());
        benchSteps.append(step);
    }
    QStringList lines;
    for (int i = 0; i < kBenchLogLines; ++i) {
        const int step = (i / 2000) % 50;
        lines.append(i % 3 == 0 ? QStringLiteral("[09:30:00] ✓ Completed step: s%1").arg(step)
                                : QStringLiteral("[09:30:00]   copying file %1 of the step (12.5%)").arg(i));
    }
    benchLog = lines.join(u'\n');

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Passes while the best step time is at most twice the best floor time.
    bench::reportFigure("shell step printing 10 MB (ms)", benchShell.stepMs, benchShell.floorMs, "ratio<=2");
    bench::reportFigure("retry steps chosen from a 100,000-line log (ms)", benchRetry.stepMs, benchRetry.floorMs,
                        "ratio<=2");
    return 0;
}
