// The cost of the command-line preview of a batch of 100 steps, which the
// workspace builds again on every redraw while the panel is expanded: the
// whole preview text, and one keystroke in the job name with the panel
// expanded (the redraw with the preview in it). Beside them, the budget of
// one frame at 60 Hz.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target batch_cli_preview_bench && build-bench/bench/batch_cli_preview_bench

#include "base/preferences.h"
#include "batch/batch_step_command.h"
#include "support/temp_environment.h"
#include "ui/batch/batch_cli_panel.h"
#include "ui/batch/batch_workspace_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace cirrodesk;

namespace {

constexpr int kCliBenchSteps = 100;

struct CliBenchWorld {
    BatchWorkspaceView* view = nullptr;
    double previewUs = 0;
    double keystrokeUs = 0;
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
        cliBenchKeep(g_cliWorld->keystrokeUs, us);
    }
}

BENCHMARK(BM_CliPreviewText)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_KeystrokeWithPanelExpanded)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);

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

    std::printf("\n%d steps: preview text %.0f us; one keystroke with the panel expanded %.0f us (one frame at "
                "60 Hz is 16667 us)\n",
                kCliBenchSteps, world.previewUs, world.keystrokeUs);
    return 0;
}
