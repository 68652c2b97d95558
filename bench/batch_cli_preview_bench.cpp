// The cost of the command-line preview of a batch of 100 steps while the
// panel is expanded: the whole preview text, one keystroke in the job name
// (the redraw with the preview in it; on average) and adding a step to a
// batch of 99 (the strip and the preview follow). The medians of many
// keystrokes and of several batches built, held to half a frame at 60 Hz and
// to 25 ms per added step.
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
#include <vector>

using namespace cirrodesk;

namespace {

constexpr int kCliBenchSteps = 100;

constexpr int kCliBenchKeystrokes = 100;
constexpr int kCliBenchBuilds = 5;

// One keystroke in the job name, until its redraw (preview included) is done.
double cliKeystrokeMs(BatchWorkspaceView& view, int n)
{
    QElapsedTimer clock;
    clock.start();
    view.titleField()->setText(QStringLiteral("Nightly %1").arg(n));
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

// Steps added one by one to an expanded workspace; the mean time of the adds
// that take it from 90 to 100 steps.
double addStepsUpTo100Ms()
{
    BatchWorkspaceView view(std::nullopt, { QStringLiteral("gdrive"), QStringLiteral("a"), QStringLiteral("/b"), {} },
                            {});
    view.resize(1400, 900);
    view.show();
    view.cliPanel()->setExpanded(true);
    QCoreApplication::processEvents();
    double total = 0;
    int counted = 0;
    for (int i = 1; i < kCliBenchSteps; ++i) {
        QElapsedTimer clock;
        clock.start();
        view.addStep(i % 2 ? BatchStepType::copyFolder : BatchStepType::sync);
        QCoreApplication::processEvents();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (i >= kCliBenchSteps - 10) {
            total += ms;
            ++counted;
        }
    }
    return total / counted;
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

    std::vector<double> previews, keystrokes, adds;
    for (int i = 0; i < kCliBenchKeystrokes; ++i) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(buildBatchCliPreview(view.steps()).size());
        previews.push_back(double(clock.nsecsElapsed()) / 1e6);
        keystrokes.push_back(cliKeystrokeMs(view, i));
    }
    for (int i = 0; i < kCliBenchBuilds; ++i)
        adds.push_back(addStepsUpTo100Ms());

    std::printf("preview text of 100 steps: %.2f ms (median)\n", bench::median(previews));
    bench::reportFigure("batch editor keystroke, 100 steps, preview expanded (ms)", bench::median(keystrokes),
                        "value<=8");
    bench::reportFigure("adding a step at 100 steps, preview expanded (ms)", bench::median(adds), "value<=25");
    return 0;
}
