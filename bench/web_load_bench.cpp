// The embedded web server under load from ApacheBench (ab): 64 connections
// asking a cheap route (GET /api/auth/session without a session) for 10 s,
// once over kept connections and once with a new connection per request.
// Figures: the time a request takes at that rate (the inverse of requests a
// second), the longest pause of the interface thread's event loop meanwhile
// (gaps between ticks of a 1 ms timer; the server lives on that thread), and
// how much resident memory is left over after the run.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target web_load_bench && build-bench/bench/web_load_bench

#include "bench_report.h"
#include "bench_web_server.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "settings/settings_controller.h"
#include "support/await_task.h"
#include "support/temp_environment.h"
#include "web_server/web_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace cirrodesk;

namespace {

constexpr int kWebLoadConnections = 64;
constexpr int kWebLoadSeconds = 10;

struct WebLoadRun {
    double requestsPerSecond = 0;
    double longestPauseMs = 0;
    double residentBeforeMb = 0;
    double residentAfterMb = 0;
};

double webLoadReportValue(const QString& report, const QString& label)
{
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(label) + QStringLiteral("\\s+([0-9.]+)"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(report);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

WebLoadRun webLoadRun(int port, bool keepAlive)
{
    WebLoadRun run;
    run.residentBeforeMb = bench::residentBytes() / 1e6;

    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        run.longestPauseMs = std::max(run.longestPauseMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });

    QStringList arguments;
    if (keepAlive)
        arguments << QStringLiteral("-k");
    // -t implies at most 50,000 requests unless -n follows it.
    arguments << QStringLiteral("-t") << QString::number(kWebLoadSeconds) << QStringLiteral("-n") << QStringLiteral("100000000")
              << QStringLiteral("-c") << QString::number(kWebLoadConnections) << QStringLiteral("-s") << QStringLiteral("10")
              << QStringLiteral("http://127.0.0.1:%1/api/auth/session").arg(port);
    QProcess ab;
    ab.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QObject::connect(&ab, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&ab, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    sinceTick.start();
    ticker.start();
    ab.start(QStringLiteral("ab"), arguments);
    if (ab.state() != QProcess::NotRunning)
        loop.exec();
    ticker.stop();
    const QString report = QString::fromUtf8(ab.readAll());

    const double complete = webLoadReportValue(report, QStringLiteral("Complete requests:"));
    const double failed = webLoadReportValue(report, QStringLiteral("Failed requests:"));
    run.requestsPerSecond = webLoadReportValue(report, QStringLiteral("Requests per second:"));
    if (ab.exitCode() != 0 || complete <= 0 || failed != 0 || run.requestsPerSecond <= 0) {
        std::fprintf(stderr, "ab did not complete every request:\n%s\n", qPrintable(report));
        std::exit(1);
    }
    // Connections the server closes wind down on the loop first.
    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    run.residentAfterMb = bench::residentBytes() / 1e6;
    std::printf("%s: %.0f requests a second over %d connections, %.0f requests, longest pause %.1f ms, "
                "resident %.1f MB before, %.1f MB after\n",
                keepAlive ? "kept connections" : "a connection per request", run.requestsPerSecond, kWebLoadConnections,
                complete, run.longestPauseMs, run.residentBeforeMb, run.residentAfterMb);
    std::fflush(stdout);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::TempEnvironment environment;
    const QString root = environment.root();
    Preferences preferences(root + QStringLiteral("/preferences.ini"));
    SecureSharedPreferences secure(preferences);
    SettingsController::instance(preferences, secure);

    WebServer server;
    const int port = bench::startBenchWebServer(server, root);
    if (port == 0)
        return 1;

    for (const bool keepAlive : { true, false }) {
        const WebLoadRun run = webLoadRun(port, keepAlive);
        const std::string label = keepAlive ? "web load, 64 kept connections for 10 s: " : "web load, 64 clients, a connection a request, 10 s: ";
        bench::reportFigure(label + "time a request (us)", 1e6 / run.requestsPerSecond, keepAlive ? "value<=250" : "value<=1000");
        // The whole loop is busy with 64 clients at full speed; a click on
        // the window must still be taken within a tenth of a second.
        bench::reportFigure(label + "longest interface pause (ms)", run.longestPauseMs, "value<=100");
        bench::reportFigure(label + "memory left over (MB)", std::max(0.0, run.residentAfterMb - run.residentBeforeMb), "value<=20");
    }

    test::awaitTask(server.stop());
    WebServer::setInstance(nullptr);
    return 0;
}
