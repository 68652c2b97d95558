// The cost of one keystroke in the batch workspace's job-name field with 100
// steps: the view redraws what follows the state (every step's issue counts,
// the strip's nodes, the tab bar) and the unsaved-changes snapshot is taken
// again. Beside it, the floor of the issue counts alone and the budget of
// one frame at 60 Hz.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target batch_workspace_bench && build-bench/bench/batch_workspace_bench

#include "base/preferences.h"
#include "batch/batch_step_validation.h"
#include "support/temp_environment.h"
#include "ui/batch/batch_stepper.h"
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

constexpr int kWorkspaceBenchSteps = 100;

struct WorkspaceBenchWorld {
    BatchWorkspaceView* view = nullptr;
    double keystrokeUs = 0;
    double keystrokeTotalUs = 0;
    int keystrokes = 0;
    double countsUs = 0;
};

WorkspaceBenchWorld* g_workspaceWorld = nullptr;

void workspaceBenchKeep(double& slot, double us)
{
    slot = slot == 0 ? us : std::min(slot, us);
}

void BM_IssueCountsOnly(benchmark::State& state)
{
    const QList<BatchEditorStep> steps = g_workspaceWorld->view->steps();
    const QSet<QString> remotes { QStringLiteral("gdrive") };
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        int total = 0;
        for (const BatchStepIssues& issues : batchStepsIssues(steps, remotes))
            total += issues.total();
        benchmark::DoNotOptimize(total);
        const double us = double(clock.nsecsElapsed()) / 1000.0;
        state.SetIterationTime(us / 1e6);
        workspaceBenchKeep(g_workspaceWorld->countsUs, us);
    }
}

void BM_TitleKeystroke(benchmark::State& state)
{
    BatchWorkspaceView* view = g_workspaceWorld->view;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        view->titleField()->setText(QStringLiteral("Nightly %1").arg(n++));
        benchmark::DoNotOptimize(view->hasChanges());
        QCoreApplication::processEvents();
        const double us = double(clock.nsecsElapsed()) / 1000.0;
        state.SetIterationTime(us / 1e6);
        workspaceBenchKeep(g_workspaceWorld->keystrokeUs, us);
        g_workspaceWorld->keystrokeTotalUs += us;
        ++g_workspaceWorld->keystrokes;
    }
}

BENCHMARK(BM_IssueCountsOnly)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_TitleKeystroke)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::TempEnvironment environment;
    Preferences::resetInstance();
    WorkspaceBenchWorld world;
    g_workspaceWorld = &world;

    BatchWorkspaceView view(std::nullopt, { QStringLiteral("gdrive"), QStringLiteral("a"), QStringLiteral("/b"), {} },
                            {});
    view.resize(1400, 900);
    view.show();
    const BatchStepType kinds[] = { BatchStepType::copyFolder, BatchStepType::filelist, BatchStepType::shellCommand,
                                    BatchStepType::sync };
    for (int i = 1; i < kWorkspaceBenchSteps; ++i) {
        view.addStep(kinds[i % 4]);
        BatchEditorStep step = view.steps()[i];
        step.srcRemote = QStringLiteral("gdrive");
        step.dstRemote = QStringLiteral("/backup");
        step.remote = QStringLiteral("gdrive");
        step.dstPath = QStringLiteral("{{step%1.dst_path}}/x").arg(i);
        step.shellCommand = QStringLiteral("echo {{step%1.file_count}}").arg(i);
        step.flags = { QStringLiteral("--backup-dir"), QStringLiteral("--checksum") };
        view.updateStep(i, step);
    }
    world.view = &view;
    const int rebuildsBefore = view.stepper()->rebuildCount();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bench::reportFigure("batch editor keystroke, 100 steps (ms)",
                        world.keystrokeTotalUs / std::max(1, world.keystrokes) / 1000.0, world.countsUs / 1000.0,
                        "value<=16");
    bench::reportFigure("batch strip rebuilt while typing (count)",
                        double(view.stepper()->rebuildCount() - rebuildsBefore), "value<=0");
    return 0;
}
