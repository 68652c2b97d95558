// The CPU the application uses while nothing happens: started offscreen in a
// private HOME that holds 1,000 files (both explorer panels open the home
// folder), left to settle, then measured over a window of 30 s (the first
// argument gives another length in seconds) beside a bare Qt window measured
// over the same window. The figure is the share of one core in percent.
//
//   scripts/configure build-bench Release && cmake -S . -B build-bench -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench -j2 --target idle_cpu_bench cirrodesk && build-bench/bench/idle_cpu_bench [seconds]

#include "app_process_bench.h"
#include "bench_report.h"

#include "support/temp_environment.h"

#include <QCoreApplication>

#include <cstdio>

using namespace cirrodesk;

namespace {

constexpr int kIdleFiles = 1000;
constexpr int kIdleSettleMs = 5000;

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--bare-window")
        return bench::appBenchBareWindow(argc, argv, QByteArray(argv[2]).toInt());

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 30;
    test::TempEnvironment environment;
    const QByteArray home = environment.home().toUtf8();
    for (int i = 0; i < kIdleFiles; ++i) {
        QFile file(environment.home() + QStringLiteral("/file%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QByteArray(100, 'x'));
    }

    // A first start makes the profile; the measured one is a later start.
    {
        QProcess first;
        qint64 daemon = 0;
        if (bench::appBenchUntilDaemonAnswers(first, home, &daemon) < 0) {
            std::fprintf(stderr, "the application's daemon did not answer\n");
            return 1;
        }
        QThread::msleep(kIdleSettleMs);
        bench::appBenchEnd(first, home);
    }
    QProcess process;
    qint64 daemon = 0;
    if (bench::appBenchUntilDaemonAnswers(process, home, &daemon) < 0) {
        std::fprintf(stderr, "the application's daemon did not answer\n");
        return 1;
    }
    QProcess bare;
    bench::appBenchBareUntilAnswer(bare, QCoreApplication::applicationFilePath());
    QThread::msleep(kIdleSettleMs);

    // The process that runs the daemon is the application's window process
    // (the one started may hand over to it).
    QFile statFile(QStringLiteral("/proc/%1/stat").arg(daemon));
    qint64 appPid = process.processId();
    if (statFile.open(QIODevice::ReadOnly)) {
        const QByteArray text = statFile.readAll();
        const qint64 parent = text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        if (parent > 1)
            appPid = parent;
    }
    std::printf("started pid %lld, measured pid %lld\n", qint64(process.processId()), appPid);
    const qint64 barePid = bare.processId();
    const double appBefore = bench::appBenchCpuMs(appPid);
    const double bareBefore = bench::appBenchCpuMs(barePid);
    QThread::sleep(seconds);
    const double appUsed = bench::appBenchCpuMs(appPid) - appBefore;
    const double bareUsed = bench::appBenchCpuMs(barePid) - bareBefore;
    bench::appBenchEnd(process, home);
    bare.kill();
    bare.waitForFinished(5000);

    const double window = seconds * 1000.0;
    std::printf("idle over %d s: application %.1f ms of CPU, bare window %.1f ms\n", seconds, appUsed, bareUsed);
    bench::reportFigure("idle CPU, two panels of 1000 files (% of a core)", 100.0 * appUsed / window,
                        100.0 * bareUsed / window, "value<=0.1");
    return 0;
}
