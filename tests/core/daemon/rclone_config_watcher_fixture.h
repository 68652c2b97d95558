#pragma once

// The rclone.conf watcher over a real file with a scripted daemon: shared by
// the watcher tests of core and the test of its notice on the main page.
#include "rclone_config/fs_cache_after_config_change.h"
#include "support/text.h"
#include "daemon/rclone_config_watcher.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "support/await_task.h"
#include "support/temp_environment.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

using namespace cirrodesk;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace cirrodesk::test {

using cirrodesk::test::s;


// A watcher over a real rclone.conf in a temporary folder, with the daemon's
// answers scripted and short timings.
class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = QDir(env.root()).filePath(s("rclone.conf"));
        writeFile(path, "[a]\ntype = local\n");
        dump = json::parse(R"({"a": {"type": "local"}, "b": {"type": "crypt", "remote": "a:x"}})");
        RcloneConfigWatcher::embeddedSelected = [this] { return selected; };
        RcloneConfigWatcher::fetchConfigDump = [this]() -> QCoro::Task<json> {
            if (dumpFails)
                throw std::runtime_error("config/dump failed. Status Code: 500");
            co_return json(dump);
        };
        RcloneConfigWatcher::fetchConfigPath = [this]() -> QCoro::Task<QString> { co_return QString(daemonPath); };
        RcloneConfigWatcher::clearFsCache = [this]() -> QCoro::Task<bool> {
            ++clears;
            co_return bool(clearWorks);
        };
        RcloneConfigWatcher::fetchMountList = [this]() -> QCoro::Task<QStringList> { co_return QStringList(mounts); };
        RcloneConfigWatcher::refreshRemoteList = [this] { ++refreshes; };
        RcloneConfigWatcher::showNotice = [this](const RcloneConfigChangeNotice& notice) { notices.append(notice); };
        RcloneConfigWatcher::checkDelay = 150ms;
        RcloneConfigWatcher::startQuietPeriod = 400ms;
        RcloneConfigWatcher::defaultSuppression = 600ms;
        RcloneConfigWatcher::fileWaitInterval = 100ms;
    }

    void TearDown() override
    {
        watcher.stop();
        RcloneConfigWatcher::embeddedSelected = nullptr;
        RcloneConfigWatcher::fetchConfigDump = nullptr;
        RcloneConfigWatcher::fetchConfigPath = nullptr;
        RcloneConfigWatcher::clearFsCache = nullptr;
        RcloneConfigWatcher::fetchMountList = nullptr;
        RcloneConfigWatcher::refreshRemoteList = nullptr;
        RcloneConfigWatcher::showNotice = nullptr;
        RcloneConfigWatcher::checkDelay = 2s;
        RcloneConfigWatcher::startQuietPeriod = 10s;
        RcloneConfigWatcher::defaultSuppression = 5s;
        RcloneConfigWatcher::fileWaitInterval = 2s;
    }

    static void writeFile(const QString& file, const QByteArray& content)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
    }

    // Puts a new file in place the way editors and rclone do: written beside
    // it, then renamed over it.
    void replaceFile(const QByteArray& content)
    {
        const QString temporary = path + s(".tmp");
        writeFile(temporary, content);
        ASSERT_EQ(::rename(temporary.toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
    }

    void startWatching()
    {
        test::awaitTask(watcher.start(path));
        QElapsedTimer sinceStart;
        sinceStart.start();
        ASSERT_TRUE(watcher.watching());
        waitPastStartQuietTime(sinceStart);
    }

    // Until the quiet time that began with a start (no later than sinceStart
    // was started) is over.
    static void waitPastStartQuietTime(const QElapsedTimer& sinceStart)
    {
        const qint64 quiet = RcloneConfigWatcher::startQuietPeriod.count() + 50;
        ASSERT_TRUE(QTest::qWaitFor([&] { return sinceStart.elapsed() > quiet; }, int(quiet) + 5000));
    }

    // Touches the file and waits for the one check that follows.
    void editAndWaitForCheck(const char* what)
    {
        QSignalSpy checked(&watcher, &RcloneConfigWatcher::checkFinished);
        writeFile(path, QByteArray("# ") + what + "\n");
        ASSERT_TRUE(checked.wait(3000)) << what;
    }

    test::TempEnvironment env;
    RcloneConfigWatcher watcher;
    QString path;
    QString daemonPath;
    json dump;
    bool selected = true;
    bool dumpFails = false;
    bool clearWorks = true;
    int clears = 0;
    int refreshes = 0;
    QStringList mounts;
    QList<RcloneConfigChangeNotice> notices;
};

} // namespace cirrodesk::test
