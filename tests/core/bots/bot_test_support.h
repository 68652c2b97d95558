#pragma once

// What the chat-bot tests share: a private job database and connection, a
// main page for starts, the settings controller, and short bot waits.

#include "core/jobs/job_monitor_support.h"
#include "support/text.h"

#include "base/app_logger.h"
#include "base/global.h"
#include "bots/bot_timing.h"
#include "notify/chat_http.h"
#include "db/job.h"
#include "rc/api_call_log.h"
#include "settings/settings_controller.h"

#include "support/rclone_daemon_fixture.h"

#include <QDir>
#include <QFile>

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace cirrodesk::test {

// Frames and answers no bot can read: an array nested so deep that copying
// or writing it out would overflow the stack, and a text one byte over the
// largest message a bot reads.
inline std::string deeplyNestedJson(int levels = 200000)
{
    return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']');
}
inline std::string oversizedJsonText()
{
    return '"' + std::string(std::size_t(ChatHttpOptions::frameLimit), 'x') + '"';
}

// Collects, while it lives, the warnings that say a bot skipped a message.
class SkippedMessageLog {
public:
    SkippedMessageLog() { Global::appLogger().addObserver(_collector); }
    ~SkippedMessageLog() { Global::appLogger().removeObserver(_collector); }
    SkippedMessageLog(const SkippedMessageLog&) = delete;
    SkippedMessageLog& operator=(const SkippedMessageLog&) = delete;

    QStringList messages() const
    {
        const QMutexLocker locker(&_collector->mutex);
        return _collector->messages;
    }
    // How many of them hold the text (a service's name, a reason).
    qsizetype count(const QString& text) const { return messages().filter(text).size(); }

private:
    struct Collector : AppLogObserver {
        void onRecord(const AppLogRecord& record) override
        {
            if (!record.message.contains(QStringLiteral("skipped a message that cannot be read")))
                return;
            const QMutexLocker locker(&mutex);
            messages.append(record.message);
        }
        mutable QMutex mutex;
        QStringList messages;
    };
    std::shared_ptr<Collector> _collector = std::make_shared<Collector>();
};

class BotTest : public JobMonitorTest {
protected:
    BotTest()
    {
        saved = { BotTiming::settingsCheck, BotTiming::pollErrorPause, BotTiming::backoffStart, BotTiming::backoffCap,
                  BotTiming::tokenChangePause, BotTiming::stableConnection, BotTiming::connectionProbation };
        savedPollSeconds = BotTiming::pollSeconds;
        BotTiming::settingsCheck = std::chrono::milliseconds(50);
        BotTiming::pollErrorPause = std::chrono::milliseconds(100);
        BotTiming::pollSeconds = 1;
        BotTiming::backoffStart = std::chrono::milliseconds(20);
        BotTiming::backoffCap = std::chrono::milliseconds(160);
        BotTiming::tokenChangePause = std::chrono::milliseconds(20);
        BotTiming::stableConnection = std::chrono::milliseconds(1500);
        BotTiming::connectionProbation = std::chrono::milliseconds(100);
        SettingsController::resetForTests();
        settings = &SettingsController::instance(preferences, secure);
        APICallLogWriter::mainPageContext = [this] { return QPointer<QObject>(&mainPage); };
        // The jobs the bots list belong to the selected connection, "test";
        // a test that needs a daemon selects it in its place.
        select(s("http://127.0.0.1:9/"), QString(), QString());
    }
    ~BotTest() override
    {
        BotTiming::settingsCheck = saved[0];
        BotTiming::pollErrorPause = saved[1];
        BotTiming::backoffStart = saved[2];
        BotTiming::backoffCap = saved[3];
        BotTiming::tokenChangePause = saved[4];
        BotTiming::stableConnection = saved[5];
        BotTiming::connectionProbation = saved[6];
        BotTiming::pollSeconds = savedPollSeconds;
        SettingsController::resetForTests();
    }

    // A saved job of the selected connection.
    Job saveBotJob(const QString& title, int type, const QString& src, const QString& srcPath, const QString& dst,
                   const QString& dstPath)
    {
        Job job;
        job.title = title;
        job.type = qint64(type);
        job.srcRemote = src;
        job.srcPath = srcPath;
        job.dstRemote = dst;
        job.dstPath = dstPath;
        job.connectionName = s("test");
        job.configJson = QString::fromStdString(
            nlohmann::ordered_json { { "createEmptyDir", true }, { "customFlags", "" }, { "enableScheduling", false } }
                .dump());
        job.id = awaitTask(Job::insert(job));
        return job;
    }

    // Starts the daemon, selects it, and saves "Mem copy": a copy from a
    // local folder into the memory remote, slowed down so that it can be
    // followed and stopped.
    Job startDaemonWithSlowMemCopy(RcloneDaemonFixture& daemon)
    {
        QString error;
        EXPECT_TRUE(daemon.start(&error)) << error.toStdString();
        select(daemon.address().chopped(1), daemon.user(), daemon.password());
        QDir().mkpath(daemon.localRoot() + s("/src"));
        QFile big(daemon.localRoot() + s("/src/big.bin"));
        EXPECT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(4 * 1024 * 1024, 'x'));
        big.close();
        EXPECT_TRUE(daemon.call(s("core/bwlimit"), { { "rate", "200K" } }).ok());
        return saveBotJob(s("Mem copy"), 9, s("local"), s("src"), s("mem"), s("dst"));
    }

    SettingsState currentSettings() const { return settings->state(); }

    SettingsController* settings = nullptr;
    QObject mainPage;
    std::vector<std::chrono::milliseconds> saved;
    int savedPollSeconds = 25;
};

} // namespace cirrodesk::test
