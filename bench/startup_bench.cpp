// How long after exec the application's daemon answers, beside the floor of
// a bare window plus a bare `rclone rcd` started one after the other in one
// process. Two figures: the first start of a new profile (rclone is asked
// about the global flags once) and a later start of the same profile (the
// stored answer is used). Each is the best of a few runs.
//
//   scripts/configure build-bench Release && cmake -S . -B build-bench -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench -j2 --target startup_bench cirrodesk && build-bench/bench/startup_bench

#include "app_process_bench.h"
#include "bench_report.h"

#include "support/temp_environment.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace cirrodesk;

namespace {

constexpr int kStartupRuns = 3;

double startupBest(double best, double value)
{
    if (value < 0)
        return best;
    return best < 0 ? value : std::min(best, value);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--bare-window")
        return bench::appBenchBareWindow(argc, argv, QByteArray(argv[2]).toInt());

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    double floor = -1;
    double first = -1;
    double later = -1;
    for (int run = 0; run < kStartupRuns; ++run) {
        {
            QProcess bare;
            floor = startupBest(floor, bench::appBenchBareUntilAnswer(bare, self));
            bare.kill();
            bare.waitForFinished(5000);
        }
        // A new profile, then the same profile again.
        test::TempEnvironment environment;
        const QByteArray home = environment.home().toUtf8();
        for (const bool fresh : { true, false }) {
            QProcess process;
            qint64 daemon = 0;
            const double ms = bench::appBenchUntilDaemonAnswers(process, home, &daemon);
            if (ms < 0)
                std::fprintf(stderr, "the application's daemon did not answer\n");
            if (fresh)
                first = startupBest(first, ms);
            else
                later = startupBest(later, ms);
            bench::appBenchEnd(process, home);
        }
    }
    std::printf("bare window + bare rclone rcd %.0f ms; first start %.0f ms; later start %.0f ms\n", floor, first,
                later);
    bench::reportFigure("start-up, first start: daemon answering (ms)", first, floor, "ratio<=1.5");
    bench::reportFigure("start-up, later start: daemon answering (ms)", later, floor, "ratio<=1.5");
    return 0;
}
