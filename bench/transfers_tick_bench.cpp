// One update tick of the Transferring tab's model with 1,000 transfer
// groups (three files each, expanded): every group's counters move, as on a
// once-a-second publication, and the model changes its 4,000 rows in place.
// Printed beside the floor it is compared with: building the rows alone,
// and held to one frame of interface time.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target transfers_tick_bench && build-bench/bench/transfers_tick_bench

#include "base/observable.h"
#include "jobs/job_group_info.h"
#include "transfers/transfer_job.h"
#include "transfers/job_transfer_notifier.h"

#include "bench_report.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <vector>

#include <cstdio>
#include <memory>

using namespace cirrodesk;

namespace {

constexpr int kTickGroups = 1000;
constexpr int kTickFiles = 3;

QList<std::shared_ptr<JobGroupInfo>> transfersTickGroups()
{
    QList<std::shared_ptr<JobGroupInfo>> groups;
    const QDateTime start = QDateTime::currentDateTime();
    const int offset = start.offsetFromUtc();
    for (int i = 0; i < kTickGroups; ++i) {
        auto group = std::make_shared<JobGroupInfo>(QStringLiteral("mem:dst"), QStringLiteral("mem:dst"),
                                                    QStringLiteral("job/") + QString::number(i + 1),
                                                    JobGroupType::copy, QStringLiteral("src"),
                                                    QStringLiteral("local:src"), start.addSecs(-i), true);
        group->totalBytes = 3000;
        group->bytes = 100;
        group->isExpanded = true;
        for (int f = 0; f < kTickFiles; ++f) {
            TransferredItem item;
            item.name = QStringLiteral("src/file-%1.bin").arg(f);
            item.size = 1000;
            item.bytes = 1000;
            item.checked = false;
            item.what = QStringLiteral("transferring");
            // As rclone writes them: RFC 3339 with the zone's offset.
            item.started_at = start.addSecs(-10).toOffsetFromUtc(offset).toString(Qt::ISODateWithMs);
            item.completed_at = start.toOffsetFromUtc(offset).toString(Qt::ISODateWithMs);
            group->items.insert(*item.name, item);
        }
        groups.append(group);
    }
    return groups;
}

std::vector<double> g_buildMs;
std::vector<double> g_tickMs;

void BM_BuildRows(benchmark::State& state)
{
    const auto groups = transfersTickGroups();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QList<TransferJob> rows = buildTransferRows(groups);
        benchmark::DoNotOptimize(rows.size());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        g_buildMs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_ModelTick(benchmark::State& state)
{
    QList<std::shared_ptr<JobGroupInfo>> groups = transfersTickGroups();
    ObservableNotifier changed;
    JobTransferNotifier model(changed, [&groups] { return groups; });
    int resetsBefore = model.resetCount();
    for (auto _ : state) {
        for (const auto& group : groups)
            group->bytes += 10;
        QElapsedTimer timer;
        timer.start();
        emit changed.changed();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        g_tickMs.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    if (model.resetCount() != resetsBefore)
        state.SkipWithError("a tick reset the model");
    state.counters["rows"] = double(model.rowCount());
}

BENCHMARK(BM_BuildRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ModelTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%d groups x %d files: building the rows %.1f ms, one model tick %.1f ms (goal: 16 ms a tick)\n",
                kTickGroups, kTickFiles, bench::median(g_buildMs), bench::median(g_tickMs));
    // Compared with building the rows alone; held to one frame of interface
    // time, so that a tick never makes the window stutter.
    bench::reportFigure("transfers tick, 1000 groups x 3 files (ms)", bench::median(g_tickMs), bench::median(g_buildMs),
                        "value<=16");
    return 0;
}
