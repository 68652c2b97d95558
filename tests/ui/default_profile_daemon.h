/*
 * Gives tests a running embedded daemon and a remote list already fetched from it. SetUp has a
 * fixed order: the settings are reset and loaded, the config file and the folders are written, the
 * daemon is started and selected as the internal connection, and the remotes are fetched once its
 * version is known. The manager and the remote list are members registered as global instances,
 * which TearDown takes back. Tests then work on files under remotesRoot, where both remotes point.
 */
#pragma once

// A first start's profile: no rclone.conf chosen in the settings, and the
// user's remotes in the file rclone itself reads by default (under
// $XDG_CONFIG_HOME of the test's home). The embedded daemon is started by its
// own supervision with the settings a first start has and selected as the
// embedded connection; a private job database.

#include "core/jobs/job_monitor_support.h"

#include "daemon/embedded_rclone_manager.h"
#include "daemon/rclone_settings.h"
#include "remotes/fetch_remote_list.h"
#include "remotes/remote_list_hooks.h"
#include "settings/settings_controller.h"

#include "support/rclone_daemon_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace cirrodesk::test {

class DefaultProfileDaemonTest : public JobMonitorTest {
protected:
    void SetUp() override
    {
        // The singletons may carry state from an earlier test in the same process, so they are
        // dropped before anything is loaded.
        SecureSharedPreferences::resetInstance();
        SettingsController::resetForTests();
        awaitTask(SettingsController::instance().loadSettings());
        const RcloneSettings settings = loadRcloneSettings(Preferences::instance());
        // The premise of these tests: an empty location leaves the choice of the config file to
        // rclone.
        ASSERT_TRUE(settings.configLocation.isEmpty());

        remotesRoot = environment.makeDir(QStringLiteral("remotes"));
        userConfig = environment.configHome() + QStringLiteral("/rclone/rclone.conf");
        QDir().mkpath(QFileInfo(userConfig).path());
        // An alias remote forwards to another path, so src: and dst: are plain folders on disk
        // that a test can inspect directly.
        writeFile(userConfig, (QStringLiteral("[src]\ntype = alias\nremote = ") + remotesRoot
                               + QStringLiteral("/src\n\n[dst]\ntype = alias\nremote = ") + remotesRoot
                               + QStringLiteral("/dst\n"))
                                  .toUtf8());
        QDir().mkpath(remotesRoot + QStringLiteral("/src"));
        QDir().mkpath(remotesRoot + QStringLiteral("/dst"));

        // With empty watcher hooks a change of the config file sets nothing off during a test.
        EmbeddedRcloneManager::startConfigWatcher = [](const QString&) {};
        EmbeddedRcloneManager::stopConfigWatcher = [] {};
        EmbeddedRcloneManager::basePort = pickFreeLoopbackPort();
        // The port picked above is free at this moment, but another process may take it before the
        // daemon binds, hence some room to move on.
        EmbeddedRcloneManager::portSearchLimit = 10;
        Global::setWindowId(0);
        EmbeddedRcloneManager::setInstance(&manager);
        const RcloneStartResponse started
            = awaitTask(manager.start(settings.cacheDir, settings.configLocation, settings.globalFlags,
                                      settings.logFilePath, settings.rcloneLocation, settings.logEnabled,
                                      settings.logLevel));
        ASSERT_TRUE(started.success) << started.message.toStdString();
        ASSERT_TRUE(manager.daemonPid());
        const DaemonCredential credential = EmbeddedRcloneManager::currentCredential();
        awaitTask(controller.setInternalConnection(
            ConnectionInfo::embedded(manager.port(), credential.user, credential.password)));
        controller.setSelectedConnection(controller.internalConnection());
        // The version arrives some time after the connection was selected; the remotes are fetched
        // only when it is there.
        ASSERT_TRUE(waitUntil([this] { return !controller.selectedConnection()->rcloneVersion().isEmpty(); }));

        FetchRemoteList::setInstance(&remoteList);
        installRemoteListHooks();
        ASSERT_TRUE(awaitTask(remoteList.fetchAllRemoteDetails()));
    }

    void TearDown() override
    {
        FetchRemoteList::setInstance(nullptr);
        awaitTask(manager.stop());
        EmbeddedRcloneManager::setInstance(nullptr);
        // SetUp changed these statics for the whole process, so they are set again for whatever
        // runs next.
        EmbeddedRcloneManager::basePort = 5582;
        EmbeddedRcloneManager::portSearchLimit = 100;
        SettingsController::resetForTests();
        SecureSharedPreferences::resetInstance();
    }

    // Makes the parent folders first and replaces earlier content, as WriteOnly truncates the
    // file.
    static void writeFile(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(data);
    }

    // Under the folder behind the src and dst remotes.
    QString remoteFile(const QString& path) const { return remotesRoot + u'/' + path; }

    // Every entry under the remotes' folder, sorted.
    QStringList tree() const
    {
        QStringList entries;
        // Hidden entries count too, so a leftover dotfile of an operation shows up in the
        // comparison.
        QDirIterator it(remotesRoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.append(QDir(remotesRoot).relativeFilePath(it.next()));
        // The iterator promises no order; sorting makes two results comparable.
        entries.sort();
        return entries;
    }

    // Registered as a global instance by SetUp, like remoteList, so neither registration may
    // outlast the test object.
    EmbeddedRcloneManager manager;
    FetchRemoteList remoteList;
    QString remotesRoot;
    QString userConfig;
};

} // namespace cirrodesk::test
