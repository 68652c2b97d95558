// How long after exec the application's daemon answers, beside the floor of
// a bare window plus a bare `rclone rcd` started one after the other in one
// process (for a first start with rclone asked about the default global
// flags in between, as the application must ask it once). Two figures: the first start of a new profile (rclone is asked
// about the global flags once) and a later start of the same profile (the
// stored answer is used: the first start runs until it has stored it). Each
// is the median of seven runs, its floor taken in turn with it.
//
//   scripts/configure build-bench Release && cmake -S . -B build-bench -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench -j2 --target startup_bench cirrodesk && build-bench/bench/startup_bench

#include "app_process_bench.h"
#include "bench_report.h"

#include "daemon/rclone_settings.h"
#include "support/temp_environment.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <vector>

using namespace cirrodesk;

namespace {

constexpr int kStartupRuns = 7;

void startupKeep(std::vector<double>& times, double value)
{
    if (value >= 0)
        times.push_back(value);
}

double startupMedian(const std::vector<double>& times)
{
    return times.empty() ? -1 : bench::median(times);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--bare-window") {
        QStringList probeWords;
        for (int i = 3; i < argc; ++i)
            probeWords.append(QString::fromLocal8Bit(argv[i]));
        return bench::appBenchBareWindow(argc, argv, QByteArray(argv[2]).toInt(), probeWords);
    }

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    // A first start asks rclone once about the default global flags before it
    // launches the daemon (the answer is stored for later starts): its floor
    // holds that one question as well.
    const QStringList defaultFlags = RcloneSettings::defaultGlobalFlags.split(u' ', Qt::SkipEmptyParts);
    std::vector<double> floors, firstFloors, firsts, laters;
    for (int run = 0; run < kStartupRuns; ++run) {
        for (const bool withProbe : { false, true }) {
            QProcess bare;
            const double ms = bench::appBenchBareUntilAnswer(bare, self, withProbe ? defaultFlags : QStringList());
            startupKeep(withProbe ? firstFloors : floors, ms);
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
            if (fresh) {
                startupKeep(firsts, ms);
                // What rclone made of the global flags is stored once the
                // daemon has told its version; a later start reads it.
                const QString record = environment.stateHome() + QStringLiteral("/Cirrodesk/rclone_global_flags.json");
                QElapsedTimer waited;
                waited.start();
                while (!QFile::exists(record) && waited.elapsed() < 10000)
                    QThread::msleep(20);
                if (!QFile::exists(record))
                    std::fprintf(stderr, "the first start stored no global-flags record\n");
            } else {
                startupKeep(laters, ms);
            }
            bench::appBenchEnd(process, home);
        }
    }
    const double floor = startupMedian(floors);
    const double firstFloor = startupMedian(firstFloors);
    const double first = startupMedian(firsts);
    const double later = startupMedian(laters);
    std::printf("bare window + bare rclone rcd %.0f ms (with one flags question %.0f ms); first start %.0f ms; "
                "later start %.0f ms\n",
                floor, firstFloor, first, later);
    bench::reportFigure("start-up, first start: daemon answering (ms)", first, firstFloor, "ratio<=1.5");
    bench::reportFigure("start-up, later start: daemon answering (ms)", later, floor, "ratio<=1.5");
    return 0;
}
