// 1,000,000 lines of shell output through the Terminal tab's view: a real
// shell in a real pseudo-terminal, the screen and scroll-back fed, the view
// repainting (offscreen). Measured: the time for all lines and the longest
// the event loop went without serving a 5 ms timer. The floor is the same
// output read from the pseudo-terminal and dropped. Each figure is the median
// of several repetitions, floor and figure taken in turn.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target terminal_flood_bench && build-bench/bench/terminal_flood_bench

#include "bench/bench_report.h"

#include "terminal/pty_session.h"
#include "ui/terminal/terminal_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace cirrodesk;

namespace {

constexpr int kFloodLines = 1000000;
constexpr int kFloodRepetitions = 5;

struct FloodRun {
    double ms = 0;
    double longestStallMs = 0;
    qint64 bytes = 0;
};

FloodRun terminalFlood(TerminalView* view)
{
    FloodRun run;
    PtySession pty;
    QEventLoop loop;
    QObject::connect(&pty, &PtySession::output, [&](const QString& text) {
        run.bytes += text.size();
        if (view)
            view->writeOutput(text);
    });
    QObject::connect(&pty, &PtySession::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.longestStallMs = std::max(run.longestStallMs, double(now - last) / 1e6);
        last = now;
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PS1"), QString());
    const int columns = view ? view->screen().columns() : 120;
    const int rows = view ? view->screen().rows() : 40;
    pty.start(QStringLiteral("/bin/sh"), environment, columns, rows);
    clock.start();
    tick.start();
    pty.write(QStringLiteral("seq %1; exit 0\n").arg(kFloodLines).toUtf8());
    loop.exec();
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The bare read and the terminal taken in turn, so a disturbed moment of
    // the machine weighs on both alike; the median of each.
    std::vector<double> bares, shownMs, stalls;
    for (int i = 0; i < kFloodRepetitions; ++i) {
        bares.push_back(terminalFlood(nullptr).ms);
        TerminalView view;
        view.resize(1200, 600);
        view.show();
        const FloodRun shown = terminalFlood(&view);
        shownMs.push_back(shown.ms);
        stalls.push_back(shown.longestStallMs);
        std::printf("%d lines: %.0f ms through the terminal (%.0f lines/s), %.0f ms read and dropped; "
                    "longest event-loop stall %.1f ms; %lld characters, %d lines kept\n",
                    kFloodLines, shown.ms, kFloodLines / (shown.ms / 1000.0), bares.back(), shown.longestStallMs,
                    static_cast<long long>(shown.bytes), view.screen().totalLines());
    }
    bench::reportFigure("terminal 1,000,000 lines (ms)", bench::median(shownMs), bench::median(bares), "ratio<=1.5");
    bench::reportFigure("terminal longest event-loop stall (ms)", bench::median(stalls), "value<=100");
    return 0;
}
