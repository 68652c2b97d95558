/*
 * Replaces the static hooks of EmbeddedRcloneManager and ConnectionController before each test and
 * sets them again afterwards, because they are shared by the whole process and the lambdas here
 * capture the fixture. A test starts a daemon with startDaemon, then hands its port to
 * selectEmbedded or corePid. Launches go through the startProcess hook, which records the pids
 * that TearDown later kills.
 */
#pragma once

// A real embedded daemon for the restart tests: private preferences, an
// installed connection controller, our own port range and credential, and
// every daemon process started by the tests killed afterwards.

#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "rc/rc_reply.h"
#include "rc/connection_info.h"
#include "base/global.h"
#include "base/app_logger.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <nlohmann/json_fwd.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace cirrodesk::test {

class RealDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        Global::setWindowId(0);
        configPath = QDir(env.home()).filePath(QStringLiteral("rclone.conf"));
        QFile file(configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A memory remote needs no network and no account.
        file.write("[mem]\ntype = memory\n\n");
        file.close();
        cacheDir = env.makeDir(QStringLiteral("cache"));
        credential = DaemonCredential { randomToken(12), randomToken(24) };
        // The hook holds its own copy, so a test that changes the credential member does not
        // change what the manager receives.
        const DaemonCredential copy = credential;
        EmbeddedRcloneManager::credential = [copy] { return copy; };
        EmbeddedRcloneManager::startConfigWatcher = [](const QString&) {};
        EmbeddedRcloneManager::stopConfigWatcher = [] {};
        EmbeddedRcloneManager::startProcess = [this](const QString& program, const QStringList& arguments,
                                                     const QString& folder, const QHash<QString, QString>& extra) {
            // Throwing before the real start means that a refused launch leaves no process and no
            // entry in launched. With refuseLaunch empty, every launch goes ahead.
            if (refuseLaunch && refuseLaunch(arguments))
                throw std::runtime_error("refused by the test");
            const qint64 pid = EmbeddedRcloneManager::defaultStartProcess(program, arguments, folder, extra);
            launched.append(pid);
            return pid;
        };
        // The port is free now but could be taken before the daemon binds it.
        EmbeddedRcloneManager::basePort = pickFreeLoopbackPort();
        EmbeddedRcloneManager::portSearchLimit = 10;

        // Answers true without contacting the daemon, so installing a connection does not depend
        // on a version reply.
        ConnectionController::Hooks::probeVersion = [](ConnectionPtr, bool) -> QCoro::Task<bool> { co_return true; };
        ConnectionController::broadcastToWindows = [this](const QString& message) { broadcasts.append(message); };
        controller = std::make_unique<ConnectionController>(&preferences, &secure);
        ConnectionController::setInstance(controller.get());
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT in SetUp failed, in which case launched may
        // be empty and controller null.
        for (const qint64 pid : std::as_const(launched)) {
            if (processAlive(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        // The instance is a raw pointer to an object this fixture owns, so it is cleared before
        // the members are destroyed.
        ConnectionController::setInstance(nullptr);
        ConnectionController::Hooks::probeVersion = [](ConnectionPtr record, bool countRefused) {
            return probeConnectionVersion(std::move(record), countRefused);
        };
        ConnectionController::broadcastToWindows = [](const QString&) {};
        EmbeddedRcloneManager::credential = nullptr;
        EmbeddedRcloneManager::startConfigWatcher = nullptr;
        EmbeddedRcloneManager::stopConfigWatcher = nullptr;
        EmbeddedRcloneManager::startProcess = nullptr;
        EmbeddedRcloneManager::basePort = 5582;
        EmbeddedRcloneManager::portSearchLimit = 100;
        Global::setWindowId(0);
    }

    RcloneStartResponse startDaemon(EmbeddedRcloneManager& manager)
    {
        // Waits for the coroutine to finish, so the caller gets the response itself.
        return awaitTask(manager.start(cacheDir, configPath, QString(), QString(), QString()));
    }

    // The started daemon as the embedded connection, selected.
    void selectEmbedded(int port)
    {
        // Must come first, since the selection below reads the internal connection back from the
        // controller.
        awaitTask(controller->setInternalConnection(ConnectionInfo::embedded(port, credential.user, credential.password)));
        controller->setSelectedConnection(controller->internalConnection());
    }

    std::optional<qint64> corePid(int port)
    {
        // Asks the daemon itself over its port, so the answer shows which process is really
        // serving there.
        const RcResponse answer = awaitTask(EmbeddedRcloneManager::callDaemon(
            port, QStringLiteral("core/pid"), nlohmann::ordered_json::object(), std::chrono::seconds(5), credential));
        if (answer.statusCode != 200)
            return std::nullopt;
        return nlohmann::json::parse(answer.body.toStdString())["pid"].get<qint64>();
    }

    static QString commandLine(qint64 pid)
    {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        // Arguments in /proc are separated and ended by NUL bytes, so "rclone", "rcd" becomes
        // "rclone rcd " with a trailing space.
        return QString::fromUtf8(file.readAll().replace('\0', ' '));
    }

    static bool logged(const QString& text)
    {
        for (const AppLogRecord& record : Global::appLogger().history()) {
            if (record.message.contains(text))
                return true;
        }
        return false;
    }

    // Order matters: preferences live under env, secure wraps preferences, and controller holds
    // pointers to both, so it is destroyed before them.
    TempEnvironment env;
    Preferences preferences { env.root() + QStringLiteral("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    std::unique_ptr<ConnectionController> controller;
    QString configPath;
    QString cacheDir;
    DaemonCredential credential;
    QList<qint64> launched;
    QStringList broadcasts;
    std::function<bool(const QStringList&)> refuseLaunch;
};

} // namespace cirrodesk::test
