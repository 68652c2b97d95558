// The real executable with a private HOME: a failed start leaves its log and
// ends the process; a secondary window with unreadable arguments ends at once.
#include "platform/platform.h"
#include "test_paths.h"
#include "base/global.h"
#include "base/preferences.h"
#include "ipc/comm.h"
#include "ipc/comm_server.h"

#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"
#include "support/window_process_scan.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

using namespace cirrodesk;

namespace {

struct ExecutableRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray errorOutput;
};

// Starts the executable as a main window, offscreen, in this test's private
// HOME; its standard error is passed through unless the test reads it.
void startMainWindow(QProcess& app, bool readErrors = false)
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    variables.remove(QStringLiteral("CIRRODESK_IPC_KEY"));
    app.setProcessEnvironment(variables);
    if (!readErrors)
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(CIRRODESK_EXECUTABLE), QStringList());
}

ExecutableRun runExecutable(const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("CIRRODESK_IPC_KEY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CIRRODESK_EXECUTABLE), arguments);
    ExecutableRun run;
    if (!process.waitForStarted(10000))
        return run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errorOutput = process.readAllStandardError();
    return run;
}

QStringList filesNamed(const QString& root, const QString& name)
{
    QStringList found;
    QDirIterator it(root, { name }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

TEST(StartupExecutable, ASimulatedFailureWritesTheLogAndExitsNonZero)
{
    test::TempEnvironment environment;
    const ExecutableRun run = runExecutable({ QStringLiteral("--simulate-startup-failure") }, 60000);
    ASSERT_TRUE(run.finished) << "a failed start must not leave an unseen process running";
    EXPECT_EQ(run.exitCode, 1) << run.errorOutput.constData();

    const QStringList logs = filesNamed(environment.root(), QStringLiteral("startup_error.log"));
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs.constFirst().startsWith(environment.dataHome())) << logs.constFirst().toStdString();
    QFile log(logs.constFirst());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n');
    ASSERT_EQ(lines.size(), 4); // three lines, each ended by a line break
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("--- "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" Cirrodesk %1 (%2 ").arg(QStringLiteral(CIRRODESK_VERSION),
                                                                          Platform::instance().osName())))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Startup failed before the window was shown."));
    EXPECT_EQ(lines[2], QStringLiteral("Error: Simulated startup failure (--simulate-startup-failure)"));
}

// A plain file where a folder should be: nothing, not even root, can create
// the folder or anything in it.
void blockFolder(const QString& folder)
{
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
}

// Neither the start-up failure log's folder nor, in the second case, the
// temporary folder can be written: the entry goes to the temporary folder, or
// else to the standard error, and the person is told where on the latter.
TEST(StartupExecutable, AStartupFailureLogThatCannotBeWrittenInItsFolderGoesElsewhere)
{
    for (const bool tempWritable : { true, false }) {
        SCOPED_TRACE(tempWritable ? "temporary folder writable" : "temporary folder blocked");
        test::TempEnvironment environment;
        blockFolder(environment.dataHome());
        if (!tempWritable)
            blockFolder(environment.tempDir());
        const ExecutableRun run = runExecutable({ QStringLiteral("--simulate-startup-failure") }, 60000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1);
        const QString errorOutput = QString::fromLocal8Bit(run.errorOutput);
        const QString folder = environment.dataHome() + QStringLiteral("/Cirrodesk");
        if (tempWritable) {
            const QString fallback = environment.tempDir() + QStringLiteral("/startup_error.log");
            EXPECT_TRUE(errorOutput.contains(QStringLiteral("Cirrodesk: the start-up failure log cannot be written in %1; "
                                                            "it was written to %2\n").arg(folder, fallback)))
                << errorOutput.toStdString();
            QFile log(fallback);
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            EXPECT_TRUE(log.readAll().endsWith("Error: Simulated startup failure (--simulate-startup-failure)\n"));
        } else {
            EXPECT_TRUE(errorOutput.contains(
                QStringLiteral("Cirrodesk: the start-up failure log cannot be written in %1:\n--- ").arg(folder)))
                << errorOutput.toStdString();
            EXPECT_TRUE(errorOutput.contains(QStringLiteral("Startup failed before the window was shown.\n"
                                                            "Error: Simulated startup failure (--simulate-startup-failure)\n")))
                << errorOutput.toStdString();
            EXPECT_TRUE(filesNamed(environment.root(), QStringLiteral("startup_error.log")).isEmpty());
        }
    }
}

// A folder the application cannot write in: the database's (the default one
// or the one chosen in the settings) or the application log's. The
// application runs on without what it could not open and says so, naming the
// place, on the standard error and, for the database, in its log file; it
// ends as usual.
TEST(StartupExecutable, AFolderThatCannotBeWrittenIsToldAndTheAppRunsOn)
{
    enum class Blocked { defaultDataFolder, chosenDataFolder, logFolder };
    for (const Blocked blocked : { Blocked::defaultDataFolder, Blocked::chosenDataFolder, Blocked::logFolder }) {
        SCOPED_TRACE(int(blocked));
        test::TempEnvironment environment;
        // A daemon that cannot start, so that no port is taken.
        const QString stub = environment.makeDir(QStringLiteral("bin")) + QStringLiteral("/rclone");
        {
            QFile script(stub);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nexit 3\n");
            script.close();
            ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        }
        const QString logPath = environment.stateHome() + QStringLiteral("/Cirrodesk/cirrodesk_app.log");
        QString told;
        {
            Preferences preferences(Preferences::defaultFilePath());
            ASSERT_TRUE(preferences.setString(QStringLiteral("tovir.rcloneLocation"), stub));
            QString folder;
            switch (blocked) {
            case Blocked::defaultDataFolder:
                blockFolder(environment.dataHome());
                folder = environment.dataHome() + QStringLiteral("/Cirrodesk");
                break;
            case Blocked::chosenDataFolder:
                // The folder exists, but a folder stands where the file should be.
                folder = environment.makeDir(QStringLiteral("chosen"));
                ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/cirro_desk.db")));
                ASSERT_TRUE(preferences.setString(QStringLiteral("tovir.databaseFolder"), folder));
                break;
            case Blocked::logFolder:
                blockFolder(environment.stateHome() + QStringLiteral("/Cirrodesk"));
                told = QStringLiteral("the application log cannot be written to %1; it is not saved").arg(logPath);
                break;
            }
            if (told.isEmpty())
                told = QStringLiteral("History and jobs cannot be saved: cannot write the database in '%1': ").arg(folder);
        }

        QProcess app;
        startMainWindow(app, true);
        ASSERT_TRUE(app.waitForStarted(10000));
        const auto endApp = qScopeGuard([&app] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(5000);
            }
        });

        QString errorOutput;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                errorOutput += QString::fromLocal8Bit(app.readAllStandardError());
                return errorOutput.contains(QStringLiteral("\nCirrodesk: ") + told)
                    || errorOutput.startsWith(QStringLiteral("Cirrodesk: ") + told);
            },
            60000))
            << errorOutput.toStdString();

        if (blocked != Blocked::logFolder) {
            QString logText;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    QFile log(logPath);
                    logText = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
                    return logText.contains(QStringLiteral(" [error] ") + told);
                },
                30000))
                << logText.toStdString();
        }

        EXPECT_EQ(app.state(), QProcess::Running);
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(30000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
    }
}

// The first start creates the job database; what it does on the way goes to
// the application log, not to the terminal the program was started from.
TEST(StartupExecutable, TheFirstStartPrintsNoDebugLines)
{
    test::TempEnvironment environment;
    QProcess app;
    startMainWindow(app, true);
    ASSERT_TRUE(app.waitForStarted(10000));
    const auto endApp = qScopeGuard([&app] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    });
    const QString database = environment.dataHome() + QStringLiteral("/Cirrodesk/cirro_desk.db");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(database); }, 60000));
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    const QString errorOutput = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_FALSE(errorOutput.contains(QStringLiteral("Creating table"))) << errorOutput.toStdString();
}

TEST(StartupExecutable, ASecondaryWindowWithoutItsFourthArgumentEndsWithCodeOne)
{
    test::TempEnvironment environment;
    for (const QStringList& arguments : { QStringList { QStringLiteral("--client-window-standalone"),
                                                        QStringLiteral("1"), QStringLiteral("45678") },
                                          QStringList { QStringLiteral("--client-window-standalone"),
                                                        QStringLiteral("one"), QStringLiteral("45678"),
                                                        QStringLiteral("-") } }) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ExecutableRun run = runExecutable(arguments, 30000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(filesNamed(environment.root(), QStringLiteral("startup_error.log")).isEmpty());
    }
}

TEST(StartupExecutable, ClearPreferencesOnlyAsTheFirstArgument)
{
    const QString simulate = QStringLiteral("--simulate-startup-failure");
    const QString clear = QStringLiteral("--clear-preferences");
    const std::pair<QStringList, bool> cases[] = { { { clear, simulate }, true }, { { simulate, clear }, false } };
    for (const auto& [arguments, cleared] : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        test::TempEnvironment environment;
        {
            Preferences preferences(Preferences::defaultFilePath());
            ASSERT_TRUE(preferences.setString(QStringLiteral("connections"), QStringLiteral("[]")));
        }
        const ExecutableRun run = runExecutable(arguments, 60000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1);
        Preferences preferences(Preferences::defaultFilePath());
        EXPECT_EQ(preferences.containsKey(QStringLiteral("connections")), !cleared);
    }
}

// Two real secondary windows against a window server of the test's own: both
// prove the key and answer; the first ends on "terminate", the second when the
// main window goes without a word.
TEST(StartupExecutable, RealSecondaryWindowsFollowTheMainWindowAndEndWithIt)
{
    test::TempEnvironment environment;
    const QString key = Global::generateCommAuthKey();
    const int port = test::pickFreeLoopbackPort();
    ASSERT_NE(port, 0);
    auto server = std::make_unique<CommServer>(port);
    server->setExpectedKeySource([key] { return key; });
    server->start();
    ASSERT_EQ(server->boundPort(), port);

    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    std::unique_ptr<QProcess> windows[2];
    for (int i = 0; i < 2; ++i) {
        const SubWindowLaunchSpec spec = subWindowLaunchSpec(QString::number(i + 1), port, key, base);
        windows[i] = std::make_unique<QProcess>();
        windows[i]->setProcessEnvironment(spec.environment);
        windows[i]->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windows[i]->start(QStringLiteral(CIRRODESK_EXECUTABLE), spec.arguments);
        ASSERT_TRUE(windows[i]->waitForStarted(10000));
    }
    const auto killLeftovers = qScopeGuard([&windows] {
        for (auto& window : windows) {
            if (window->state() != QProcess::NotRunning) {
                window->kill();
                window->waitForFinished(5000);
            }
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->clientCount() == 2; }, 60000));
    for (const int id : server->getClients()) {
        const QString answer = QCoro::waitFor(server->sendMessageAndReceiveResponse(id));
        EXPECT_TRUE(isHasJobsRunningReply(answer)) << answer.toStdString();
    }

    const int first = server->getClients().first();
    server->sendMessageToClient(first, QStringLiteral("terminate"));
    const int firstWindow = *server->windowIdOf(first);
    QProcess& terminated = *windows[firstWindow - 1];
    QProcess& orphaned = *windows[2 - firstWindow];
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminated.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(terminated.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(terminated.exitCode(), 0);
    EXPECT_EQ(orphaned.state(), QProcess::Running);

    server.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return orphaned.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(orphaned.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orphaned.exitCode(), 0);
}

// The port of a daemon's --rc-addr; 0 when it has none.
int rcAddressPort(qint64 pid)
{
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!commandLine.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> words = commandLine.readAll().split('\0');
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

// Established connections that the listener on the loopback port accepted.
int acceptedConnections(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "01")
            ++count;
    }
    return count;
}

// Waits for the daemon the application talks to (a first try without some
// global flags may come and go before it); every daemon of home seen meanwhile
// is added to daemons. 0 when none came up in time.
qint64 waitForDaemonInUse(const QString& home, QList<qint64>& daemons)
{
    qint64 daemon = 0;
    [[maybe_unused]] const bool found = QTest::qWaitFor(
        [&] {
            for (const qint64 pid : test::rcloneDaemonsOfHome(home.toUtf8())) {
                if (!daemons.contains(pid))
                    daemons.append(pid);
                const int port = rcAddressPort(pid);
                if (port > 0 && acceptedConnections(port) > 0)
                    daemon = pid;
            }
            return daemon != 0;
        },
        60000);
    return daemon;
}

// Ends the application and every daemon of the test when it fails midway.
auto cleanUpAfter(QProcess& app, const QList<qint64>& daemons)
{
    return qScopeGuard([&app, &daemons] {
        for (const qint64 pid : std::as_const(daemons))
            ::kill(pid_t(pid), SIGKILL);
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    });
}

// Quitting while the daemon is frozen ends the application within the kill
// budget, cleanly, and takes the daemon with it.
TEST(StartupExecutable, QuitWithAFrozenDaemonEndsInTimeAndKillsIt)
{
    test::TempEnvironment environment;
    QProcess app;
    startMainWindow(app);
    ASSERT_TRUE(app.waitForStarted(10000));
    QList<qint64> daemons;
    const auto cleanUp = cleanUpAfter(app, daemons);
    const qint64 daemon = waitForDaemonInUse(environment.home(), daemons);
    ASSERT_NE(daemon, 0);
    ::kill(pid_t(daemon), SIGSTOP);

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(app.processId()), SIGINT);
    ASSERT_TRUE(app.waitForFinished(30000)) << "still running after 30 s";
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // Killed before the application ended; gone once a loaded machine has
    // got round to it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::rcloneDaemonsOfHome(environment.home().toUtf8()).isEmpty(); }, 30000))
        << "the frozen daemon was left behind";
}

// While one instance runs, a second start only asks it to show itself, and
// one that is frozen is not replaced by a second copy: the second start ends
// and the first keeps its socket.
TEST(StartupExecutable, ASecondStartNeverBecomesASecondCopy)
{
    test::TempEnvironment environment;
    QProcess first;
    startMainWindow(first);
    ASSERT_TRUE(first.waitForStarted(10000));
    const auto endFirst = qScopeGuard([&first] {
        ::kill(pid_t(first.processId()), SIGCONT);
        first.terminate();
        if (!first.waitForFinished(30000)) {
            first.kill();
            first.waitForFinished(5000);
        }
    });
    const QString socket = QDir(environment.runtimeDir()).filePath(QStringLiteral("cirrodesk-instance"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(socket); }, 30000));

    ExecutableRun second = runExecutable({}, 30000);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0) << second.errorOutput.constData();
    EXPECT_TRUE(second.errorOutput.contains("already running; asked it to show its windows"));

    ::kill(pid_t(first.processId()), SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    ExecutableRun third = runExecutable({}, 30000);
    ASSERT_TRUE(third.finished);
    EXPECT_EQ(third.exitCode, 1) << third.errorOutput.constData();
    EXPECT_TRUE(third.errorOutput.contains("not starting a second copy"));
    EXPECT_LT(clock.elapsed(), 25000);
    EXPECT_TRUE(QFileInfo::exists(socket));
    ::kill(pid_t(first.processId()), SIGCONT);
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A termination, interrupt or hang-up signal to the running application is a
// quit like any other: the quit sequence runs, stops the daemon and ends the
// process cleanly.
class QuitSignal : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignal, EndsTheApplicationThroughItsQuitAndStopsTheDaemon)
{
    test::TempEnvironment environment;
    QProcess app;
    startMainWindow(app);
    ASSERT_TRUE(app.waitForStarted(10000));
    QList<qint64> daemons;
    const auto cleanUp = cleanUpAfter(app, daemons);
    ASSERT_NE(waitForDaemonInUse(environment.home(), daemons), 0);

    ::kill(pid_t(app.processId()), GetParam());
    ASSERT_TRUE(app.waitForFinished(30000)) << "still running after 30 s";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::rcloneDaemonsOfHome(environment.home().toUtf8()).isEmpty(); }, 5000))
        << "the daemon was left running";
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A preferences file replaced by random bytes: the application keeps it aside
// under a dated name, says so once on the standard error, starts with what
// can still be read (nothing here) and runs on; none of the garbage is
// written back.
TEST(StartupExecutable, AnUnreadablePreferencesFileIsKeptAsideAndTheAppStarts)
{
    test::TempEnvironment environment;
    const QString path = Preferences::defaultFilePath();
    QByteArray noise(4096, Qt::Uninitialized);
    QRandomGenerator random(0xc0ffee);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(noise), noise.size());
    }

    QProcess app;
    startMainWindow(app, true);
    ASSERT_TRUE(app.waitForStarted(10000));
    QList<qint64> daemons;
    const auto cleanUp = cleanUpAfter(app, daemons);
    // Up in full: its daemon runs and is in use.
    EXPECT_NE(waitForDaemonInUse(environment.home(), daemons), 0);
    EXPECT_EQ(app.state(), QProcess::Running);

    const QStringList kept
        = QDir(QFileInfo(path).absolutePath()).entryList({ QStringLiteral("preferences.ini.damaged-*.bak") });
    ASSERT_EQ(kept.size(), 1);
    const QString keptPath = QFileInfo(path).absolutePath() + u'/' + kept.first();
    {
        QFile file(keptPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), noise);
    }
    const QString told = QStringLiteral("Cirrodesk: The preferences file '%1' is damaged; it was kept as '%2'")
                             .arg(path, keptPath);
    QString errorOutput;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            errorOutput += QString::fromLocal8Bit(app.readAllStandardError());
            return errorOutput.contains(told);
        },
        10000))
        << errorOutput.toStdString();

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    errorOutput += QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_EQ(errorOutput.count(told), 1) << errorOutput.toStdString();

    // The next start finds a readable file: its own entries, not the garbage.
    Preferences preferences(path);
    EXPECT_FALSE(preferences.keptDamagedFile().has_value());
    EXPECT_TRUE(preferences.containsKey(QStringLiteral("secure_salt")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(noise.left(64)));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({ QStringLiteral("*.bak") }).size(), 1);
}

} // namespace
