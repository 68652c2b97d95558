// The cost of the command-line preview of a batch of 100 steps while the
// panel is expanded: the whole preview text, one keystroke in the job name
// (the redraw with the preview in it; on average) and adding a step to a
// batch of 99 (the strip and the preview follow). Held to the budget of one
// frame at 60 Hz and to 50 ms per added step.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target batch_cli_preview_bench && build-bench/bench/batch_cli_preview_bench

#include "base/preferences.h"
#include "batch/batch_step_command.h"
#include "support/temp_environment.h"
#include "ui/batch/batch_cli_panel.h"
#include "ui/batch/batch_workspace_view.h"

#include "bench_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace cirrodesk;

namespace {

constexpr int kCliBenchSteps = 100;

struct CliBenchWorld {
    BatchWorkspaceView* view = nullptr;
    double previewUs = 0;
    double keystrokeTotalUs = 0;
    int keystrokes = 0;
    double addStepTotalUs = 0;
    int addedSteps = 0;
};

CliBenchWorld* g_cliWorld = nullptr;

void cliBenchKeep(double& slot, double us)
{
    slot = slot == 0 ? us : std::min(slot, us);
}

void BM_CliPreviewText(benchmark::State& state)
{
    const QList<BatchEditorStep> steps = g_cliWorld->view->steps();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QString text = buildBatchCliPreview(steps);
        benchmark::DoNotOptimize(text.size());
        const double us = double(clock.nsecsElapsed()) / 1000.0;
        state.SetIterationTime(us / 1e6);
        cliBenchKeep(g_cliWorld->previewUs, us);
    }
}

void BM_KeystrokeWithPanelExpanded(benchmark::State& state)
{
    BatchWorkspaceView* view = g_cliWorld->view;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        view->titleField()->setText(QStringLiteral("Nightly %1").arg(n++));
        QCoreApplication::processEvents();
        const double us = double(clock.nsecsElapsed()) / 1000.0;
        state.SetIterationTime(us / 1e6);
        g_cliWorld->keystrokeTotalUs += us;
        ++g_cliWorld->keystrokes;
    }
}

// Steps added one by one to an expanded workspace; the time of the adds that
// take it from 90 to 100 steps.
void BM_AddStepsUpTo100(benchmark::State& state)
{
    for (auto _ : state) {
        BatchWorkspaceView view(std::nullopt, { QStringLiteral("gdrive"), QStringLiteral("a"), QStringLiteral("/b"), {} },
                                {});
        view.resize(1400, 900);
        view.show();
        view.cliPanel()->setExpanded(true);
        QCoreApplication::processEvents();
        double total = 0;
        for (int i = 1; i < kCliBenchSteps; ++i) {
            QElapsedTimer clock;
            clock.start();
            view.addStep(i % 2 ? BatchStepType::copyFolder : BatchStepType::sync);
            QCoreApplication::processEvents();
            const double us = double(clock.nsecsElapsed()) / 1000.0;
            if (i >= kCliBenchSteps - 10) {
                total += us;
                g_cliWorld->addStepTotalUs += us;
                ++g_cliWorld->addedSteps;
            }
        }
        state.SetIterationTime(total / 1e6);
    }
}

BENCHMARK(BM_CliPreviewText)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_KeystrokeWithPanelExpanded)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_AddStepsUpTo100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::TempEnvironment environment;
    Preferences::resetInstance();
    CliBenchWorld world;
    g_cliWorld = &world;

    BatchWorkspaceView view(std::nullopt, { QStringLiteral("gdrive"), QStringLiteral("a"), QStringLiteral("/b"), {} },
                            {});
    view.resize(1400, 900);
    view.show();
    const BatchStepType kinds[] = { BatchStepType::copyFolder, BatchStepType::sync, BatchStepType::filelist,
                                    BatchStepType::shellCommand, BatchStepType::mkdir };
    for (int i = 1; i < kCliBenchSteps; ++i) {
        view.addStep(kinds[i % 5]);
        BatchEditorStep step = view.steps()[i];
        step.srcRemote = QStringLiteral("gdrive");
        step.srcPath = QStringLiteral("/Photos %1").arg(i);
        step.dstRemote = QStringLiteral("/backup");
        step.remote = QStringLiteral("s3");
        step.path = QStringLiteral("logs/$year");
        step.pattern = QStringLiteral("*.log");
        step.shellCommand = QStringLiteral("echo '{{step%1.file_count}}' | tee \"out $i\"").arg(i);
        step.flags = { QStringLiteral("--backup-dir"), QStringLiteral("--checksum") };
        step.setFlagValue(QStringLiteral("--backup-dir"), QStringLiteral("~/old files"));
        step.transfers = QStringLiteral("8");
        step.include = QStringLiteral("*.jpg, *.png");
        step.customFlags = QStringLiteral("--s3-secret-access-key x --header \"Authorization: Bearer y\" -v");
        view.updateStep(i, step);
    }
    view.cliPanel()->setExpanded(true);
    world.view = &view;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    world.view = nullptr;
    bench::reportFigure("batch editor keystroke, 100 steps, preview expanded (ms)",
                        world.keystrokeTotalUs / std::max(1, world.keystrokes) / 1000.0, "value<=16");
    bench::reportFigure("adding a step at 100 steps, preview expanded (ms)",
                        world.addStepTotalUs / std::max(1, world.addedSteps) / 1000.0, "value<=50");
    return 0;
}
