// GET /api/db/history of the embedded web server over 100,000 recorded runs,
// asked over HTTP from the same process: the answer's latency beside the
// floor of the same rows read on the database thread by a bare query, the
// longest pause of the interface thread's event loop while the answer is
// made (ticks of a 1 ms timer), and how far the process's peak memory rises.
// Every figure is the median of several repetitions, floor and answer taken
// in turn.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRRODESK_BUILD_BENCH=ON
//   cmake --build build-bench --target web_history_bench && build-bench/bench/web_history_bench

#include "bench_report.h"
#include "bench_web_server.h"

#include "base/preferences.h"
#include "base/secure_storage.h"
#include "db/job.h"
#include "db/job_database.h"
#include "db/sqlite_database.h"
#include "lifecycle/app_lock_password.h"
#include "settings/settings_controller.h"
#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"
#include "web_server/session_manager.h"
#include "web_server/web_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlQuery>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace cirrodesk;

namespace {

constexpr int kWebBenchRuns = 100000;
constexpr int kWebBenchRepetitions = 5;

struct WebHistoryBenchWorld {
    test::TempEnvironment environment;
    int port = 0;
    QByteArray cookie;
};

WebHistoryBenchWorld* g_webWorld = nullptr;

// The process's resident peak in kB (VmHWM); clearPeak starts it again from
// the present size.
qint64 webBenchPeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    }
    return 0;
}
qint64 webBenchResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    }
    return 0;
}
void webBenchClearPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Every run read on the database thread by a bare query.
double bareHistoryReadMs()
{
    QElapsedTimer clock;
    clock.start();
    auto work = [](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT * FROM history"));
        int rows = 0;
        while (query.next()) {
            for (int i = 0; i < 9; ++i)
                benchmark::DoNotOptimize(query.value(i));
            ++rows;
        }
        return rows;
    };
    const auto db = test::awaitTask(JobDatabase::database());
    const int rows = test::awaitTask(db->run(std::move(work)));
    const double ms = clock.nsecsElapsed() / 1e6;
    if (rows != kWebBenchRuns)
        qFatal("the query did not return every run");
    return ms;
}

struct WebHistoryAnswer {
    double ms = 0;
    double longestGapMs = 0;
    double peakRiseMb = 0;
};

WebHistoryAnswer webHistoryAnswer(QNetworkAccessManager& network)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/db/history").arg(g_webWorld->port)));
    request.setRawHeader("Cookie", g_webWorld->cookie);
    webBenchClearPeak();
    const qint64 residentBefore = webBenchResidentKb();

    // The longest gap between ticks of a 1 ms timer while the answer is made.
    WebHistoryAnswer answer;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        answer.longestGapMs = std::max(answer.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });

    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    answer.ms = clock.nsecsElapsed() / 1e6;
    ticker.stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    answer.peakRiseMb = (webBenchPeakKb() - residentBefore) / 1024.0;
    if (status != 200 || body.count("\"startTime\"") != kWebBenchRuns)
        qFatal("the answer does not list every run");
    return answer;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    WebHistoryBenchWorld world;
    g_webWorld = &world;
    const QString root = world.environment.root();
    JobDatabase::debugSupportDirectory = [root] { return root + QStringLiteral("/support/Cirrodesk"); };
    JobDatabase::debugDocumentsDirectory = [root] { return root + QStringLiteral("/home/Documents"); };
    Preferences preferences(root + QStringLiteral("/preferences.ini"));
    SecureSharedPreferences secure(preferences);
    SettingsController::instance(preferences, secure);

    Job job;
    job.title = QStringLiteral("Nightly");
    job.type = qint64(9);
    const qint64 jobId = test::awaitTask(Job::insert(job));
    auto seed = [jobId](QSqlDatabase& db) {
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO history (jobId, startTime, elapsedTime, status, numFiles, numBytes, "
                                      "executionType, failureDetails) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
        for (int i = 0; i < kWebBenchRuns; ++i) {
            insert.addBindValue(jobId);
            insert.addBindValue(start.addSecs(qint64(i) * 600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            insert.addBindValue(i % 4000);
            insert.addBindValue(i % 10 == 0 ? QStringLiteral("error") : QStringLiteral("completed"));
            insert.addBindValue(i % 100);
            insert.addBindValue(qint64(i) * 1000);
            insert.addBindValue(i % 2);
            insert.addBindValue(i % 10 == 0 ? QStringLiteral("a.txt : denied") : QString());
            insert.exec();
        }
        db.commit();
        return true;
    };
    const auto db = test::awaitTask(JobDatabase::database());
    test::awaitTask(db->run(std::move(seed)));

    WebServer server;
    world.port = bench::startBenchWebServer(server, root);
    if (world.port == 0)
        return 1;
    world.cookie = "kx_session=" + SessionManager::instance().createSession(QStringLiteral("admin")).toLatin1();

    // Floor and answer taken in turn, so a disturbed moment of the machine
    // weighs on both alike.
    QNetworkAccessManager network;
    std::vector<double> floors, answers, gaps, rises;
    for (int i = 0; i < kWebBenchRepetitions; ++i) {
        floors.push_back(bareHistoryReadMs());
        const WebHistoryAnswer answer = webHistoryAnswer(network);
        answers.push_back(answer.ms);
        gaps.push_back(answer.longestGapMs);
        rises.push_back(answer.peakRiseMb);
    }

    bench::reportFigure("web /api/db/history answer over 100,000 runs (ms)", bench::median(answers),
                        bench::median(floors), "ratio<=2");
    bench::reportFigure("web /api/db/history longest event-loop pause (ms)", bench::median(gaps), "value<=50");
    bench::reportFigure("web /api/db/history peak memory rise (MB)", bench::median(rises), "value<=200");

    test::awaitTask(server.stop());
    WebServer::setInstance(nullptr);
    return 0;
}
