// The API call log the Log tab shows: bounded, scrubbed, cleared, and its
// table model.
#include "rc/api_call_log_store.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace cirrodesk;

TEST(ApiCallLogStoreTest, NewestFirstBoundedAndCleared)
{
    APICallLogNotifier log;
    for (int i = 0; i < APICallLogNotifier::kMaxEntries + 25; ++i)
        log.add(QStringLiteral("INFO"), QStringLiteral("Copy"), OperationStatus::started, QString::number(i));
    ASSERT_EQ(log.entries().size(), APICallLogNotifier::kMaxEntries);
    EXPECT_EQ(log.entries().first().details, QString::number(APICallLogNotifier::kMaxEntries + 24));
    EXPECT_EQ(log.entries().last().details, QStringLiteral("25")); // the oldest went first

    log.addLog({ QDateTime::currentDateTime(), QStringLiteral("ERROR"), QStringLiteral("Delete"),
                 OperationStatus::failed, QString(APICallLogNotifier::kMaxDetailsLength * 3, QLatin1Char('x')) });
    EXPECT_LE(log.entries().first().details.size(), APICallLogNotifier::kMaxDetailsLength + 1);

    log.clearLogs();
    EXPECT_TRUE(log.entries().isEmpty());
    log.add(QStringLiteral("INFO"), QStringLiteral("Mount"), OperationStatus::success, QString());
    ASSERT_EQ(log.entries().size(), 1);
    EXPECT_EQ(log.entries().first().jobType, QStringLiteral("Mount"));
}

TEST(ApiCallLogStoreTest, DetailsAreScrubbedWhicheverWayTheyCome)
{
    APICallLogNotifier log;
    log.addLog({ QDateTime::currentDateTime(), QStringLiteral("ERROR"), QStringLiteral("Copy"), OperationStatus::failed,
                 QStringLiteral(R"({"error":"denied","input":{"srcFs":"s3:b","pass":"hunter2",)"
                                R"("_config":{"SftpPass":"opensesame"}}})") });
    log.add(QStringLiteral("ERROR"), QStringLiteral("File List"), OperationStatus::exception,
            QStringLiteral("GET https://alice:topsecret@example.com/x failed"));
    for (const APICallLog& entry : log.entries()) {
        EXPECT_FALSE(entry.details.contains(QStringLiteral("hunter2"))) << entry.details.toStdString();
        EXPECT_FALSE(entry.details.contains(QStringLiteral("opensesame"))) << entry.details.toStdString();
        EXPECT_FALSE(entry.details.contains(QStringLiteral("topsecret"))) << entry.details.toStdString();
    }
    EXPECT_TRUE(log.entries().last().details.contains(QStringLiteral("denied")));
}

TEST(ApiCallLogStoreTest, ModelShowsMessagesByStatusAndGrowsWithoutReset)
{
    APICallLogNotifier log;
    APICallLogModel model(&log);
    EXPECT_EQ(model.rowCount(), 0);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const AppLocalizations& t = textsOf();
    const struct {
        OperationStatus status;
        const char* level;
        const char* kind;
        QString message;
    } cases[] = {
        { OperationStatus::failed, "ERROR", "Delete", t.operationFail(QStringLiteral("Delete")) },
        { OperationStatus::exception, "ERROR", "Copy", t.operationError(QStringLiteral("Copy")) },
        { OperationStatus::started, "ERROR", "Move", t.operationStarted(QStringLiteral("Move")) },
        { OperationStatus::success, "INFO", "Mount", t.operationSuccess(QStringLiteral("Mount")) },
    };
    for (const auto& c : cases)
        log.add(QString::fromUtf8(c.level), QString::fromUtf8(c.kind), c.status, QStringLiteral("d"));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(resets.size(), 0);
    for (int i = 0; i < 4; ++i) {
        const auto& c = cases[3 - i]; // newest first
        EXPECT_EQ(model.data(model.index(i, APICallLogModel::messageColumn)).toString(), c.message);
        EXPECT_EQ(model.data(model.index(i, APICallLogModel::eventTypeColumn)).toString(), QString::fromUtf8(c.level));
    }
    const QString time = model.data(model.index(0, APICallLogModel::timeColumn)).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)")).match(time).hasMatch())
        << time.toStdString();
    log.clearLogs();
    EXPECT_EQ(model.rowCount(), 0);
}
