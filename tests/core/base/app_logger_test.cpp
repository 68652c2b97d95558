/*
 * Checks the logging path from the free functions (appLog and its per-level shortcuts) through the
 * shared logger in Global to its three outlets: the stored history, registered observers and the
 * recordAdded signal. The tests cover which level names are accepted, how secrets are masked
 * before a message reaches an outlet, how the history is trimmed, and logging from several
 * threads. Tests that use the shared logger run in a fixture that resets Global, while the
 * trimming test builds its own AppLogger.
 */
#include "base/app_logger.h"

#include "base/global.h"
#include "base/dprint.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace cirrodesk;

namespace {

// The logger behind appLog is process-wide, so the reset before each test makes exact history
// counts possible, and the reset after it leaves nothing for later tests.
class AppLogTest : public ::testing::Test {
protected:
    void SetUp() override { Global::resetForTests(); }
    void TearDown() override { Global::resetForTests(); }
};

TEST_F(AppLogTest, SixLevelsAreAcceptedAndRecordedAnyOtherThrows)
{
    // The order matters: the loop below compares history[i] with names[i].
    const QStringList names { QStringLiteral("debug"), QStringLiteral("error"), QStringLiteral("warning"),
                              QStringLiteral("info"), QStringLiteral("verbose"), QStringLiteral("critical") };
    for (const QString& name : names)
        EXPECT_NO_THROW(appLog(name, QStringLiteral("message at ") + name));
    appLogError(QStringLiteral("e"));
    appLogWarning(QStringLiteral("w"));
    appLogInfo(QStringLiteral("i"));

    const QList<AppLogRecord> history = Global::appLogger().history();
    // Six named calls plus the three shortcuts.
    ASSERT_EQ(history.size(), 9);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(appLogLevelName(history[i].level), names[i]);
        EXPECT_EQ(history[i].message, QStringLiteral("message at ") + names[i]);
    }
    EXPECT_EQ(history[6].level, AppLogLevel::error);
    EXPECT_EQ(history[7].level, AppLogLevel::warning);
    EXPECT_EQ(history[8].level, AppLogLevel::info);

    // Names match exactly: wrong case, a leading space and the empty string are all refused.
    for (const char* bad : { "notice", "Info", "", " info" }) {
        try {
            appLog(QLatin1String(bad), QStringLiteral("x"));
            ADD_FAILURE() << "no error for level '" << bad << "'";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Invalid log level: ") + bad);
        }
    }
    // A refused level throws without leaving a record, so the count is still 9.
    EXPECT_EQ(Global::appLogger().history().size(), 9);
}

TEST_F(AppLogTest, NoSecretReachesTheHistoryObserversOrListeners)
{
    struct Collector : AppLogObserver {
        QString last;
        void onRecord(const AppLogRecord& record) override { last = record.message; }
    };
    auto collector = std::make_shared<Collector>();
    Global::appLogger().addObserver(collector);
    QSignalSpy added(&Global::appLogger(), &AppLogger::recordAdded);

    // One message carries three shapes of secret: a JSON token value, a URL's user and password,
    // and a pass flag. Only the secret part becomes ***, so host, port and key names stay
    // readable.
    appLogError(QStringLiteral("config/create failed: {\"parameters\":{\"token\":\"ya29.secret\"}} "
                               "on http://u:pw@127.0.0.1:5572 with --sftp-pass=hunter2"));
    const QString expected = QStringLiteral("config/create failed: {\"parameters\":{\"token\":\"***\"}} "
                                            "on http://***@127.0.0.1:5572 with --sftp-pass=***");
    EXPECT_EQ(Global::appLogger().history().last().message.toStdString(), expected.toStdString());
    EXPECT_EQ(collector->last, expected);
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first().first().value<AppLogRecord>().message, expected);
    Global::appLogger().removeObserver(collector);
}

TEST(AppLogger, KeepsTheLatest5000RecordsAndTellsObserversAndListeners)
{
    struct Collector : AppLogObserver {
        int count = 0;
        QString last;
        void onRecord(const AppLogRecord& record) override
        {
            ++count;
            last = record.message;
        }
    };
    AppLogger logger;
    auto collector = std::make_shared<Collector>();
    logger.addObserver(collector);
    QSignalSpy spy(&logger, &AppLogger::recordAdded);

    for (int i = 0; i < 5003; ++i)
        logger.log(AppLogLevel::debug, QString::number(i));

    const QList<AppLogRecord> history = logger.history();
    ASSERT_EQ(history.size(), AppLogger::kDefaultHistoryLimit);
    // Messages run from 0 to 5002; with room for 5000, the oldest three (0, 1 and 2) are dropped.
    EXPECT_EQ(history.first().message, QStringLiteral("3"));
    EXPECT_EQ(history.last().message, QStringLiteral("5002"));
    // Neighbouring records may share a timestamp, so equality is allowed.
    EXPECT_LE(history.first().time, history.last().time);
    EXPECT_EQ(collector->count, 5003);
    EXPECT_EQ(spy.count(), 5003);

    logger.removeObserver(collector);
    logger.log(AppLogLevel::info, QStringLiteral("after"));
    EXPECT_EQ(collector->count, 5003);
    EXPECT_EQ(AppLogger::levelColour(AppLogLevel::verbose), Qt::yellow);
    EXPECT_FALSE(AppLogger::levelColour(AppLogLevel::error));
}

TEST_F(AppLogTest, OtherThreadsMayLogWhileTheInterfaceThreadDoes)
{
    auto worker = [] {
        for (int i = 0; i < 2000; ++i)
            appLogInfo(QStringLiteral("worker"));
    };
    std::unique_ptr<QThread> first(QThread::create(worker));
    std::unique_ptr<QThread> second(QThread::create(worker));
    first->start();
    second->start();
    // 2 × 2000 + 500 = 4500 stays below the 5000 limit, so a shortfall would mean a lost record,
    // not trimming.
    for (int i = 0; i < 500; ++i)
        appLogWarning(QStringLiteral("interface"));
    // Both threads must finish before the count is read and before their QThread objects are
    // destroyed.
    first->wait();
    second->wait();
    EXPECT_EQ(Global::appLogger().history().size(), 4500);
}

} // namespace
