// With the production wiring, the application's usage hooks reach the usage
// data collector: the quit flow's event and flush, the application errors
// and the start-up record.
#include "startup/app_error_report.h"
#include "startup/app_services.h"
#include "startup/service_wiring.h"

#include "base/app_logger.h"
#include "base/detached_task.h"
#include "base/global.h"
#include "lifecycle/quit_flow.h"
#include "ui/shell/main_page_hooks.h"
#include "usage/usage_data_collector.h"

#include "support/await_task.h"
#include "support/fake_http_server.h"

#include <QMainWindow>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::awaitTask;
using cirrodesk::test::FakeHttpServer;
using Json = nlohmann::ordered_json;

namespace {

// Fires the application's usage hooks and looks at what arrives in a collector whose site is a
// fake server. SetUp installs the wiring and makes the fixture's collector the current instance,
// so a hook fired by a test ends up in a queue the test can read. The tests then compare that
// queue with the requests the server saw, or with the application log.
class UsageWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installServiceWiring(&window, nullptr);
        ASSERT_TRUE(server.listen());
        // The options are derived from the fake server's address, so the uploads stay on this
        // machine.
        UsageDataCollector::Options options = UsageDataCollector::optionsForSite(server.url());
        // A fixed id takes the place of the one the options would otherwise look up.
        options.installationId = [] { return QStringLiteral("install-1"); };
        collector = std::make_unique<UsageDataCollector>(options);
        UsageDataCollector::setInstance(collector.get());
    }

    QStringList queuedEvents() const
    {
        QStringList events;
        // Each queued record is JSON text; at() throws when "event" is missing, so a malformed
        // record fails the test instead of giving an empty name.
        for (const QString& record : collector->queuedRecords())
            events.append(QString::fromStdString(Json::parse(record.toStdString()).at("event").get<std::string>()));
        return events;
    }

    AppServices services;
    QMainWindow window;
    FakeHttpServer server;
    std::unique_ptr<UsageDataCollector> collector;
};

TEST_F(UsageWiringTest, TheQuitEventIsLoggedAndFlushedToTheEndpoint)
{
    server.route("POST", QStringLiteral("/analytics"), [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text("ok"); });
    awaitTask(AppQuitFlow::logQuitEventHook());
    // The event is still queued at this point: logging it and sending it are separate steps, and
    // the flush below does the sending.
    EXPECT_EQ(queuedEvents(), QStringList { QStringLiteral("on_process_main_app_quit") });

    awaitTask(AppQuitFlow::flushUsageDataHook());
    EXPECT_EQ(server.requestsTo(QStringLiteral("/analytics")).size(), 1);
    EXPECT_EQ(collector->queuedCount(), 0);
    // With the queue empty there is nothing left to upload, so no timer may stay active.
    EXPECT_FALSE(collector->uploadTimerActive());
}

TEST_F(UsageWiringTest, AnApplicationErrorIsReportedOnceAndScrubbed)
{
    recordAppError(QStringLiteral("wiring test: cannot open /home/ann/jobs.db"), true);
    // The same error again must not add a second record.
    recordAppError(QStringLiteral("wiring test: cannot open /home/ann/jobs.db"), true);
    // A fatal check, because constFirst() below needs a record to be there.
    ASSERT_EQ(collector->queuedCount(), 1);
    const Json record = Json::parse(collector->queuedRecords().constFirst().toStdString());
    EXPECT_EQ(record["event"], "app_error");
    // The keys keep their insertion order in this JSON type, so the text comparison fixes their
    // order too. The message serves as both "where" and "msg", and the file path is replaced in
    // each.
    EXPECT_EQ(record["parameters"].dump(), R"({"kind":"zone","where":"wiring test: cannot open <path>","msg":"wiring test: cannot open <path>","fatal":true})");
}

TEST_F(UsageWiringTest, AFailedStartupRecordIsAWarningAndNoApplicationError)
{
    FakeHttpServer::Response dropped;
    // The request arrives but gets no answer, which makes sending the record fail.
    dropped.dropConnection = true;
    server.route("POST", QStringLiteral("/telemetry"), [dropped](const FakeHttpServer::Request&) { return dropped; });
    QStringList warnings;
    QObject::connect(&Global::appLogger(), &AppLogger::recordAdded, &window, [&warnings](const AppLogRecord& record) {
        if (record.level == AppLogLevel::warning)
            warnings.append(record.message);
    });
    QStringList reported;
    // A failure that escapes a detached task would be collected here, so an empty list shows that
    // it was dealt with earlier.
    DetachedTaskHooks::reportFailure = [&reported](const QString& error) { reported.append(error); };

    MainPageHooks::sendStartupEvent();
    // Once the warning is logged the failure has been handled, so the checks after it do not run
    // too soon.
    ASSERT_TRUE(QTest::qWaitFor([&warnings] { return !warnings.filter(QStringLiteral("start-up record")).isEmpty(); }, 10000));
    EXPECT_FALSE(server.requestsTo(QStringLiteral("/telemetry")).isEmpty());
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_FALSE(queuedEvents().contains(QStringLiteral("app_error")));
}

} // namespace
