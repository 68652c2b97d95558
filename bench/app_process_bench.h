// What the start-up and idle benchmarks share: the real executable started
// offscreen in a private HOME, its daemon found through /proc, a bare window
// with a bare `rclone rcd` as the floor, and the CPU time a process used.
#pragma once

#include "support/window_process_scan.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWidget>

#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>

#include "bench_paths.h"

namespace cirrodesk::bench {

// The loopback port of an `rclone rcd` by its command line; 0 when none.
inline int appBenchRcPort(qint64 pid)
{
    const QList<QByteArray> words = test::procWords(pid, "cmdline");
    for (qsizetype i = 0; i < words.size(); ++i) {
        QByteArray address;
        if (words[i] == "--rc-addr" && i + 1 < words.size())
            address = words[i + 1];
        else if (words[i].startsWith("--rc-addr="))
            address = words[i].mid(10);
        if (!address.isEmpty())
            return address.mid(address.lastIndexOf(':') + 1).toInt();
    }
    return 0;
}

// Whether something on the loopback port answers an HTTP request (any status:
// a daemon that wants a password answers too).
inline bool appBenchAnswers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(200))
        return false;
    socket.write("POST /rc/noop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket.flush();
    return socket.waitForReadyRead(500) && socket.bytesAvailable() > 0;
}

inline int appBenchFreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The executable's environment: offscreen, the current (private) HOME.
inline QProcessEnvironment appBenchEnvironment()
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    variables.remove(QStringLiteral("CIRRODESK_IPC_KEY"));
    return variables;
}

// Milliseconds from the start of the process until the daemon of home
// answers; the daemon's pid in daemonPid. -1 when none answered in time.
inline double appBenchUntilDaemonAnswers(QProcess& app, const QByteArray& home, qint64* daemonPid)
{
    QElapsedTimer clock;
    app.setProcessEnvironment(appBenchEnvironment());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clock.start();
    app.start(QStringLiteral(CIRRODESK_BENCH_EXECUTABLE), QStringList());
    // The scan of /proc runs until a daemon with a port shows up; from then on
    // only its port is asked (scanning on would read the starting daemon's
    // memory maps over and over and slow the very start being measured).
    qint64 daemon = 0;
    int port = 0;
    while (clock.elapsed() < 60000) {
        if (daemon > 0 && !QFile::exists(QStringLiteral("/proc/%1").arg(daemon))) {
            daemon = 0;
            port = 0;
        }
        for (const qint64 pid : daemon > 0 ? QList<qint64>() : test::rcloneDaemonsOfHome(home)) {
            port = appBenchRcPort(pid);
            if (port > 0) {
                daemon = pid;
                break;
            }
        }
        if (port > 0 && appBenchAnswers(port)) {
            *daemonPid = daemon;
            return double(clock.nsecsElapsed()) / 1e6;
        }
        QThread::usleep(500);
    }
    return -1;
}

// Ends the application through its quit (SIGTERM) and anything of home it
// left behind.
inline void appBenchEnd(QProcess& app, const QByteArray& home)
{
    if (app.state() != QProcess::NotRunning) {
        ::kill(pid_t(app.processId()), SIGTERM);
        if (!app.waitForFinished(15000)) {
            app.kill();
            app.waitForFinished(5000);
        }
    }
    for (const qint64 pid : test::rcloneDaemonsOfHome(home))
        ::kill(pid_t(pid), SIGKILL);
}

// The floor process: a bare window, shown, then (probeWords not empty) rclone
// asked once whether it takes those global flags, as a first start must, then
// a bare `rclone rcd` on port, which dies with it; runs until it is ended.
// Offscreen unless the environment names a platform (the end-to-end start-up
// figure shows it on its own X server).
inline int appBenchBareWindow(int argc, char** argv, int port, const QStringList& probeWords = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    if (!probeWords.isEmpty()) {
        QProcess probe;
        probe.start(QStringLiteral("rclone"), QStringList { QStringLiteral("rcd"), QStringLiteral("--help") } + probeWords);
        probe.waitForFinished(10000);
    }
    QProcess rclone;
    rclone.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    rclone.setProcessChannelMode(QProcess::ForwardedChannels);
    rclone.start(QStringLiteral("rclone"),
                 { QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:") + QString::number(port),
                   QStringLiteral("--rc-no-auth"), QStringLiteral("--config"), QStringLiteral("/dev/null") });
    const int code = app.exec();
    rclone.kill();
    rclone.waitForFinished(5000);
    return code;
}

// Starts the floor process (this program with --bare-window, and the words to
// ask rclone about) and answers the milliseconds until its daemon answers; -1
// when it did not.
inline double appBenchBareUntilAnswer(QProcess& bare, const QString& self, const QStringList& probeWords = {})
{
    const int port = appBenchFreePort();
    QElapsedTimer clock;
    bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clock.start();
    bare.start(self, QStringList { QStringLiteral("--bare-window"), QString::number(port) } + probeWords);
    while (clock.elapsed() < 60000) {
        if (appBenchAnswers(port))
            return double(clock.nsecsElapsed()) / 1e6;
        QThread::usleep(500);
    }
    return -1;
}

// The CPU time the live threads of a process used so far, in milliseconds
// (the scheduler's nanosecond count of each thread).
inline double appBenchCpuMs(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double ns = 0;
    bool any = false;
    for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + thread + QStringLiteral("/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        ns += stat.readAll().split(' ').value(0).toDouble();
        any = true;
    }
    return any ? ns / 1e6 : -1;
}

} // namespace cirrodesk::bench
