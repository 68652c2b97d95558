#pragma once

#include "connections/connection_controller.h"
#include "jobs/core_stats_notifier.h"
#include "jobs/core_transferred_notifier.h"
#include "jobs/job_group_manager.h"
#include "jobs/job_status_notifier.h"
#include "jobs/job_status_source.h"
#include "db/job_database.h"
#include "rc/connection_info.h"
#include "base/global.h"
#include "base/preferences.h"
#include "base/secure_storage.h"

#include "support/await_task.h"
#include "support/temp_environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>

namespace cirrodesk::test {

// Fresh monitoring singletons, a private job database and a connection
// controller of the test's own; every hook restored afterwards.
class JobMonitorTest : public ::testing::Test {
protected:
    JobMonitorTest()
    {
        Global::resetForTests();
        Preferences::resetInstance();
        JobDatabase::debugSupportDirectory = [this] { return environment.root() + QStringLiteral("/support/Cirrodesk"); };
        JobDatabase::debugDocumentsDirectory = [this] { return environment.root() + QStringLiteral("/home/Documents"); };
        // A task an earlier test left may have opened that test's database
        // again after it was closed: from here on it opens this test's.
        awaitTask(JobDatabase::closeDatabase());
        ConnectionController::setInstance(&controller);
        resetSingletons();
    }

    ~JobMonitorTest() override
    {
        resetSingletons();
        JobStatusSource::useDaemon();
        CoreStatsNotifier::showNetworkErrorDialog = [](const QString&, const QString&) {};
        CoreTransferredNotifier::transferGroupsStartExpanded = [] { return true; };
        JobStatusNotifier::logSyncResult = [](qint64, qint64, const QString&, const QString&, bool) {};
        awaitTask(JobDatabase::closeDatabase());
        JobDatabase::debugSupportDirectory = nullptr;
        JobDatabase::debugDocumentsDirectory = nullptr;
        ConnectionController::setInstance(nullptr);
        Preferences::resetInstance();
    }

    static JobStatusNotifier::Timing fastTiming()
    {
        JobStatusNotifier::Timing timing;
        timing.tick = std::chrono::milliseconds(20);
        timing.cycle = std::chrono::milliseconds(20);
        timing.statusInterval = std::chrono::milliseconds(20);
        timing.publishDelay = std::chrono::milliseconds(30);
        timing.removePathDelay = std::chrono::milliseconds(30);
        return timing;
    }

    void resetSingletons(JobStatusNotifier::Timing timing = fastTiming())
    {
        JobStatusNotifier::resetForTests(timing);
        CoreTransferredNotifier::resetForTests();
        CoreStatsNotifier::resetForTests();
        JobGroupManager::resetForTests();
    }

    void select(const QString& address, const QString& user, const QString& password)
    {
        auto record = std::make_shared<ConnectionInfo>();
        record->setDisplayName(QStringLiteral("test"));
        record->setRemoteAddress(address);
        record->setUserName(user);
        record->setPassword(password);
        record->useAccount = !user.isEmpty();
        controller.setSelectedConnection(record);
    }

    // Runs the event loop until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    TempEnvironment environment;
    Preferences preferences { environment.root() + QStringLiteral("/prefs/preferences.ini") };
    SecureSharedPreferences secure { preferences };
    ConnectionController controller { &preferences, &secure };
};

} // namespace cirrodesk::test
