// The embedded daemon started by the manager with the real settings, and the
// rclone.conf watcher it starts: an outside `rclone config` run is reported,
// the application's own write through the remote-control client is not, and
// neither is what rclone writes there itself.
#include "rc/api_config.h"
#include "support/text.h"
#include "connections/connection_controller.h"
#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_config_watcher.h"
#include "rc/connection_info.h"
#include "rc/rc_reply.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"
#include "settings/settings_controller.h"

#include "support/await_task.h"
#include "support/rclone_daemon_fixture.h"
#include "support/temp_environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

using namespace cirrodesk;
using namespace cirrodesk::test;
using namespace std::chrono_literals;

namespace {

using cirrodesk::test::s;

class WatchedDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Global::resetForTests();
        configPath = QDir(env.home()).filePath(s("rclone.conf"));
        QFile file(configPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[mem]\ntype = memory\n\n");
        file.close();

        SettingsController::resetForTests();
        SettingsController& settings = SettingsController::instance(preferences, secure);
        awaitTask(settings.updateCompatDnsMode(true));
        settings.updateRcloneConfigPassword(s("conf-secret"));

        ConnectionController::setInstance(&controller);
        RcloneConfigWatcher::setInstance(&watcher);
        credential = DaemonCredential { randomToken(12), randomToken(24) };
        const DaemonCredential copy = credential;
        EmbeddedRcloneManager::credential = [copy] { return copy; };
        EmbeddedRcloneManager::readSavedInternalConnection = [] { return std::optional<ConnectionInfo>(); };
        EmbeddedRcloneManager::basePort = pickFreeLoopbackPort();
        EmbeddedRcloneManager::portSearchLimit = 10;

        RcloneConfigWatcher::showNotice = [this](const RcloneConfigChangeNotice& notice) { notices.append(notice); };
        RcloneConfigWatcher::refreshRemoteList = [this] { ++refreshes; };
        RcloneConfigWatcher::checkDelay = 200ms;
        RcloneConfigWatcher::startQuietPeriod = 500ms;
        RcloneConfigWatcher::defaultSuppression = 1500ms;
    }

    void TearDown() override
    {
        if (manager.daemonPid() && processAlive(*manager.daemonPid()))
            ::kill(static_cast<pid_t>(*manager.daemonPid()), SIGKILL);
        watcher.stop();
        RcloneConfigWatcher::setInstance(nullptr);
        ConnectionController::setInstance(nullptr);
        SettingsController::resetForTests();
        EmbeddedRcloneManager::credential = nullptr;
        EmbeddedRcloneManager::readSavedInternalConnection = nullptr;
        EmbeddedRcloneManager::basePort = 5582;
        EmbeddedRcloneManager::portSearchLimit = 100;
        RcloneConfigWatcher::showNotice = nullptr;
        RcloneConfigWatcher::refreshRemoteList = nullptr;
        RcloneConfigWatcher::checkDelay = 2s;
        RcloneConfigWatcher::startQuietPeriod = 10s;
        RcloneConfigWatcher::defaultSuppression = 5s;
    }

    // rclone run by hand against the same rclone.conf.
    void runOutsideRclone(const QStringList& arguments)
    {
        QProcess rclone;
        rclone.start(RcloneDaemonFixture::rcloneExecutable(), arguments + QStringList { s("--config"), configPath });
        ASSERT_TRUE(rclone.waitForFinished(15000));
        ASSERT_EQ(rclone.exitCode(), 0) << rclone.readAllStandardError().toStdString();
    }

    QByteArray daemonEnvironment() const
    {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(*manager.daemonPid()));
        return environ.open(QIODevice::ReadOnly) ? environ.readAll() : QByteArray();
    }

    TempEnvironment env;
    Preferences preferences { env.root() + s("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    ConnectionController controller { &preferences, &secure };
    RcloneConfigWatcher watcher;
    EmbeddedRcloneManager manager;
    DaemonCredential credential;
    QString configPath;
    QList<RcloneConfigChangeNotice> notices;
    int refreshes = 0;
};

TEST_F(WatchedDaemonTest, OutsideEditsAreReportedAndTheApplicationsOwnWriteIsNot)
{
    const RcloneStartResponse response
        = awaitTask(manager.start(env.makeDir(s("cache")), configPath, QString(), QString(), QString()));
    ASSERT_TRUE(response.success) << response.message.toStdString();

    // The start used and recorded the settings.
    const QByteArray environment = daemonEnvironment();
    EXPECT_TRUE(environment.contains(QByteArray("RCLONE_CONFIG_PASS=conf-secret\0", 31)));
    EXPECT_TRUE(environment.contains("netdns=go"));
    EXPECT_TRUE(manager.compatDnsActive());
    EXPECT_EQ(SettingsController::instance().state().localRcloneConfigLocation(), configPath);

    // The watcher follows the file the daemon reads; selecting the embedded
    // connection lets it learn the daemon's remotes.
    EXPECT_EQ(watcher.configPath(), std::optional<QString>(configPath));
    ASSERT_TRUE(watcher.watching());
    controller.setSelectedConnection(
        std::make_shared<ConnectionInfo>(ConnectionInfo::embedded(manager.port(), credential.user, credential.password)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return watcher.knownStructure().has_value(); }, 5000));
    QElapsedTimer learned; // the quiet time of the start that learned them began no later
    learned.start();
    EXPECT_TRUE(watcher.knownStructure()->contains(s("mem")));
    const qint64 quiet = RcloneConfigWatcher::startQuietPeriod.count() + 100;
    ASSERT_TRUE(QTest::qWaitFor([&] { return learned.elapsed() > quiet; }, int(quiet) + 5000));

    // rclone run from a terminal adds a remote: reported, list reloaded.
    runOutsideRclone({ s("config"), s("create"), s("outside"), s("memory") });
    ASSERT_TRUE(QTest::qWaitFor([this] { return notices.size() == 1; }, 8000));
    EXPECT_EQ(notices.last(), (RcloneConfigChangeNotice { true, {} }));
    EXPECT_GE(refreshes, 1);

    // The application's own write through the remote-control client is not.
    QSignalSpy checked(&watcher, &RcloneConfigWatcher::checkFinished);
    API::CreateRemoteOptions options;
    options.nonInteractive = true;
    options.errorBuffer = std::make_shared<QString>();
    ProviderItem memory;
    memory.name = s("memory");
    ASSERT_TRUE(awaitTask(API::createRemote(s("own"), memory, options)))
        << options.errorBuffer->toStdString();
    ASSERT_TRUE(checked.wait(8000));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(watcher.knownStructure()->contains(s("own")));

    // An outside delete of a remote the daemon knows clears its fs cache
    // (the notice says the change took effect).
    runOutsideRclone({ s("config"), s("delete"), s("outside") });
    ASSERT_TRUE(QTest::qWaitFor([this] { return notices.size() == 2; }, 8000));
    EXPECT_EQ(notices.last(), (RcloneConfigChangeNotice { true, {} }));

    // Killing the daemon stops the watcher.
    awaitTask(manager.kill());
    EXPECT_FALSE(watcher.watching());
    EXPECT_FALSE(watcher.configPath().has_value());
}

TEST_F(WatchedDaemonTest, WhatRcloneWritesOnAnSftpRemotesFirstConnectionIsNoOutsideEdit)
{
    // A profile whose rclone.conf names an sftp server, as rclone's own set-up
    // writes it.
    const quint16 port = pickFreeLoopbackPort();
    const QString password = randomToken(16);
    QProcess sftp;
    ASSERT_TRUE(startSftpPeer(sftp, env.makeDir(s("served")), port, s("me"), password, env.root() + s("/none.conf")));
    QProcess obscure;
    obscure.start(RcloneDaemonFixture::rcloneExecutable(), { s("obscure"), password });
    ASSERT_TRUE(obscure.waitForFinished(15000));
    QFile file(configPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[peer]\ntype = sftp\nhost = 127.0.0.1\nport = " + QByteArray::number(port) + "\nuser = me\npass = "
               + obscure.readAllStandardOutput().trimmed() + "\n\n");
    file.close();

    const RcloneStartResponse response
        = awaitTask(manager.start(env.makeDir(s("cache")), configPath, QString(), QString(), QString()));
    ASSERT_TRUE(response.success) << response.message.toStdString();
    controller.setSelectedConnection(
        std::make_shared<ConnectionInfo>(ConnectionInfo::embedded(manager.port(), credential.user, credential.password)));
    ASSERT_TRUE(QTest::qWaitFor([this] { return watcher.knownStructure().has_value(); }, 5000));

    // The first listing of the remote: rclone writes what it found out about
    // the server into rclone.conf, and the watcher looks at the file.
    QSignalSpy checked(&watcher, &RcloneConfigWatcher::checkFinished);
    const RcReply listing = awaitTask(manager.call(s("operations/list"), { { "fs", "peer:" }, { "remote", "" } }, 30s));
    ASSERT_EQ(listing.statusCode, 200);
    ASSERT_TRUE(QTest::qWaitFor([this] {
        QFile written(configPath);
        return written.open(QIODevice::ReadOnly) && written.readAll().contains("shell_type");
    }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&checked] { return checked.count() > 0; }, 8000));

    // Nothing the user did: no notice, and the open panels are not reloaded.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(refreshes, 0);
    sftp.kill();
    sftp.waitForFinished();
}

} // namespace
