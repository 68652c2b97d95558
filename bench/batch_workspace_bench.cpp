// The cost of one keystroke in the batch workspace's job-name field with 100
// steps: the view redraws what follows the state (every step's issue counts,
// the strip's nodes, the tab bar) and the unsaved-changes snapshot is taken
// again. Beside it, the floor of the issue counts alone; the median of many
// keystrokes, held to half a frame at 60 Hz.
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
#include <vector>

using namespace cirrodesk;

namespace {

constexpr int kWorkspaceBenchSteps = 100;

constexpr int kWorkspaceBenchKeystrokes = 200;

// The issue counts of every step, the floor of a keystroke's redraw.
double issueCountsMs(const QList<BatchEditorStep>& steps)
{
    const QSet<QString> remotes { QStringLiteral("gdrive") };
    QElapsedTimer clock;
    clock.start();
    int total = 0;
    for (const BatchStepIssues& issues : batchStepsIssues(steps, remotes))
        total += issues.total();
    benchmark::DoNotOptimize(total);
    return double(clock.nsecsElapsed()) / 1e6;
}

// One keystroke in the job-name field, until its redraw is done.
double titleKeystrokeMs(BatchWorkspaceView& view, int n)
{
    QElapsedTimer clock;
    clock.start();
    view.titleField()->setText(QStringLiteral("Nightly %1").arg(n));
    benchmark::DoNotOptimize(view.hasChanges());
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::TempEnvironment environment;
    Preferences::resetInstance();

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
    const int rebuildsBefore = view.stepper()->rebuildCount();

    // Floor and keystroke taken in turn; the median of each.
    std::vector<double> floors, keystrokes;
    const QList<BatchEditorStep> steps = view.steps();
    for (int i = 0; i < kWorkspaceBenchKeystrokes; ++i) {
        floors.push_back(issueCountsMs(steps));
        keystrokes.push_back(titleKeystrokeMs(view, i));
    }

    bench::reportFigure("batch editor keystroke, 100 steps (ms)", bench::median(keystrokes), bench::median(floors),
                        "value<=8");
    bench::reportFigure("batch strip rebuilt while typing (count)",
                        double(view.stepper()->rebuildCount() - rebuildsBefore), "value<=0");
    return 0;
}
