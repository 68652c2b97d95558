// The embedded daemon against the real rclone: start (through the global-flag
// fallback), reuse, kill, and what is not ours being left alone.
#include "daemon/embedded_rclone_manager.h"
#include "rc/rc_reply.h"

#include "rc/connection_info.h"
#include "base/global.h"
#include "base/app_logger.h"
#include "daemon/global_flags_precheck.h"
#include "daemon/rclone_settings.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "settings/settings_controller.h"

#include "support/await_task.h"
#include "support/fake_http_server.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

bool acceptsConnections(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    const bool connected = socket.waitForConnected(500);
    socket.abort();
    return connected;
}

// Live (not zombie) processes whose command line holds token.
QList<qint64> livePidsWith(const QByteArray& token)
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(token))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fields = stat.readAll();
        const qsizetype close = fields.lastIndexOf(')');
        if (close >= 0 && fields.mid(close + 2, 1) != "Z")
            pids.append(pid);
    }
    return pids;
}

bool logMentions(const QString& text)
{
    for (const AppLogRecord& record : Global::appLogger().history()) {
        if (record.message.contains(text))
            return true;
    }
    return false;
}

QByteArray commandLineOf(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
}

class EmbeddedDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        configPath = QDir(env.home()).filePath(QStringLiteral("rclone.conf"));
        QFile file(configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[mem]\ntype = memory\n\n");
        file.close();
        cacheDir = env.makeDir(QStringLiteral("cache"));
        credential = DaemonCredential { randomToken(12), randomToken(24) };
        const DaemonCredential copy = credential;
        EmbeddedRcloneManager::credential = [copy] { return copy; };
        EmbeddedRcloneManager::readSavedInternalConnection = [this] { return saved; };
        EmbeddedRcloneManager::startConfigWatcher = [](const QString&) {};
        EmbeddedRcloneManager::stopConfigWatcher = [] {};
        // The settings stay out of the process's preferences.
        EmbeddedRcloneManager::configPassword = [] { return std::optional<QString>(); };
        EmbeddedRcloneManager::compatDnsMode = [] { return false; };
        EmbeddedRcloneManager::updateLocalRcloneConfigLocation = [](const QString&) {};
        // Our own free range: never the shared default ports.
        EmbeddedRcloneManager::basePort = pickFreeLoopbackPort();
        EmbeddedRcloneManager::portSearchLimit = 10;
        Global::setWindowId(0);
    }

    void TearDown() override
    {
        for (const qint64 pid : std::as_const(started)) {
            if (processAlive(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        EmbeddedRcloneManager::credential = nullptr;
        EmbeddedRcloneManager::readSavedInternalConnection = nullptr;
        EmbeddedRcloneManager::startConfigWatcher = &EmbeddedRcloneManager::watcherStart;
        EmbeddedRcloneManager::stopConfigWatcher = &EmbeddedRcloneManager::watcherStop;
        EmbeddedRcloneManager::configPassword = &EmbeddedRcloneManager::settingsConfigPassword;
        EmbeddedRcloneManager::compatDnsMode = &EmbeddedRcloneManager::settingsCompatDnsMode;
        EmbeddedRcloneManager::updateLocalRcloneConfigLocation
            = &EmbeddedRcloneManager::settingsUpdateLocalRcloneConfigLocation;
        EmbeddedRcloneManager::basePort = 5582;
        EmbeddedRcloneManager::portSearchLimit = 100;
        EmbeddedRcloneManager::readinessChecks = 100;
        EmbeddedRcloneManager::startProcess = nullptr;
        for (const qint64 pid : livePidsWith(hangToken))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // An executable that takes any arguments and never answers: a shell
    // script that starts a sleeper in the background and sleeps itself.
    QString writeHangingRclone()
    {
        const QString path = env.makeDir(QStringLiteral("hang")) + QStringLiteral("/rclone");
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return QString();
        script.write("#!/bin/sh\nsleep " + hangToken + " &\nsleep " + hangToken + "\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    RcloneStartResponse startWith(EmbeddedRcloneManager& manager, const QString& globalFlags)
    {
        const RcloneStartResponse response
            = awaitTask(manager.start(cacheDir, configPath, globalFlags, QString(), QString()));
        if (manager.daemonPid())
            started.append(*manager.daemonPid());
        return response;
    }

    std::optional<qint64> corePid(int port)
    {
        const RcResponse answer = awaitTask(EmbeddedRcloneManager::callDaemon(
            port, QStringLiteral("core/pid"), nlohmann::ordered_json::object(), std::chrono::seconds(5), credential));
        if (answer.statusCode != 200)
            return std::nullopt;
        return nlohmann::json::parse(answer.body.toStdString())["pid"].get<qint64>();
    }

    static bool refusesWithin(int port, std::chrono::milliseconds limit)
    {
        return awaitTask(EmbeddedRcloneManager::waitForPortRelease(port, limit));
    }

    TempEnvironment env;
    QString configPath;
    QString cacheDir;
    DaemonCredential credential;
    std::optional<ConnectionInfo> saved;
    QList<qint64> started;
    // A sleep length no other program uses: it marks the hanging script's processes.
    const QByteArray hangToken = QByteArray::number(3000 + QRandomGenerator::global()->bounded(600)) + "."
        + QByteArray::number(QRandomGenerator::global()->bounded(1000000));
};

TEST_F(EmbeddedDaemonTest, DefaultFlagsStartWithoutWhatRcloneLacksAndASecondStartReusesTheDaemon)
{
    EmbeddedRcloneManager manager;
    QElapsedTimer elapsed;
    elapsed.start();
    const RcloneStartResponse response = startWith(manager, RcloneSettings::defaultGlobalFlags);
    ASSERT_TRUE(response.success) << response.message.toStdString();
    EXPECT_LT(elapsed.elapsed(), 8000);
    // rclone 1.60.1 does not know --s3-directory-markers: a default the
    // user never set is left out without a notice.
    EXPECT_EQ(response.message, QStringLiteral("rclone has been started successfully"));
    ASSERT_TRUE(manager.daemonPid());
    EXPECT_EQ(corePid(manager.port()), manager.daemonPid());
    EXPECT_EQ(manager.keptFlagIndexes(), QList<int> {});
    EXPECT_TRUE(manager.daemonGlobalFlagWords().isEmpty());
    EXPECT_FALSE(manager.takeDroppedGlobalFlagsNotice());

    // The credential is never on the daemon's command line.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(*manager.daemonPid()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray commandLine = cmdline.readAll();
    EXPECT_FALSE(commandLine.contains(credential.password.toUtf8()));
    EXPECT_FALSE(commandLine.contains("--rc-pass"));

    // A later run finds it at the saved address and reuses it as it is.
    saved = ConnectionInfo::embedded(manager.port(), credential.user, credential.password);
    EmbeddedRcloneManager second;
    const RcloneStartResponse reused = startWith(second, RcloneSettings::defaultGlobalFlags);
    ASSERT_TRUE(reused.success);
    EXPECT_EQ(reused.message, QStringLiteral("Rclone is already running on port ") + QString::number(manager.port()));
    EXPECT_EQ(second.port(), manager.port());
    EXPECT_FALSE(second.daemonPid());
    EXPECT_TRUE(processAlive(*manager.daemonPid()));
    // Which of the words the reused daemon's rclone takes is learnt in the
    // background, for the commands run outside the daemon.
    EXPECT_FALSE(second.keptFlagIndexes());
    ASSERT_TRUE(QTest::qWaitFor([&second] { return second.probedFlagIndexes().has_value(); }, 10000));
    EXPECT_EQ(second.probedFlagIndexes(), QList<int> {});
    EXPECT_EQ(second.daemonGlobalFlagWords(), manager.daemonGlobalFlagWords());

    // The reused daemon is ended through core/quit.
    const int port = second.port();
    awaitTask(second.kill());
    EXPECT_EQ(second.port(), -1);
    EXPECT_TRUE(refusesWithin(port, std::chrono::seconds(12)));
}

// The daemon runs under Go's soft memory limit and collects its garbage
// sooner than Go's default, so that what a large listing took goes back to
// the system; a setting of the user's own environment reaches the daemon as
// they set it, each of the two on its own.
TEST_F(EmbeddedDaemonTest, TheDaemonStartsUnderASoftMemoryLimitUnlessTheUserSetOne)
{
    struct Case {
        std::optional<QByteArray> userLimit;
        std::optional<QByteArray> userGogc;
        QByteArray daemonLimit;
        QByteArray daemonGogc;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, "GOMEMLIMIT=512MiB", "GOGC=50" },
        { QByteArray(), QByteArray(), "GOMEMLIMIT=512MiB", "GOGC=50" },
        { QByteArray("3GiB"), QByteArray("150"), "GOMEMLIMIT=3GiB", "GOGC=150" },
        { std::nullopt, QByteArray("off"), "GOMEMLIMIT=512MiB", "GOGC=off" },
        { QByteArray("3GiB"), std::nullopt, "GOMEMLIMIT=3GiB", "GOGC=50" },
    };
    const auto saved = [](const char* name) {
        return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    };
    const auto put = [](const char* name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    };
    const std::optional<QByteArray> limitBefore = saved("GOMEMLIMIT");
    const std::optional<QByteArray> gogcBefore = saved("GOGC");
    const auto restore = qScopeGuard([&] {
        put("GOMEMLIMIT", limitBefore);
        put("GOGC", gogcBefore);
    });
    for (const Case& c : cases) {
        put("GOMEMLIMIT", c.userLimit);
        put("GOGC", c.userGogc);
        EmbeddedRcloneManager manager;
        const RcloneStartResponse response = startWith(manager, QString());
        ASSERT_TRUE(response.success) << response.message.toStdString();
        ASSERT_TRUE(manager.daemonPid());
        QFile environ(QStringLiteral("/proc/%1/environ").arg(*manager.daemonPid()));
        ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
        const QList<QByteArray> variables = environ.readAll().split('\0');
        for (const QByteArray& wanted : { c.daemonLimit, c.daemonGogc }) {
            const QByteArray name = wanted.left(wanted.indexOf('=') + 1);
            EXPECT_EQ(variables.count(wanted), 1) << wanted.toStdString();
            EXPECT_EQ(std::count_if(variables.begin(), variables.end(),
                                    [&name](const QByteArray& v) { return v.startsWith(name); }),
                      1)
                << name.toStdString();
        }
        const int port = manager.port();
        awaitTask(manager.kill());
        EXPECT_TRUE(refusesWithin(port, std::chrono::seconds(12)));
    }
}

TEST_F(EmbeddedDaemonTest, AStartWhileOneIsUnderWayJoinsItWithoutASecondDaemon)
{
    QList<qint64> launched;
    EmbeddedRcloneManager::startProcess = [&launched](const QString& program, const QStringList& arguments,
                                                      const QString& folder, const QHash<QString, QString>& extra) {
        const qint64 pid = EmbeddedRcloneManager::defaultStartProcess(program, arguments, folder, extra);
        launched.append(pid);
        return pid;
    };
    EmbeddedRcloneManager manager;
    QCoro::Task<RcloneStartResponse> first = manager.start(cacheDir, configPath, QString(), QString(), QString());
    // Other settings change nothing: the start under way decides.
    QCoro::Task<RcloneStartResponse> second
        = manager.start(cacheDir, configPath, QStringLiteral("--no-check-certificate"), QString(), QString());
    const RcloneStartResponse firstResponse = awaitTask(std::move(first));
    const RcloneStartResponse secondResponse = awaitTask(std::move(second));
    EmbeddedRcloneManager::startProcess = nullptr;
    started += launched;

    ASSERT_TRUE(firstResponse.success) << firstResponse.message.toStdString();
    EXPECT_EQ(secondResponse.success, firstResponse.success);
    EXPECT_EQ(secondResponse.message, firstResponse.message);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(manager.daemonPid(), launched.constFirst());
    EXPECT_EQ(corePid(manager.port()), launched.constFirst());
    EXPECT_TRUE(manager.daemonGlobalFlagWords().isEmpty());

    // Once it has ended, the next start runs again (and reuses nothing here:
    // there is no saved address).
    awaitTask(manager.kill());
    manager.clearStopRequested();
    EXPECT_TRUE(startWith(manager, QString()).success);
}

TEST_F(EmbeddedDaemonTest, KillLeavesNoProcessAndThePortRefusesWithinTheBudget)
{
    EmbeddedRcloneManager manager;
    const RcloneStartResponse response = startWith(manager, QString());
    ASSERT_TRUE(response.success) << response.message.toStdString();
    EXPECT_EQ(response.message, QStringLiteral("rclone has been started successfully"));
    const qint64 pid = *manager.daemonPid();
    const int port = manager.port();

    QElapsedTimer elapsed;
    elapsed.start();
    awaitTask(manager.kill());
    EXPECT_TRUE(refusesWithin(port, std::chrono::seconds(12)));
    EXPECT_LT(elapsed.elapsed(), 12000);
    EXPECT_FALSE(processAlive(pid));
    EXPECT_EQ(manager.port(), -1);
    EXPECT_FALSE(manager.daemonPid());
    EXPECT_TRUE(manager.stopRequested());

    // While stop is requested a start does not start rclone.
    const RcloneStartResponse after = startWith(manager, QString());
    EXPECT_FALSE(after.success);
}

TEST_F(EmbeddedDaemonTest, AForeignProgramOnTheSavedAddressIsLeftAlone)
{
    FakeHttpServer foreign;
    ASSERT_TRUE(foreign.listen());
    foreign.route("*", QStringLiteral("/core/version"),
                  [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text("no", 401); });
    saved = ConnectionInfo::embedded(foreign.port(), credential.user, credential.password);
    EmbeddedRcloneManager::basePort = foreign.port(); // the search must step over it

    EmbeddedRcloneManager manager;
    const RcloneStartResponse response = startWith(manager, QString());
    ASSERT_TRUE(response.success) << response.message.toStdString();
    EXPECT_NE(manager.port(), foreign.port());
    EXPECT_EQ(manager.foreignPort(), std::optional<int>(foreign.port()));
    EXPECT_EQ(corePid(manager.port()), manager.daemonPid());

    awaitTask(manager.kill());
    // Not proven to be this app's rclone, it gets nothing: not even a probe
    // with the daemon's credential.
    EXPECT_TRUE(foreign.requests().isEmpty());
    EXPECT_TRUE(acceptsConnections(foreign.port()));
    EXPECT_FALSE(processAlive(started.constLast()));
}

// An rclone rcd of this user that this profile did not start, on the port the
// profile saved: another profile's daemon (started with its own credential)
// or one the user started without authentication. The profile neither takes
// it up nor asks it to quit nor kills it, whether its stop comes before its
// first start or after it.
TEST_F(EmbeddedDaemonTest, AnRcloneDaemonThisProfileDidNotStartIsNeitherTakenUpNorStopped)
{
    struct Case {
        const char* what;
        bool anotherProfile; // else the user's own
        bool startFirst;
    };
    const Case cases[] = {
        { "another profile's daemon, stopped before the first start", true, false },
        { "the user's own daemon, stopped before the first start", false, false },
        { "the user's own daemon, a start and then the stop", false, true },
    };
    const DaemonCredential ours = credential;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int port = 0;
        qint64 otherPid = 0;
        QProcess userDaemon;
        if (c.anotherProfile) {
            const DaemonCredential theirs { randomToken(12), randomToken(24) };
            EmbeddedRcloneManager::credential = [theirs] { return theirs; };
            EmbeddedRcloneManager other;
            const RcloneStartResponse response = startWith(other, QString());
            EmbeddedRcloneManager::credential = [ours] { return ours; };
            ASSERT_TRUE(response.success) << response.message.toStdString();
            port = other.port();
            otherPid = *other.daemonPid();
        } else {
            port = pickFreeLoopbackPort();
            userDaemon.start(RcloneDaemonFixture::rcloneExecutable(),
                             { QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port),
                               QStringLiteral("--rc-no-auth"), QStringLiteral("--config"), configPath });
            ASSERT_TRUE(userDaemon.waitForStarted(5000));
            otherPid = userDaemon.processId();
            ASSERT_TRUE(QTest::qWaitFor([port] { return acceptsConnections(port); }, 10000));
        }
        const auto cleanup = qScopeGuard([&] {
            ::kill(static_cast<pid_t>(otherPid), SIGKILL);
            userDaemon.waitForFinished(5000);
        });
        saved = ConnectionInfo::embedded(port, ours.user, ours.password);
        EmbeddedRcloneManager::basePort = port; // the search must step over it

        EmbeddedRcloneManager manager;
        if (c.startFirst) {
            const RcloneStartResponse response = startWith(manager, QString());
            ASSERT_TRUE(response.success) << response.message.toStdString();
            EXPECT_NE(manager.port(), port);
            EXPECT_EQ(corePid(manager.port()), manager.daemonPid());
        }
        awaitTask(manager.kill());
        EXPECT_TRUE(processAlive(otherPid));
        EXPECT_TRUE(acceptsConnections(port));
        if (c.startFirst) {
            EXPECT_FALSE(processAlive(started.constLast()));
        }
    }
}

// A program on the saved address that takes connections and never answers
// holds nothing up: it is not asked anything, and rclone starts elsewhere at once.
TEST_F(EmbeddedDaemonTest, ASilentProgramOnTheSavedAddressHoldsNothingUp)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            accepted.append(socket);
    });
    saved = ConnectionInfo::embedded(silent.serverPort(), credential.user, credential.password);
    EmbeddedRcloneManager::basePort = silent.serverPort();

    EmbeddedRcloneManager manager;
    QElapsedTimer clock;
    clock.start();
    const RcloneStartResponse response = startWith(manager, QString());
    ASSERT_TRUE(response.success) << response.message.toStdString();
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_NE(manager.port(), int(silent.serverPort()));
    EXPECT_TRUE(accepted.isEmpty());
    awaitTask(manager.kill());
    EXPECT_FALSE(processAlive(started.constLast()));
}

TEST_F(EmbeddedDaemonTest, ThePortSearchIsBounded)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, static_cast<quint16>(EmbeddedRcloneManager::basePort)));
    EmbeddedRcloneManager::portSearchLimit = 1;
    EmbeddedRcloneManager manager;
    const RcloneStartResponse response = startWith(manager, QString());
    EXPECT_FALSE(response.success);
    EXPECT_TRUE(response.message.startsWith(QStringLiteral("No free port for rclone"))) << response.message.toStdString();
    EXPECT_EQ(manager.port(), -1);
}

// An rclone that runs but never answers (a script that sleeps, with a child
// of its own): the start gives up once its limit has passed, with a message
// that says so, and neither the script nor anything it started survives;
// nor when the application quits while the start is still waiting.
TEST_F(EmbeddedDaemonTest, AHungRcloneEndsWithEverythingItStartedAndTheStartFailsWithinItsLimit)
{
    const QString hanging = writeHangingRclone();
    ASSERT_FALSE(hanging.isEmpty());
    EmbeddedRcloneManager::readinessChecks = 20; // a start limit of 2 s

    struct Case {
        const char* what;
        bool quitWhileStarting;
    };
    for (const Case& c : { Case { "the start limit passes", false }, Case { "the application quits", true } }) {
        SCOPED_TRACE(c.what);
        EmbeddedRcloneManager manager;
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<RcloneStartResponse> starting
            = manager.start(cacheDir, configPath, RcloneSettings::defaultGlobalFlags, QString(), hanging);
        if (c.quitWhileStarting) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return livePidsWith(hangToken).size() == 2; }, 10000));
            awaitTask(manager.kill());
        }
        const RcloneStartResponse response = awaitTask(std::move(starting));
        EXPECT_FALSE(response.success);
        if (!c.quitWhileStarting) {
            EXPECT_EQ(response.message, QStringLiteral("Failed to start rclone on port %1")
                                            .arg(EmbeddedRcloneManager::basePort));
            // The log says why.
            EXPECT_TRUE(logMentions(QStringLiteral(") did not answer on port %1 within 2 s; ending it and everything "
                                                   "it started")
                                        .arg(EmbeddedRcloneManager::basePort)));
            // One attempt, not one per fallback step.
            EXPECT_LT(clock.elapsed(), 7000);
        }
        EXPECT_EQ(manager.port(), -1);
        EXPECT_FALSE(manager.daemonPid());
        EXPECT_TRUE(QTest::qWaitFor([this] { return livePidsWith(hangToken).isEmpty(); }, 2000))
            << livePidsWith(hangToken).size() << " processes of the script still run";
    }
}

// Another program takes the chosen port between the free-port check and
// rclone's start: the same start moves on to the next free port, with every
// flag, and leaves the other program alone. The program takes connections
// and never answers; it is sent nothing, least of all the daemon's
// credential, while the start waits for its own rclone.
TEST_F(EmbeddedDaemonTest, APortTakenJustBeforeTheStartMovesTheDaemonToTheNextFreePort)
{
    QTcpServer thief;
    QByteArray received;
    QObject::connect(&thief, &QTcpServer::newConnection, &thief, [&] {
        while (QTcpSocket* socket = thief.nextPendingConnection()) {
            socket->setParent(&thief);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&received, socket] { received += socket->readAll(); });
        }
    });
    QList<int> portsTried;
    EmbeddedRcloneManager::startProcess = [&](const QString& program, const QStringList& arguments,
                                              const QString& folder, const QHash<QString, QString>& extra) {
        for (const QString& word : arguments) {
            if (word.startsWith(QStringLiteral("--rc-addr=127.0.0.1:")))
                portsTried.append(word.section(u':', -1).toInt());
        }
        if (!thief.isListening())
            thief.listen(QHostAddress::LocalHost, static_cast<quint16>(portsTried.constLast()));
        const qint64 pid = EmbeddedRcloneManager::defaultStartProcess(program, arguments, folder, extra);
        started.append(pid);
        return pid;
    };
    EmbeddedRcloneManager manager;
    const RcloneStartResponse response = startWith(manager, QStringLiteral("--checksum"));
    ASSERT_TRUE(thief.isListening());
    ASSERT_TRUE(response.success) << response.message.toStdString();
    EXPECT_EQ(response.message, QStringLiteral("rclone has been started successfully"));
    EXPECT_NE(manager.port(), int(thief.serverPort()));
    EXPECT_EQ(portsTried, (QList<int> { thief.serverPort(), manager.port() }));
    EXPECT_EQ(corePid(manager.port()), manager.daemonPid());
    EXPECT_EQ(manager.daemonGlobalFlagWords(), QStringList { QStringLiteral("--checksum") });
    EXPECT_TRUE(thief.isListening());
    awaitTask(manager.kill());
    EXPECT_TRUE(acceptsConnections(thief.serverPort()));
    QCoreApplication::processEvents();
    const QByteArray basic = (credential.user + u':' + credential.password).toUtf8().toBase64();
    EXPECT_FALSE(received.contains(basic)) << received.toStdString();
    EXPECT_TRUE(received.isEmpty()) << received.toStdString();
}

// Neither a fresh profile nor restored defaults start the daemon with a
// flag that turns certificate checks off; a user's own choice is kept.
TEST_F(EmbeddedDaemonTest, DefaultSettingsStartTheDaemonWithCertificateChecksOn)
{
    struct Case {
        const char* what;
        std::function<void(SettingsController&)> change;
        bool checksOff;
    };
    const QList<Case> cases {
        { "a fresh profile", [](SettingsController&) {}, false },
        { "restored defaults",
          [](SettingsController& settings) {
              settings.updateRcloneGlobalFlags(QStringLiteral("--no-check-certificate;--ftp-no-check-certificate"));
              settings.restoreAll();
          },
          false },
        { "the user's own flag", [](SettingsController& settings) {
              settings.updateRcloneGlobalFlags(QStringLiteral("--no-check-certificate"));
          },
          true },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Preferences preferences(env.root() + QStringLiteral("/profile%1/preferences.ini").arg(++index));
        SecureSharedPreferences secure(preferences);
        {
            SettingsController settings(preferences, secure);
            awaitTask(settings.loadSettings());
            c.change(settings);
        }
        preferences.reload();
        const RcloneSettings loaded = loadRcloneSettings(preferences);
        EmbeddedRcloneManager manager;
        const RcloneStartResponse response = startWith(manager, loaded.globalFlags);
        ASSERT_TRUE(response.success) << response.message.toStdString();
        const QByteArray commandLine = commandLineOf(*manager.daemonPid());
        ASSERT_TRUE(commandLine.contains("rcd"));
        EXPECT_EQ(commandLine.contains("no-check-certificate"), c.checksOff) << commandLine.toStdString();
        awaitTask(manager.kill());
    }
}

// ---- what rclone knows of the global flags, asked before the first launch ----

QCoro::Task<std::optional<QString>> reportedVersion(QString version)
{
    co_return version;
}

class DaemonFlagProbeTest : public EmbeddedDaemonTest {
protected:
    void SetUp() override
    {
        EmbeddedDaemonTest::SetUp();
        EmbeddedRcloneManager::startProcess = [this](const QString& program, const QStringList& arguments,
                                                     const QString& folder, const QHash<QString, QString>& extra) {
            const qint64 pid = EmbeddedRcloneManager::defaultStartProcess(program, arguments, folder, extra);
            ++launches;
            started.append(pid);
            return pid;
        };
        // These starts are about what a check that answered leads to: on a
        // loaded machine the runs of the check get all the time they need
        // (one that overruns counts as no answer, and the start then learns
        // from a second launch, as the test of that case shows).
        savedPerRunLimit = GlobalFlagPrecheckLimits::perRun;
        GlobalFlagPrecheckLimits::perRun = std::chrono::minutes(2);
    }

    void TearDown() override
    {
        GlobalFlagPrecheckLimits::perRun = savedPerRunLimit;
        EmbeddedDaemonTest::TearDown();
    }

    std::chrono::milliseconds savedPerRunLimit {};

    // An rclone at its own path: a script that notes each run's arguments,
    // then becomes the real rclone (same pid, same answers).
    QString writeRecordingRclone(const QString& folderName, const QByteArray& note = QByteArray())
    {
        const QString folder = env.makeDir(folderName);
        const QString path = folder + QStringLiteral("/rclone");
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        script.write("#!/bin/sh\n# " + note + "\necho \"$*\" >> '" + runsFile.toUtf8() + "'\nexec '"
                     + RcloneDaemonFixture::rcloneExecutable().toUtf8() + "' \"$@\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // The probes (rcd --help) rclone got so far.
    int probes() const
    {
        QFile file(runsFile);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().count("rcd --help"));
    }

    // The runs of `rclone version` so far.
    int versionRuns() const
    {
        QFile file(runsFile);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return int(file.readAll().split('\n').count("version"));
    }

    struct Started {
        RcloneStartResponse response;
        std::optional<QString> notice;
        int launches = 0;
        int probes = 0;
        int versionRuns = 0;
    };

    Started startAndStop(const QString& rclone, const QString& flags)
    {
        const int launchesBefore = launches;
        const int probesBefore = probes();
        const int versionRunsBefore = versionRuns();
        EmbeddedRcloneManager manager;
        Started outcome;
        outcome.response = awaitTask(manager.start(cacheDir, configPath, flags, QString(), rclone));
        outcome.notice = manager.takeDroppedGlobalFlagsNotice();
        outcome.launches = launches - launchesBefore;
        outcome.probes = probes() - probesBefore;
        outcome.versionRuns = versionRuns() - versionRunsBefore;
        awaitTask(manager.kill());
        return outcome;
    }

    int launches = 0;
    QString runsFile = env.root() + QStringLiteral("/runs.txt");
};

TEST_F(DaemonFlagProbeTest, TheDefaultsStartAtOnceAndOnlyAFlagTheUserAddedIsNamed)
{
    const QString rclone = writeRecordingRclone(QStringLiteral("one"));

    // A fresh profile: one launch, no notice, a log line for the default left out.
    const Started fresh = startAndStop(rclone, RcloneSettings::defaultGlobalFlags);
    ASSERT_TRUE(fresh.response.success) << fresh.response.message.toStdString();
    EXPECT_EQ(fresh.response.message, QStringLiteral("rclone has been started successfully"));
    EXPECT_FALSE(fresh.notice);
    EXPECT_EQ(fresh.launches, 1);
    EXPECT_GE(fresh.probes, 1);
    EXPECT_TRUE(logMentions(QStringLiteral("default global flags it does not know: --s3-directory-markers")));
    // The version kept with the answer is the started daemon's: no run of
    // `rclone version` delays the first launch.
    EXPECT_EQ(fresh.versionRuns, 0);
    const std::optional<GlobalFlagProbeRecord> stored = GlobalFlagProbeStore::read();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->version.startsWith(u'v')) << stored->version.toStdString();

    // The next start asks rclone nothing.
    const Started again = startAndStop(rclone, RcloneSettings::defaultGlobalFlags);
    ASSERT_TRUE(again.response.success);
    EXPECT_FALSE(again.notice);
    EXPECT_EQ(again.launches, 1);
    EXPECT_EQ(again.probes, 0);

    // A flag the user added that this rclone does not know is named, the
    // default beside it is not; the known one stays on the command line.
    const Started added = startAndStop(
        rclone, RcloneSettings::defaultGlobalFlags + QStringLiteral(";--no-such-flag;--checksum"));
    ASSERT_TRUE(added.response.success) << added.response.message.toStdString();
    EXPECT_EQ(added.launches, 1);
    ASSERT_TRUE(added.notice);
    EXPECT_TRUE(added.notice->contains(QStringLiteral("--no-such-flag"))) << added.notice->toStdString();
    EXPECT_FALSE(added.notice->contains(QStringLiteral("--s3-directory-markers"))) << added.notice->toStdString();
    EXPECT_FALSE(added.notice->contains(QStringLiteral("--checksum"))) << added.notice->toStdString();
}

// On a machine too slow for the check before the launch, the first start
// learns from rclone's own answer which default it rejects: the next start
// launches once and asks nothing.
TEST_F(DaemonFlagProbeTest, AStartAfterACheckThatOverranLaunchesOnce)
{
    const QString rclone = writeRecordingRclone(QStringLiteral("slow"));
    const auto savedLimit = GlobalFlagPrecheckLimits::perRun;
    GlobalFlagPrecheckLimits::perRun = std::chrono::milliseconds(1); // no probe answers in time
    const auto restore = qScopeGuard([savedLimit] { GlobalFlagPrecheckLimits::perRun = savedLimit; });

    const Started first = startAndStop(rclone, RcloneSettings::defaultGlobalFlags);
    ASSERT_TRUE(first.response.success) << first.response.message.toStdString();
    EXPECT_FALSE(first.notice);
    // Launched with the default this rclone does not know, then without it.
    EXPECT_EQ(first.launches, 2);

    const Started again = startAndStop(rclone, RcloneSettings::defaultGlobalFlags);
    ASSERT_TRUE(again.response.success) << again.response.message.toStdString();
    EXPECT_FALSE(again.notice);
    EXPECT_EQ(again.launches, 1);
    EXPECT_EQ(again.probes, 0);
}

TEST_F(DaemonFlagProbeTest, AnotherExecutableOrAnotherVersionIsAskedAgain)
{
    const QString first = writeRecordingRclone(QStringLiteral("first"));
    ASSERT_GE(startAndStop(first, RcloneSettings::defaultGlobalFlags).probes, 1);

    struct Step {
        const char* what;
        std::function<QString()> rclone;
        std::optional<QString> version; // none: the real one
        bool asks;
    };
    const Step steps[] = {
        { "the same path, another file of the same version",
          [this] { return writeRecordingRclone(QStringLiteral("first"), "rebuilt"); }, std::nullopt, false },
        { "the same path, another version",
          [this] { return writeRecordingRclone(QStringLiteral("first"), "upgraded, with a longer note"); },
          QStringLiteral("v1.99.0"), true },
        { "another executable", [this] { return writeRecordingRclone(QStringLiteral("second")); }, std::nullopt, true },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.version) {
            const QString version = *step.version;
            EmbeddedRcloneManager::readBinaryVersion = [version](QString) { return reportedVersion(version); };
        } else {
            EmbeddedRcloneManager::readBinaryVersion = nullptr;
        }
        const Started outcome = startAndStop(step.rclone(), RcloneSettings::defaultGlobalFlags);
        ASSERT_TRUE(outcome.response.success) << outcome.response.message.toStdString();
        EXPECT_EQ(outcome.launches, 1);
        EXPECT_EQ(outcome.probes > 0, step.asks) << outcome.probes;
        EXPECT_FALSE(outcome.notice);
    }
    EmbeddedRcloneManager::readBinaryVersion = nullptr;
}

} // namespace
